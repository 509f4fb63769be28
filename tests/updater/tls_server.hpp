// A small HTTPS server on 127.0.0.1 for the updater's tests: a throw-away CA
// and a certificate for 127.0.0.1 made with the openssl tool, one connection
// at a time on its own thread, every reply followed by closing the
// connection. Tests hand the CA to the client through CORVANE_UPDATE_CA_FILE.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/support.hpp"

namespace updater_test {

namespace fs = std::filesystem;

struct Request {
  std::string path;
  std::map<std::string, std::string> headers;  // lower-case names
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool content_length = true;                 // send Content-Length of the body
  std::optional<uint64_t> declared_length;    // a different Content-Length
  std::size_t chunk = 0;                      // with delay: bytes per write
  std::chrono::milliseconds delay{0};         // pause before every chunk
};

class TlsServer {
 public:
  using Handler = std::function<Reply(const Request&)>;
  // Certificates are made in dir.
  TlsServer(const fs::path& dir, Handler handler);
  ~TlsServer();

  std::string url(const std::string& path) const;
  const fs::path& ca_file() const { return ca_; }
  const fs::path& self_signed_file() const { return other_ca_; }
  int requests() const { return requests_.load(); }
  std::vector<Request> seen() const;

 private:
  void serve();
  void handle(int fd);

  Handler handler_;
  fs::path ca_, other_ca_, cert_, key_;
  int listen_fd_ = -1;
  int port_ = 0;
  void* ctx_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mu_;
  std::vector<Request> seen_;
  std::thread thread_;
};

// Sets CORVANE_DATA_DIR, CORVANE_UPDATE_URL and CORVANE_UPDATE_CA_FILE for a
// test, and keeps proxies out of the way of loopback traffic.
struct UpdaterEnv {
  testing_support::TempDir dir;
  testing_support::ScopedEnv data{"CORVANE_DATA_DIR", (dir.path() / "data").string()};
  testing_support::ScopedEnv no_proxy{"NO_PROXY", "127.0.0.1,localhost"};
  testing_support::ScopedEnv https_proxy{"HTTPS_PROXY", std::nullopt};
  testing_support::ScopedEnv https_proxy_lower{"https_proxy", std::nullopt};
  testing_support::ScopedEnv all_proxy{"ALL_PROXY", std::nullopt};
  std::optional<testing_support::ScopedEnv> url;
  std::optional<testing_support::ScopedEnv> ca;
  void use(const TlsServer& s, const std::string& path) {
    url.emplace("CORVANE_UPDATE_URL", s.url(path));
    ca.emplace("CORVANE_UPDATE_CA_FILE", s.ca_file().string());
  }
};

}  // namespace updater_test
