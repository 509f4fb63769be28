// Kill points: named places inside operations that change disk and index in
// several steps. A test that names one in CORVANE_KILL_POINT ends the process
// there with SIGKILL, exactly as a kill -9 at that moment would, and then
// checks what the next start makes of the leftovers. Without the variable a
// kill point does nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace util {

inline constexpr const char* kKillPointEnv = "CORVANE_KILL_POINT";

// Ends the process when CORVANE_KILL_POINT equals name.
void kill_point(std::string_view name);
// The same for the n-th pass of a loop: CORVANE_KILL_POINT equals "name:n".
void kill_point(std::string_view name, std::size_t n);

}  // namespace util
