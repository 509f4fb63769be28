/*
 * Runs a small HTTPS server on a loopback port and answers one request per connection with
 * whatever the test's handler returns. The constructor makes the certificates, loads them and
 * binds the socket before it starts the thread, so url() works as soon as it returns. That thread
 * serves connections one after another and also runs the handler, so a slow reply holds up the
 * next client. Requests are recorded under a mutex, which lets a test read them while the server
 * runs. The destructor joins the thread before it releases the socket and TLS context the thread
 * uses.
 */
#include "updater/tls_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "util/process.hpp"

namespace updater_test {

namespace {

// Throws both when the program cannot be run and when it fails, with its error output in the
// message.
void openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = util::run_process(argv);
  if (!r || !r->ok()) throw std::runtime_error("openssl failed: " + (r ? r->err : r.error()));
}

// A CA, a certificate for 127.0.0.1 signed by it, and an unrelated CA.
void make_certs(const fs::path& dir) {
  fs::create_directories(dir);
  auto p = [&](const char* n) { return (dir / n).string(); };
  // "-nodes" leaves the key unencrypted, so it can be loaded without a passphrase.
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
           "-subj", "/CN=Corvane Test CA", "-keyout", p("ca.key"), "-out", p("ca.pem")});
  // Clients compare an IP address with the subjectAltName and not with the CN, so the address has
  // to be given there.
  openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
           "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", p("leaf.key"), "-out", p("leaf.csr")});
  // Without "-copy_extensions" the signed certificate would lose the request's subjectAltName.
  openssl({"x509", "-req", "-in", p("leaf.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"), "-CAcreateserial",
           "-days", "2", "-copy_extensions", "copy", "-out", p("leaf.pem")});
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
           "-subj", "/CN=Other CA", "-keyout", p("other.key"), "-out", p("other.pem")});
}

// Sends until nothing is left and returns false at the first failed write. Empty input succeeds
// without calling SSL_write.
bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

TlsServer::TlsServer(const fs::path& dir, Handler handler) : handler_(std::move(handler)) {
  // A client that stops reading (a cancelled download) must not end the test
  // process through SIGPIPE; the application itself ignores it the same way.
  ::signal(SIGPIPE, SIG_IGN);
  make_certs(dir);
  ca_ = dir / "ca.pem";
  other_ca_ = dir / "other.pem";
  cert_ = dir / "leaf.pem";
  key_ = dir / "leaf.key";
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_file(ctx, cert_.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key_.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("cannot load the test certificate");
  ctx_ = ctx;
  // Close-on-exec keeps the socket out of programs the tests start.
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname reads it back below.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// The flag is noticed after at most one 50 ms poll when the server is idle.
TlsServer::~TlsServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<Request> TlsServer::seen() const {
  std::lock_guard<std::mutex> l(mu_);
  return seen_;
}

void TlsServer::serve() {
  // Bounded: the server gives up after two minutes even if never stopped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!stop_ && std::chrono::steady_clock::now() < deadline) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Limits each read and write to five seconds, so a stalled client cannot block the thread for
    // good.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    handle(fd);
    ::close(fd);
  }
}

void TlsServer::handle(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buf[4096];
  // Reads up to the blank line that ends the headers, with a limit of 64 KiB; a request body is
  // not waited for.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  Request req;
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  auto sp1 = first.find(' ');
  auto sp2 = first.find(' ', sp1 + 1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from 4: "/a".
  if (sp1 != std::string::npos) req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    std::size_t e = head.find("\r\n", pos);
    if (e == std::string::npos || e == pos) break;
    std::string line = head.substr(pos, e - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // Names are stored in lower case, so handlers must look them up that way. A repeated header
      // keeps its last value.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      req.headers[name] = value;
    }
    pos = e + 2;
  }
  requests_++;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Recorded before the handler runs, so a client that has its reply finds its request in
    // seen().
    seen_.push_back(req);
  }
  Reply r = handler_(req);
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\nConnection: close\r\n";
  for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
  // A declared length wins over the real one, so a reply can announce more or less than it sends.
  if (r.declared_length)
    out += "Content-Length: " + std::to_string(*r.declared_length) + "\r\n";
  else if (r.content_length && r.status != 304)
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "\r\n";
  bool ok = write_all(ssl, out);
  if (r.status != 304 && ok) {
    if (r.delay.count() > 0 && r.chunk > 0) {
      // With 10 bytes and a chunk of 4 this sends 4, 4 and 2, since substr cuts the last piece
      // short. Checking stop_ for each chunk spares the destructor the rest of a slow body.
      for (std::size_t off = 0; ok && off < r.body.size() && !stop_; off += r.chunk) {
        std::this_thread::sleep_for(r.delay);
        ok = write_all(ssl, std::string_view(r.body).substr(off, r.chunk));
      }
    } else {
      ok = write_all(ssl, r.body);
    }
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

}  // namespace updater_test
