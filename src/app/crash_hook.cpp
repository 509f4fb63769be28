/*
 * Turns a failure into a crash log, an index line and a line on standard error, by two separate
 * paths that write the same fields. Panics, uncaught exceptions and the dispatcher's reports go
 * through record_failure, which may allocate. Fatal signals go through on_fatal_signal, which
 * works from stack buffers and the folder path that install_panic_hook stored beforehand. A change
 * to the log or index layout therefore has to be made in both paths. Until the hook is installed,
 * panic only prints a plain report.
 */
#include "app/crash_hook.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>

#include "app-config/identity.hpp"
#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "db/locations.hpp"
#include "util/hex.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

// Set as the last step of install_panic_hook; panic reads it to choose between a recorded failure
// and a plain report.
std::atomic<bool> g_installed{false};

// Fixed-size, so the signal handler can read it without allocating.
thread_local char t_name[64] = {0};

// On Linux the main thread's id equals the process id.
bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

constexpr int kMaxFrames = 128;

std::string demangled_frame(const char* sym) {
  // glibc renders "file(mangled+0x1a) [0xaddr]"; show the mangled name readable.
  std::string s(sym);
  // The plus is searched for only after the parenthesis, so one in the file's path does no harm.
  // "app(_ZN3app5panicEv+0x1a) [0x55]" becomes "app(app::panic()+0x1a) [0x55]"; "app(+0x1a)
  // [0x55]" has no name and comes back unchanged.
  auto open = s.find('(');
  auto plus = s.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return s;
  std::string mangled = s.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                             std::free);
  if (status != 0 || !out) return s;
  return s.substr(0, open + 1) + out.get() + s.substr(plus);
}

std::string capture_backtrace() {
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  // backtrace_symbols returns one malloc block holding the pointers and their texts, so a single
  // free releases it all. When it returns null, each frame prints as "?".
  std::unique_ptr<char*, void (*)(void*)> syms(::backtrace_symbols(frames, n), std::free);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += '\n';
    out += "  " + std::to_string(i) + ": ";
    out += syms ? demangled_frame(syms.get()[i]) : "?";
  }
  return out;
}

void escape_into(std::string& out, std::string_view s) {
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// ---- The fatal-signal path: only async-signal-safe calls from here on. ----

// Prepared at installation, read by the signal handler.
char g_sig_diag_dir[4096] = {0};
// Stack for the signal handler. The handler holds six RawBuf of 8 KiB each, about 48 KiB, besides
// its smaller arrays, so bigger buffers there need a bigger stack here.
char g_alt_stack[64 * 1024];

// Append-only text buffer that needs no heap. Bytes beyond the capacity are dropped silently, and
// no terminator is added, so a caller that wants a C string must put the NUL itself.
struct RawBuf {
  char data[8192];
  size_t len = 0;
  void put(const char* s, size_t n) {
    for (size_t i = 0; i < n && len < sizeof data; ++i) data[len++] = s[i];
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  void put_u64(uint64_t v) {
    char tmp[24];
    int i = 0;
    // Digits come out lowest first and are then put in reverse: 105 is stored as "501". The
    // do-while makes 0 print as "0", and 24 bytes hold the 20 digits of the largest value.
    do {
      tmp[i++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (i) put(&tmp[--i], 1);
  }
  // Quoted and escaped for both the args list and the index's JSON strings.
  void put_quoted(const char* s, size_t n, bool json) {
    put("\"");
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"' || c == '\\') {
        char e[2] = {'\\', static_cast<char>(c)};
        put(e, 2);
      } else if (c == '\n') {
        put("\\n");
      } else if (c < 0x20) {
        if (json) {
          char e[6] = {'\\', 'u', '0', '0', util::kHexDigits[c >> 4], util::kHexDigits[c & 15]};
          put(e, 6);
        } else {
          put("\\u{");
          if (c >> 4) put(&util::kHexDigits[c >> 4], 1);
          put(&util::kHexDigits[c & 15], 1);
          put("}");
        }
      } else {
        put(reinterpret_cast<const char*>(&c), 1);
      }
    }
    put("\"");
  }
};

// Continues after a partial write and retries one interrupted by a signal; any other error
// abandons the rest, as the handler has no way to report it.
void raw_write(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void raw_mkdirs(const char* dir) {
  char tmp[sizeof g_sig_diag_dir];
  size_t n = std::strlen(dir);
  if (n == 0 || n >= sizeof tmp) return;
  std::memcpy(tmp, dir, n + 1);
  // Cuts the path at each slash in turn and creates that prefix: "/a/b" gives "/a", then "/a/b".
  // Starting at 1 skips the leading slash, and running up to n includes the final NUL and so the
  // full path. Errors are ignored, since existing folders are the normal case.
  for (size_t i = 1; i <= n; ++i) {
    if (tmp[i] == '/' || tmp[i] == '\0') {
      char saved = tmp[i];
      tmp[i] = '\0';
      ::mkdir(tmp, 0777);
      tmp[i] = saved;
    }
  }
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Runs on a thread stopped at an arbitrary point, perhaps inside malloc, so everything is built in
// local buffers and written with plain system calls. It leaves through _exit, which runs no exit
// handlers and flushes no streams.
void on_fatal_signal(int sig) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Milliseconds since the epoch: 12 s and 345678901 ns give 12345. A clock before the epoch
  // counts as 0.
  uint64_t ts = now.tv_sec < 0 ? 0 : static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;

  if (g_sig_diag_dir[0]) raw_mkdirs(g_sig_diag_dir);
  RawBuf path;
  path.put(g_sig_diag_dir);
  path.put("/crash-");
  path.put_u64(ts);
  path.put(".log");
  // open and strlen below need the terminator.
  path.put("\0", 1);

  RawBuf msg;
  msg.put("fatal signal ");
  msg.put_u64(static_cast<uint64_t>(sig));
  msg.put(" (");
  msg.put(signal_name(sig));
  msg.put(")");

  RawBuf log;
  log.put("time_ms: ");
  log.put_u64(ts);
  log.put("\nversion: ");
  log.put(app_config::kVersion);
  log.put("\nthread: ");
  log.put(t_name[0] ? t_name : on_main_thread() ? "main" : "unnamed");
  log.put("\nmessage: ");
  log.put(msg.data, msg.len);
  log.put("\nlocation: ");
  log.put(kUnknownLocation);
  log.put("\nargs: [");
  int cf = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (cf >= 0) {
    char cmd[4096];
    // Arguments are separated by NUL bytes. One whose NUL lies beyond the first 4096 bytes is left
    // out, and a failed read leaves the list empty.
    ssize_t n = ::read(cf, cmd, sizeof cmd);
    ::close(cf);
    size_t start = 0;
    bool first = true;
    for (ssize_t i = 0; i < n; ++i) {
      if (cmd[i] != '\0') continue;
      if (!first) log.put(", ");
      first = false;
      log.put_quoted(cmd + start, static_cast<size_t>(i) - start, false);
      start = static_cast<size_t>(i) + 1;
    }
  }
  log.put("]\n\nbacktrace:\n");

  // Without a prepared folder there is nowhere safe to write.
  const bool have_dir = g_sig_diag_dir[0] != '\0';
  int fd = have_dir ? ::open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
  if (fd >= 0) {
    // The prepared text goes out before the stack is walked, so it is already in the file if the
    // unwinding itself faults.
    raw_write(fd, log.data, log.len);
    void* frames[kMaxFrames];
    int n = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, n, fd);  // one frame per line
    ::close(fd);
  }

  RawBuf index_path;
  index_path.put(g_sig_diag_dir);
  index_path.put("/crash-index.jsonl");
  index_path.put("\0", 1);
  RawBuf line;
  line.put("{\"file\":");
  line.put_quoted(path.data, std::strlen(path.data), true);
  line.put(",\"location\":");
  line.put_quoted(kUnknownLocation, std::strlen(kUnknownLocation), true);
  line.put(",\"message\":");
  line.put_quoted(msg.data, msg.len, true);
  line.put(",\"ts\":");
  line.put_u64(ts);
  line.put("}\n");
  // O_APPEND keeps the lines of earlier crashes.
  int xf = have_dir ? ::open(index_path.data, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666) : -1;
  if (xf >= 0) {
    raw_write(xf, line.data, line.len);
    ::close(xf);
  }

  RawBuf err;
  err.put("[corvane] panic captured -> ");
  err.put(path.data);
  err.put("\n");
  raw_write(STDERR_FILENO, err.data, err.len);
  ::_exit(kFailureExitCode);
}

// ---- Uncaught exceptions ----

std::string current_exception_text() {
  // Null when std::terminate was called with no exception in flight, for example by destroying a
  // joinable thread. That case and exceptions not derived from std::exception both yield
  // kUnknownPanic.
  if (auto ex = std::current_exception()) {
    try {
      std::rethrow_exception(ex);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
    }
  }
  return kUnknownPanic;
}

void plain_report(std::string_view message, std::string_view location) {
  std::string err = "corvane: fatal error in thread '" + thread_name() + "' at " + std::string(location) + ": " +
                    std::string(message) + "\n";
  std::fwrite(err.data(), 1, err.size(), stderr);
}

[[noreturn]] void on_terminate() {
  record_failure(current_exception_text(), kUnknownLocation);
  end_process(kFailureExitCode);
}

[[noreturn]] void on_terminate_plain() {
  plain_report(current_exception_text(), kUnknownLocation);
  end_process(kFailureExitCode);
}

}  // namespace

std::string render_args(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    escape_into(out, args[i]);
    out += '"';
  }
  out += ']';
  return out;
}

std::string render_crash_log(const CrashReport& r) {
  std::string out;
  out += "time_ms: " + std::to_string(r.ts) + "\n";
  out += std::string("version: ") + app_config::kVersion + "\n";
  out += "thread: " + r.thread + "\n";
  out += "message: " + r.message + "\n";
  out += "location: " + r.location + "\n";
  out += "args: " + render_args(r.args) + "\n";
  out += "\nbacktrace:\n" + r.backtrace + "\n";
  return out;
}

void set_thread_name(std::string_view name) {
  // Longer names are cut to 63 bytes to leave room for the terminator. An empty name returns the
  // thread to its default name.
  size_t n = std::min(name.size(), sizeof t_name - 1);
  std::memcpy(t_name, name.data(), n);
  t_name[n] = '\0';
}

std::string thread_name() {
  if (t_name[0]) return t_name;
  return on_main_thread() ? "main" : "unnamed";
}

std::vector<std::string> process_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t start = 0;
  // Each NUL closes one argument, so "a\0\0b\0" gives "a", "" and "b": empty arguments are kept.
  // An unreadable file gives an empty list.
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\0') continue;
    out.push_back(util::lossy_utf8(std::string_view(all).substr(start, i - start)));
    start = i + 1;
  }
  return out;
}

std::filesystem::path record_failure(std::string_view message, std::string_view location) {
  fs::path log_path;
  try {
    fs::path dir = db::diagnostics_dir();
    // A failure here is not examined; it shows up as a log file that does not open.
    std::error_code ec;
    fs::create_directories(dir, ec);
    CrashReport r;
    r.ts = db::now_ms();
    r.thread = thread_name();
    r.message = util::lossy_utf8(message);
    r.location = std::string(location);
    r.backtrace = capture_backtrace();
    r.args = process_args();
    // Set before the file is opened, so the path is printed and returned even if the log cannot be
    // written. It stays empty only when an earlier step throws.
    log_path = dir / ("crash-" + std::to_string(r.ts) + ".log");
    {
      // The inner scope closes the log before the index line naming it is appended.
      std::ofstream out(log_path, std::ios::binary | std::ios::trunc);
      if (out) out << render_crash_log(r);
    }
    util::Json line = {{"file", log_path.string()}, {"location", r.location}, {"message", r.message}, {"ts", r.ts}};
    db::append_log(dir / "crash-index.jsonl", util::dump_compact(line));
  } catch (...) {
    // The hook never fails; the standard-error line below still tells the user.
  }
  std::string err = "[corvane] panic captured -> " + log_path.string() + "\n";
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fflush(stderr);
  return log_path;
}

void install_plain_failure_report() { std::set_terminate(on_terminate_plain); }

void install_panic_hook() {
  // Computed now because building the path allocates, which the signal handler must not do. A path
  // of 4096 bytes or more leaves the buffer empty, and the handler then writes no files, only its
  // standard-error line.
  std::string dir = db::diagnostics_dir().string();
  if (dir.size() < sizeof g_sig_diag_dir) std::memcpy(g_sig_diag_dir, dir.c_str(), dir.size() + 1);
  // backtrace() loads its unwinder on first use; do that now, not inside a signal handler.
  void* warm[2];
  ::backtrace(warm, 2);

  std::set_terminate(on_terminate);
  // Records only and returns, so the process carries on after a failed command.
  commands::set_failure_reporter([](const std::string& what) { record_failure(what, kUnknownLocation); });

  // A stack overflow leaves no room for a handler on the normal stack. sigaltstack applies to the
  // calling thread only.
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  // SA_RESETHAND restores the default action on entry, so the same signal raised again by the
  // handler ends the process instead of looping.
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
  g_installed = true;
}

bool panic_hook_installed() { return g_installed; }

void end_process(int code) {
  // _Exit does not flush stdio buffers, so pending output would be lost without these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void panic(std::string_view message, std::source_location where) {
  std::string location =
      std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
  if (g_installed) {
    record_failure(message, location);
  } else {
    plain_report(message, location);
  }
  end_process(kFailureExitCode);
}

}  // namespace app
