/*
 * Starts a child process, collects its standard output through a pipe and reports how it ended.
 * The read loop ends at end of output or at the deadline, and the child is then reaped. If the
 * pipe or the spawn fails, the result keeps its defaults, with exit code -1.
 */
#include "tool_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace thumb_test {

RunResult run_program(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  RunResult result;
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Duplicating onto descriptor 1 drops close-on-exec, so the child keeps just this copy of the
  // pipe.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read would never see the end of output.
  close(out_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    return result;
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{out_pipe[0], POLLIN, 0};
    // A timeout or an interrupted poll returns to the deadline check above.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<std::size_t>(n));
  }
  close(out_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

RunResult run_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{CORVANE_THUMB_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  // The default limit of 120 seconds applies.
  return run_program(argv);
}

}  // namespace thumb_test
