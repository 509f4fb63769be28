/*
 * Gives tests resources that clean up after themselves, such as temporary directories and
 * environment variables put back at scope end, along with whole-file binary reads and writes and a
 * recorder for emitted events. Environment changes affect the whole process, so nested overrides
 * of one variable must end in reverse order.
 */
#include "support/support.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "corvane-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  path_ = made ? fs::path(made) : fs::path(tmpl);
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is saved before the change; if there was none, old_ stays empty and the
  // destructor unsets the variable.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value) ::setenv(name_.c_str(), value->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

// Runs fn in a forked child, so the kill spares the test process. The result is true only if
// SIGKILL ended the child; if fn returns, the child exits with 0 and the result is false.
bool killed_at(const std::string& point, const std::function<void()>& fn) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::setenv("CORVANE_KILL_POINT", point.c_str(), 1);
    fn();
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

ScopedEnv::~ScopedEnv() {
  if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

void write_file(const fs::path& p, std::string_view bytes) {
  // A bare file name has an empty parent path, so there is no directory to create.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void RecordingSink::emit(std::string_view event, const util::Json& payload) {
  std::lock_guard<std::mutex> l(mu_);
  events_.emplace_back(std::string(event), payload);
}

// Returns a copy made under the lock, so a test can walk through it while other threads go on
// emitting.
std::vector<std::pair<std::string, util::Json>> RecordingSink::events() const {
  std::lock_guard<std::mutex> l(mu_);
  return events_;
}

}  // namespace testing_support
