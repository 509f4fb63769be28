// Where the application keeps its own files, and the one wall clock.
// Pure look-ups: nothing is created or cached, and the environment and the
// executable's path are read afresh on every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace db {

namespace fs = std::filesystem;

// Milliseconds since the Unix epoch; 0 for a clock set before 1970.
int64_t now_ms();
// The same conversion for a given clock reading (seconds, nanoseconds).
int64_t ms_from_timespec(int64_t sec, int64_t nsec);

fs::path home_dir();
std::optional<fs::path> exe_root();
std::optional<fs::path> portable_root();
fs::path data_dir();
fs::path db_path();
fs::path diagnostics_dir();
fs::path trash_dir();
fs::path decode_lib_path(std::string_view stored);

// Stored form of a library's canonical path: "@pkg/..." inside the portable
// root, else the full text (invalid UTF-8 replaced).
std::string encode_lib_path(const fs::path& canonical, const std::optional<fs::path>& portable);

// The rule of exe_root applied to a given executable path.
std::optional<fs::path> exe_root_from(const fs::path& exe);

// A product variable (CORVANE_*): its value when set, valid UTF-8 and not empty.
std::optional<std::string> product_env(const char* name);

}  // namespace db
