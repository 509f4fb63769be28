// Child processes: started from an argument list (never through a shell),
// stdin from /dev/null, stdout and stderr drained together so neither pipe
// can block the child, always reaped. A run past its time limit is killed.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace util {

struct ProcessOutput {
  int exit_code = -1;      // exit status when the child exited normally
  bool signaled = false;   // ended by a signal (a crash, or our kill)
  bool timed_out = false;  // killed because it ran past the limit
  std::string out;
  std::string err;
  bool ok() const { return !signaled && !timed_out && exit_code == 0; }
};

struct ProcessOptions {
  std::chrono::milliseconds timeout{60'000};
  std::size_t max_output = 64u << 20;  // bytes kept per stream; the rest is drained and dropped
  std::map<std::string, std::string> extra_env;  // added to (or replacing in) the environment
  std::vector<std::string> drop_env;             // removed from the environment
  // An open file the child inherits as descriptor 3 (-1: none), so it reads
  // exactly that file through kPassedFdPath and no path can be swapped under it.
  int pass_fd = -1;
};

// How the child names the file given as ProcessOptions::pass_fd.
inline constexpr const char* kPassedFdPath = "/proc/self/fd/3";

// Fails only when the program cannot be started; a non-zero exit is a value.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const ProcessOptions& opts = {});

// Starts a program and does not wait for it; a helper thread reaps it so no
// zombie is left behind.
Status spawn_detached(const std::vector<std::string>& argv, const ProcessOptions& opts = {});

}  // namespace util
