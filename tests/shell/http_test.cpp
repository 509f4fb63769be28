// The two loopback servers over real sockets: the window's asset server (run
// here on a thread of its own) and the test bridge (started as its
// executable). Byte ranges, requests judged before their bodies are read,
// and files swapped for links while they are being served.
#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/asset_scope.hpp"
#include "shell/http_serve.hpp"
#include "shell/loopback_listener.hpp"
#include "support/bridge_process.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

sockaddr_in loopback(unsigned port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Sends the request (asking the server to close afterwards) and reads until
// it does. Nothing when no complete reply arrives: a server that waits for a
// body it was never sent, or a body shorter than its Content-Length, shows up
// here instead of hanging the test (each read gives up after 20 s).
std::optional<Reply> roundtrip(unsigned port, const std::string& head_lines, std::string_view body = "") {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr = loopback(port);
  std::string raw;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send_all(fd, head_lines + "Connection: close\r\n\r\n")) {
    (void)send_all(fd, body);  // the server may refuse before reading it
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos || raw.size() < 12) return std::nullopt;
  Reply r;
  r.status = std::atoi(raw.c_str() + 9);
  std::size_t line = raw.find("\r\n") + 2;
  while (line < end) {
    std::size_t next = raw.find("\r\n", line);
    std::string h = raw.substr(line, next - line);
    auto colon = h.find(':');
    std::string name = h.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    r.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
    line = next + 2;
  }
  r.body = raw.substr(end + 4);
  if (r.headers.count("content-length") && std::stoull(r.headers["content-length"]) != r.body.size())
    return std::nullopt;
  return r;
}

std::string host_line(unsigned port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

std::string asset_get(unsigned port, const std::string& token, const fs::path& file, const std::string& extra = "") {
  gchar* escaped = g_uri_escape_string(file.c_str(), nullptr, FALSE);
  std::string req = "GET /asset?token=" + token + "&path=" + escaped + " HTTP/1.1\r\n" + host_line(port) + extra;
  g_free(escaped);
  return req;
}


// Connections opened and left silent, as any local process could: no token,
// not a byte sent. Closed when the flood goes away.
class Flood {
 public:
  Flood(unsigned port, int count) {
    sockaddr_in addr = loopback(port);
    // One at a time, each until the server's queue took it: a server that
    // stopped accepting ends the flood at a short count.
    for (int i = 0; i < count; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      timeval tv{2, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        break;
      }
      fds_.push_back(fd);
    }
  }
  ~Flood() { close_all(); }
  void close_all() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }
  std::size_t size() const { return fds_.size(); }
  // Connections the server has ended (they read as closed).
  std::size_t ended() const {
    std::size_t n = 0;
    for (int fd : fds_) {
      char c;
      if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) ++n;
    }
    return n;
  }

 private:
  std::vector<int> fds_;
};

// The same flood from a child process, so that only the server's side of
// each connection counts against this process's descriptors.
class ChildFlood {
 public:
  ChildFlood(unsigned port, int count) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      rlimit all{};
      ::getrlimit(RLIMIT_NOFILE, &all);
      all.rlim_cur = all.rlim_max;  // the parent's lowered limit is its own
      ::setrlimit(RLIMIT_NOFILE, &all);
      Flood flood(port, count);
      (void)!::write(ready[1], "y", 1);  // however many the server let in
      char c;
      (void)!::read(hold[0], &c, 1);  // until the parent lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char c = 0;
    ready_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~ChildFlood() {
    if (hold_ >= 0) ::close(hold_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // The child has opened what it could and holds it.
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool ready_ = false;
};

// A request whose answer streams on (the event stream): open, its headers
// read, and asked later whether the server still holds it.
class OpenStream {
 public:
  OpenStream(unsigned port, const std::string& request) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr = loopback(port);
    char buf[4096];
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && send_all(fd_, request + "\r\n"))
      for (ssize_t n; head_.find("\r\n\r\n") == std::string::npos && (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;)
        head_.append(buf, static_cast<std::size_t>(n));
  }
  ~OpenStream() { ::close(fd_); }
  const std::string& head() const { return head_; }
  bool still_open() const {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) continue;  // events may have arrived meanwhile
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }

 private:
  int fd_ = -1;
  std::string head_;
};

void sleep_past_idle_time_out() {
  std::this_thread::sleep_for(shell::kIdleConnectionTimeout + std::chrono::milliseconds(2500));
}

// Ranges asked of a 24-byte file, and what both servers answer.
struct RangeCase {
  const char* range;
  int status;
  const char* content_range;
  const char* body;
};
constexpr const char* k24 = "abcdefghijklmnopqrstuvwx";
const RangeCase kRanges[] = {
    {"bytes=-25", 206, "bytes 0-23/24", k24},  // a suffix longer than the file is all of it
    {"bytes=-24", 206, "bytes 0-23/24", k24},
    {"bytes=-4", 206, "bytes 20-23/24", "uvwx"},
    {"bytes=5-", 206, "bytes 5-23/24", "fghijklmnopqrstuvwx"},
    {"bytes=20-99", 206, "bytes 20-23/24", "uvwx"},
    {"bytes=0-0", 206, "bytes 0-0/24", "a"},
    {"bytes=-0", 416, "bytes */24", nullptr},
    {"bytes=24-", 416, "bytes */24", nullptr},
    {"bytes=30-40", 416, "bytes */24", nullptr},
};

void expect_ranges(unsigned port, const std::string& token, const fs::path& file) {
  for (const auto& c : kRanges) {
    SCOPED_TRACE(c.range);
    auto r = roundtrip(port, asset_get(port, token, file, std::string("Range: ") + c.range + "\r\n"));
    ASSERT_TRUE(r) << "no complete reply";
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->header("content-range"), c.content_range);
    if (c.body) {
      EXPECT_EQ(r->body, c.body);
    }
  }
}

// The window's asset server on a main loop of its own.
class WindowAssetServer : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv data_env{"CORVANE_DATA_DIR", (tmp / "data").string()};
  shell::AssetScope scope;
  std::string token = shell::random_token();
  unsigned port = 0;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  void SetUp() override {
    write_file(tmp / "lib/file24.txt", k24);
    write_file(tmp / "outside/secret.txt", "SECRET");
    fs::create_directories(tmp / "data/thumbnails");
    scope.set_library_roots({tmp / "lib"});
    ctx = g_main_context_new();
    loop = g_main_loop_new(ctx, FALSE);
    std::promise<unsigned> ready;
    thread = std::thread([&] {
      g_main_context_push_thread_default(ctx);
      std::string error;
      unsigned p = 0;
      SoupServer* server = shell::start_asset_server(scope, token, "corvane://app", &p, &error);
      ready.set_value(server ? p : 0);
      if (server) {
        g_main_loop_run(loop);
        soup_server_disconnect(server);
        g_object_unref(server);
      }
      g_main_context_pop_thread_default(ctx);
    });
    port = ready.get_future().get();
    ASSERT_NE(port, 0u);
  }
  void TearDown() override {
    g_main_context_invoke(ctx, [](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop);
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(ctx);
  }
};

TEST_F(WindowAssetServer, ByteRanges) { expect_ranges(port, token, tmp / "lib/file24.txt"); }

TEST_F(WindowAssetServer, RequestsAreJudgedBeforeTheirBodies) {
  // A client that waits for the go-ahead never has to send its body: a
  // foreign request gets 403, a body on the asset server (whose requests carry
  // none) 413. A body sent anyway is dropped and the request refused the same.
  const std::string gib = "Content-Length: 1073741824\r\nExpect: 100-continue\r\n";
  auto foreign = roundtrip(port, "POST /asset?token=wrong&path=/x HTTP/1.1\r\n" + host_line(port) + gib);
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  auto other_host = roundtrip(port, "POST /asset?token=" + token + " HTTP/1.1\r\nHost: localhost\r\n" + gib);
  ASSERT_TRUE(other_host);
  EXPECT_EQ(other_host->status, 403);
  auto with_body = roundtrip(port, "POST /asset?token=" + token + " HTTP/1.1\r\n" + host_line(port) + gib);
  ASSERT_TRUE(with_body);
  EXPECT_EQ(with_body->status, 413);
  const std::string mib(1 << 20, 'x');
  auto sent = roundtrip(port, "POST /asset?token=wrong HTTP/1.1\r\n" + host_line(port) + "Content-Length: 1048576\r\n", mib);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 403);
  auto elsewhere = roundtrip(port, "GET /other?token=" + token + " HTTP/1.1\r\n" + host_line(port));
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->status, 404);
  auto ok = roundtrip(port, asset_get(port, token, tmp / "lib/file24.txt"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, k24);
  EXPECT_EQ(ok->header("access-control-allow-origin"), "corvane://app");
}

// Lowers this process's descriptor limit for the scope.
class FewerDescriptors {
 public:
  explicit FewerDescriptors(rlim_t soft) {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    rlimit low = saved_;
    low.rlim_cur = std::min(saved_.rlim_cur, soft);
    ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~FewerDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST_F(WindowAssetServer, SilentConnectionsCannotShutItOut) {
  // More silent connections than the server may hold, and than this
  // process may open.
  FewerDescriptors limit(256);
  ASSERT_TRUE(limit.ok());
  {
    ChildFlood flood(port, 400);
    ASSERT_TRUE(flood.ready());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto through = roundtrip(port, asset_get(port, token, tmp / "lib/file24.txt"));
    ASSERT_TRUE(through) << "a real request was shut out by the flood";
    EXPECT_EQ(through->body, k24);
  }
  auto after = roundtrip(port, asset_get(port, token, tmp / "lib/file24.txt"));
  ASSERT_TRUE(after) << "the server stopped accepting";
  EXPECT_EQ(after->status, 200);
}

TEST_F(WindowAssetServer, AFileOrFolderSwappedForALinkIsNeverServedFromOutside) {
  // lib/a.txt and lib/dir alternate, by atomic exchange, between the real
  // entry and a link to the outside; requests run meanwhile.
  write_file(tmp / "lib/a.txt", "inside");
  write_file(tmp / "lib/dir/b.txt", "inside");
  write_file(tmp / "outside/b.txt", "SECRET");
  fs::create_symlink(tmp / "outside/secret.txt", tmp / "lib/a.swap");
  fs::create_symlink(tmp / "outside", tmp / "lib/dir.swap");
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const std::pair<fs::path, fs::path> pairs[] = {{tmp / "lib/a.txt", tmp / "lib/a.swap"},
                                                   {tmp / "lib/dir", tmp / "lib/dir.swap"}};
    while (!stop) {
      for (const auto& [a, b] : pairs)
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return;
      ++swaps;
    }
  });
  int served = 0, refused = 0;
  for (int i = 0; i < 1500; ++i) {
    for (const fs::path& p : {tmp / "lib/a.txt", tmp / "lib/dir/b.txt"}) {
      auto r = roundtrip(port, asset_get(port, token, p));
      ASSERT_TRUE(r);
      ASSERT_NE(r->body, "SECRET") << "request " << i << " of " << p;
      if (r->status == 200) {
        EXPECT_EQ(r->body, "inside");
        ++served;
      } else {
        EXPECT_EQ(r->status, 403);
        ++refused;
      }
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(served, 0);
  EXPECT_GT(refused, 0);
}

// The bridge as a child process with its own data directory.
class BridgeServer : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv data_env{"CORVANE_DATA_DIR", (tmp / "data").string()};
  std::optional<testing_support::BridgeProcess> bridge;
  pid_t pid = -1;
  unsigned port = 0;
  std::string token;

  void SetUp() override {
    const fs::path exe = fs::path(CORVANE_BINARY_DIR) / "corvane-bridge";
    if (!fs::exists(exe)) GTEST_SKIP() << "no bridge built at " << exe;
    write_file(tmp / "data/thumbnails/file24.txt", k24);
    bridge.emplace(exe);
    ASSERT_TRUE(bridge->ready());
    pid = bridge->pid();
    port = bridge->port();
    token = bridge->token();
  }
  std::string invoke(const std::string& name, const std::string& extra) {
    return "POST /invoke/" + name + " HTTP/1.1\r\n" + host_line(port) + "X-Corvane-Token: " + token + "\r\n" + extra;
  }
};

TEST_F(BridgeServer, ByteRanges) { expect_ranges(port, token, tmp / "data/thumbnails/file24.txt"); }

// Peak resident memory of a process, in bytes (0 when unreadable).
long long peak_rss(pid_t pid) {
  std::string status = testing_support::read_file("/proc/" + std::to_string(pid) + "/status");
  auto at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + 6) * 1024;
}

TEST_F(BridgeServer, BodiesAreCappedAndNeverKeptBeforeTheToken) {
  auto foreign = roundtrip(port, "POST /invoke/app_info HTTP/1.1\r\n" + host_line(port) +
                                     "X-Corvane-Token: wrong\r\nContent-Length: 1073741824\r\nExpect: 100-continue\r\n");
  ASSERT_TRUE(foreign) << "the bridge waited for the body of a request without the token";
  EXPECT_EQ(foreign->status, 403);
  // Sent anyway, a foreign body is dropped as it arrives, never gathered.
  const long long before = peak_rss(pid);
  const std::string big(std::size_t(256) << 20, 'x');
  auto pushed = roundtrip(port, "POST /invoke/app_info HTTP/1.1\r\n" + host_line(port) +
                                    "Content-Length: " + std::to_string(big.size()) + "\r\n", big);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->status, 403);
  EXPECT_LT(peak_rss(pid) - before, 64ll << 20) << "the refused body was kept";
  const auto cap = static_cast<unsigned long long>(shell::kMaxInvokeBody);
  auto declared = roundtrip(
      port, invoke("app_info", "Content-Length: " + std::to_string(cap + 1) + "\r\nExpect: 100-continue\r\n"));
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->status, 413);
  // A chunked body only shows its length as it arrives: counted, dropped, 413.
  std::string chunked;
  const std::string mib(1 << 20, ' ');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", mib.size());
  for (unsigned long long sent = 0; sent <= cap; sent += mib.size()) chunked += size_line + mib + "\r\n";
  chunked += "0\r\n\r\n";
  auto streamed = roundtrip(port, invoke("app_info", "Transfer-Encoding: chunked\r\n"), chunked);
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->status, 413);
  // An ordinary call still answers.
  auto ok = roundtrip(port, invoke("app_info", "Content-Length: 2\r\n"), "{}");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_NE(ok->body.find("\"ok\":true"), std::string::npos) << ok->body;
}

// The bridge with few descriptors, so a modest flood exhausts them.
class CrowdedBridge : public BridgeServer {
 protected:
  void SetUp() override {
    BridgeServer::SetUp();
    if (IsSkipped()) return;
    rlimit low{64, 64};
    rlimit old{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &old), 0);
    low.rlim_max = old.rlim_max;
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
  }
  std::optional<Reply> app_info() { return roundtrip(port, invoke("app_info", "Content-Length: 2\r\n"), "{}"); }
};

TEST_F(CrowdedBridge, ServesAgainAfterAFloodOfSilentConnections) {
  {
    Flood flood(port, 300);
    ASSERT_EQ(flood.size(), 300u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  auto r = app_info();
  ASSERT_TRUE(r) << "the bridge stopped accepting after running out of descriptors";
  EXPECT_EQ(r->status, 200);
}

TEST_F(CrowdedBridge, IdleConnectionsCloseWhileTheEventStreamAndRealRequestsGoOn) {
  OpenStream events(port, "GET /events?token=" + token + " HTTP/1.1\r\n" + host_line(port));
  ASSERT_NE(events.head().find(" 200 "), std::string::npos) << events.head();
  Flood flood(port, 200);
  ASSERT_EQ(flood.size(), 200u);
  auto r = app_info();
  ASSERT_TRUE(r) << "a real request was shut out while the flood is held open";
  EXPECT_EQ(r->status, 200);
  sleep_past_idle_time_out();
  EXPECT_EQ(flood.ended(), flood.size()) << "silent connections were kept past the idle time-out";
  EXPECT_TRUE(events.still_open()) << "the event stream was taken for an idle connection";
  r = app_info();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

}  // namespace
