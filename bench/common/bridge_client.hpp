// The test bridge as a benchmark drives it: started as its own process on a
// data directory, called over loopback HTTP exactly as the page calls it
// (POST /invoke/NAME, GET /list), each call timed from the request to its
// last byte, and the bridge's own peak memory read around a call.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct HttpReply {
  int status = 0;
  std::string body;       // de-chunked
  double first_line_ms = 0;  // until the first "}\n" of the body arrived
  double total_ms = 0;       // until the last byte
};

class BridgeProcess {
 public:
  // Starts exe with the current environment (CORVANE_DATA_DIR and the rest)
  // and reads its address line.
  explicit BridgeProcess(const std::filesystem::path& exe) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) die("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, environ) != 0) die("cannot start " + path);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string line;
    char ch;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    out_ = out[0];  // kept open so the bridge's later output never fails
    char token[128] = {};
    if (std::sscanf(line.c_str(), "CORVANE_BRIDGE http://127.0.0.1:%u %127s", &port_, token) != 2)
      die("unexpected bridge line: " + line);
    token_ = token;
    // A benchmark that gives up through exit() leaves no bridge behind.
    static pid_t started = 0;
    if (!started) std::atexit([] { if (started > 0) ::kill(started, SIGTERM); });
    started = pid_;
  }
  ~BridgeProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(out_);
  }
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }

  HttpReply invoke(const std::string& name, const std::string& args_json, bool keep = true) const {
    return request("POST /invoke/" + name + " HTTP/1.1\r\nX-Corvane-Token: " + token_ +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(args_json.size()) +
                       "\r\n",
                   args_json, keep);
  }
  HttpReply list(int64_t library_id, bool keep = true) const {
    return request("GET /list?token=" + token_ + "&libraryId=" + std::to_string(library_id) + " HTTP/1.1\r\n", "",
                   keep);
  }

  // The reply text of a command, unwrapped from {"ok":true,"value":...}.
  static std::string value_of(const HttpReply& r) {
    static constexpr std::string_view kHead = "{\"ok\":true,\"value\":";
    if (r.status != 200 || !r.body.starts_with(kHead)) die("call failed: " + r.body.substr(0, 300));
    return r.body.substr(kHead.size(), r.body.size() - kHead.size() - 1);
  }

  // Resets the bridge's peak resident memory to what it holds now and
  // answers that amount (bytes).
  long long reset_peak() const {
    std::ofstream(proc("clear_refs")) << "5";
    return status_kb("VmRSS:") * 1024;
  }
  long long peak() const { return status_kb("VmHWM:") * 1024; }

 private:
  [[noreturn]] static void die(const std::string& what) {
    std::fprintf(stderr, "bridge client: %s\n", what.c_str());
    std::exit(1);
  }
  std::string proc(const char* name) const { return "/proc/" + std::to_string(pid_) + "/" + name; }
  long long status_kb(const char* key) const {
    std::ifstream in(proc("status"));
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with(key)) return std::atoll(line.c_str() + std::strlen(key));
    return 0;
  }

  // One request on a fresh connection, read until the server closes it.
  HttpReply request(const std::string& head, const std::string& body, bool keep) const {
    using Clock = std::chrono::steady_clock;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto t0 = Clock::now();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect failed");
    const std::string req =
        head + "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < req.size();) {
      const ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) die("send failed");
      sent += static_cast<std::size_t>(n);
    }
    HttpReply r;
    // Everything is kept when asked for; otherwise only the head, and the
    // body is read and dropped as the anchor's output goes to /dev/null.
    std::string raw;
    std::size_t body_at = std::string::npos;
    std::size_t scanned = 0;
    std::vector<char> buf(1 << 20);
    for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) {
      const std::string_view got(buf.data(), static_cast<std::size_t>(n));
      if (keep || body_at == std::string::npos) raw.append(got);
      if (body_at == std::string::npos) {
        const auto end = raw.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        body_at = end + 4;
        scanned = body_at;
      }
      if (r.first_line_ms == 0) {
        const std::string_view tail = keep ? std::string_view(raw).substr(scanned ? scanned - 1 : 0) : got;
        if (tail.find("}\n") != std::string_view::npos)
          r.first_line_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        scanned = raw.size();
      }
    }
    r.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ::close(fd);
    if (body_at == std::string::npos) die("no reply");
    r.status = std::atoi(raw.c_str() + 9);
    const std::string headers = raw.substr(0, body_at);
    if (!keep) return r;
    if (headers.find("Transfer-Encoding: chunked") == std::string::npos) {
      r.body = raw.substr(body_at);
      return r;
    }
    for (std::size_t at = body_at;;) {
      const std::size_t line_end = raw.find("\r\n", at);
      if (line_end == std::string::npos) die("cut chunked body");
      const std::size_t size = std::strtoull(raw.c_str() + at, nullptr, 16);
      if (size == 0) break;
      r.body.append(raw, line_end + 2, size);
      at = line_end + 2 + size + 2;
    }
    return r;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  unsigned port_ = 0;
  std::string token_;
};

}  // namespace bench
