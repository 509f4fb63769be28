/*
 * Starts programs through posix_spawnp and, for run_process, gathers what they print. Both public
 * functions go through start, which sets up descriptors, signals and environment and hands back a
 * Spawned. With capture on, run_process owns the two pipe ends, polls them until both close or the
 * deadline passes, and then reaps the child. With capture off, spawn_detached leaves the reaping
 * to a detached thread.
 */
#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace util {
namespace {

// An entry is left out of the copy when extra_env or drop_env has its name, and the extra_env
// pairs are then appended. So a name in extra_env appears once, with the new value, even if
// drop_env lists it too.
std::vector<std::string> build_env(const ProcessOptions& opts) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    // An entry with no '=' counts as a name in full, since find gives npos and substr then takes
    // the whole text.
    std::string name(kv.substr(0, kv.find('=')));
    bool dropped = opts.extra_env.count(name) > 0;
    for (const auto& d : opts.drop_env) dropped = dropped || d == name;
    if (!dropped) env.emplace_back(kv);
  }
  for (const auto& [k, v] : opts.extra_env) env.push_back(k + "=" + v);
  return env;
}

// The pointers lead into the strings of v, so v must outlive the result and stay unchanged. The
// closing null marks the end of the list for the spawn call.
std::vector<char*> c_array(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

struct Spawned {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

Result<Spawned> start(const std::vector<std::string>& argv, const ProcessOptions& opts, bool capture) {
  if (argv.empty()) return fail("empty command");
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  // If the first pipe fails the second is never tried. Its numbers stay -1, which the cleanup loop
  // skips.
  if (capture && (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
    // The text is taken before the close calls, which may change errno.
    std::string e = std::strerror(errno);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      if (fd >= 0) ::close(fd);
    return fail(e);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    // The dup2 copy lacks the close-on-exec flag, so it lives on in the program while the pipe's
    // own numbers close at exec.
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  // The passed file goes through a copy numbered above 3, so the dup2 onto 3
  // always makes a new, inheritable descriptor (a dup2 of a descriptor onto
  // itself would keep its close-on-exec flag).
  int passed = -1;
  if (opts.pass_fd >= 0) {
    passed = ::fcntl(opts.pass_fd, F_DUPFD_CLOEXEC, 10);
    if (passed < 0) {
      std::string e = std::strerror(errno);
      posix_spawn_file_actions_destroy(&fa);
      for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        if (fd >= 0) ::close(fd);
      return fail(e);
    }
    posix_spawn_file_actions_adddup2(&fa, passed, 3);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
  // child.
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  sigset_t none;
  sigemptyset(&none);
  // The child would otherwise inherit the signals blocked in the calling thread.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = build_env(opts);
  auto cargs = c_array(args);
  auto cenv = c_array(env);
  Spawned s;
  // posix_spawnp returns the error number itself, so the failure text comes from rc and not from
  // errno.
  int rc = posix_spawnp(&s.pid, args[0].c_str(), &fa, &attr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (passed >= 0) ::close(passed);
  // The parent's write ends must go, or the reads would never see end of file.
  if (capture) {
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
  }
  if (rc != 0) {
    if (capture) {
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
    }
    return fail(std::strerror(rc));
  }
  if (capture) {
    s.out = out_pipe[0];
    s.err = err_pipe[0];
  }
  return s;
}

}  // namespace

Result<ProcessOutput> run_process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
  auto started = start(argv, opts, true);
  if (!started) return fail(started.error());
  Spawned s = *started;
  ProcessOutput res;
  auto deadline = std::chrono::steady_clock::now() + opts.timeout;
  pollfd fds[2] = {{s.out, POLLIN, 0}, {s.err, POLLIN, 0}};
  std::string* sinks[2] = {&res.out, &res.err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      res.timed_out = true;
      ::kill(s.pid, SIGKILL);
      break;
    }
    // Waits at most a second per round, which also keeps the cast to int in range: 60000 ms left
    // gives 1000, 300 left gives 300.
    int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        // The inner min stops the subtraction from wrapping. With max_output 10 and 8 bytes held,
        // room is 2, so a read of 5 adds 2 and drops 3.
        std::size_t room = opts.max_output - std::min(opts.max_output, sinks[i]->size());
        sinks[i]->append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other stream goes on alone.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    res.exit_code = WEXITSTATUS(status);
  } else {
    res.signaled = true;
  }
  return res;
}

Status spawn_detached(const std::vector<std::string>& argv, const ProcessOptions& opts) {
  auto started = start(argv, opts, false);
  if (!started) return fail(started.error());
  pid_t pid = started->pid;
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace util
