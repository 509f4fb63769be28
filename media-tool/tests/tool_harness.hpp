// Running corvane-thumb and the fixture tools as child processes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace thumb_test {

struct RunResult {
  int exit_code = -1;  // -1 when the process did not exit normally
  std::string out;     // standard output
  bool timed_out = false;
};

// Runs argv[0] with the arguments (no shell), stdin from /dev/null and
// stderr discarded; a run longer than `limit` is killed.
RunResult run_program(const std::vector<std::string>& argv,
                      std::chrono::seconds limit = std::chrono::seconds(120));

// Runs the tool under test with `args` after the program path.
RunResult run_tool(const std::vector<std::string>& args);

}  // namespace thumb_test
