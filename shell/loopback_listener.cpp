#include "shell/loopback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace shell {

namespace {

using Clock = std::chrono::steady_clock;


// Connections accepted per wake-up: enough to drain a burst quickly, few
// enough that the server reads the requests of the ones taken in between.
constexpr int kAcceptsPerWake = 8;
// After an accept failure the reserve could not absorb, accepting pauses
// this long instead of spinning on a socket that stays readable.
constexpr guint kPauseAfterFailureMs = 100;

int connection_cap() {
  rlimit lim{};
  rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 ? lim.rlim_cur : 1024;
  if (soft == RLIM_INFINITY) soft = 1 << 20;
  return static_cast<int>(std::clamp<rlim_t>(soft / 4, 4, 256));
}

std::string address_key(GSocketAddress* address) {
  if (!G_IS_INET_SOCKET_ADDRESS(address)) return {};
  auto* inet = G_INET_SOCKET_ADDRESS(address);
  gchar* host = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
  std::string key = std::string(host) + ":" + std::to_string(g_inet_socket_address_get_port(inet));
  g_free(host);
  return key;
}

class Listener {
 public:
  Listener(SoupServer* server, int fd, std::chrono::milliseconds idle)
      : server_(server), fd_(fd), idle_(idle), ctx_(g_main_context_ref_thread_default()) {
    reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    g_signal_connect(server, "request-started", G_CALLBACK(on_waiting), this);
    g_signal_connect(server, "request-read", G_CALLBACK(on_busy), this);
    g_signal_connect(server, "request-finished", G_CALLBACK(on_waiting), this);
    g_signal_connect(server, "request-aborted", G_CALLBACK(on_waiting), this);
    watch_socket();
    sweep_ = g_timeout_source_new(static_cast<guint>(std::max<long long>(idle_.count() / 5, 50)));
    g_source_set_callback(sweep_, +[](gpointer self) -> gboolean {
      static_cast<Listener*>(self)->close_idle();
      return G_SOURCE_CONTINUE;
    }, this, nullptr);
    g_source_attach(sweep_, ctx_);
  }

  ~Listener() {
    g_signal_handlers_disconnect_by_data(server_, this);
    for (GSource* s : {watch_, pause_, sweep_})
      if (s) {
        g_source_destroy(s);
        g_source_unref(s);
      }
    for (auto& [key, held] : held_) g_object_unref(held.socket);
    ::close(fd_);
    if (reserve_ >= 0) ::close(reserve_);
    g_main_context_unref(ctx_);
  }

 private:
  struct Held {
    GSocket* socket;
    bool busy = false;
    Clock::time_point waiting_since;
  };

  void watch_socket() {
    watch_ = g_unix_fd_source_new(fd_, G_IO_IN);
    g_source_set_callback(watch_, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer self) -> gboolean {
      return static_cast<Listener*>(self)->accept_some();
    }), this, nullptr);
    g_source_attach(watch_, ctx_);
  }

  // Returns G_SOURCE_REMOVE only when accepting pauses after a failure.
  gboolean accept_some() {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
      forget_closed();
      const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        take(fd);
        continue;
      }
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) return G_SOURCE_CONTINUE;
      if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
      if ((err == EMFILE || err == ENFILE) && reserve_ >= 0) {
        // Out of descriptors: make room, and take the waiting connection with
        // the reserve only to close it, so the socket does not stay readable.
        displace_longest_idle();
        ::close(reserve_);
        const int dropped = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (dropped >= 0) ::close(dropped);
        reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (dropped >= 0) continue;
      }
      return pause();
    }
    return G_SOURCE_CONTINUE;
  }

  gboolean pause() {
    if (reserve_ < 0) reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    g_source_unref(watch_);
    watch_ = nullptr;
    pause_ = g_timeout_source_new(kPauseAfterFailureMs);
    g_source_set_callback(pause_, +[](gpointer p) -> gboolean {
      auto* self = static_cast<Listener*>(p);
      g_source_unref(self->pause_);
      self->pause_ = nullptr;
      self->watch_socket();
      return G_SOURCE_REMOVE;
    }, this, nullptr);
    g_source_attach(pause_, ctx_);
    return G_SOURCE_REMOVE;
  }

  void take(int fd) {
    if (static_cast<int>(held_.size()) >= connection_cap() && !displace_longest_idle()) {
      ::close(fd);  // every held connection is answering a request
      return;
    }
    // A reply goes out as its head and then its body: without this the body
    // waits for the peer's delayed acknowledgement of the head (about 40 ms).
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    GError* err = nullptr;
    GSocket* socket = g_socket_new_from_fd(fd, &err);
    if (!socket) {
      g_clear_error(&err);
      ::close(fd);
      return;
    }
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
    const std::string key = remote ? address_key(remote) : std::string();
    if (!local || key.empty()) {
      g_clear_object(&local);
      g_clear_object(&remote);
      g_socket_close(socket, nullptr);
      g_object_unref(socket);
      return;
    }
    // Held before the server sees it: it announces the first request at once.
    held_[key] = {socket, false, Clock::now()};
    GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
    if (!soup_server_accept_iostream(server_, G_IO_STREAM(stream), local, remote, &err)) {
      g_clear_error(&err);
      g_socket_close(socket, nullptr);
    }
    g_object_unref(stream);
    g_object_unref(local);
    g_object_unref(remote);
  }

  // Closing is left to the server: a shut-down socket reads as the end of
  // the connection, so it lets go of it in its own time.
  void drop(std::map<std::string, Held>::iterator it) {
    g_socket_shutdown(it->second.socket, TRUE, TRUE, nullptr);
    g_object_unref(it->second.socket);
    held_.erase(it);
  }

  bool displace_longest_idle() {
    auto oldest = held_.end();
    for (auto it = held_.begin(); it != held_.end(); ++it)
      if (!it->second.busy && (oldest == held_.end() || it->second.waiting_since < oldest->second.waiting_since))
        oldest = it;
    if (oldest == held_.end()) return false;
    drop(oldest);
    return true;
  }

  void forget_closed() {
    for (auto it = held_.begin(); it != held_.end();) {
      if (g_socket_is_closed(it->second.socket)) {
        g_object_unref(it->second.socket);
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void close_idle() {
    forget_closed();
    const auto limit = Clock::now() - idle_;
    for (auto it = held_.begin(); it != held_.end();) {
      auto next = std::next(it);
      if (!it->second.busy && it->second.waiting_since <= limit) drop(it);
      it = next;
    }
  }

  Held* find(SoupServerMessage* msg) {
    auto it = held_.find(address_key(soup_server_message_get_remote_address(msg)));
    return it == held_.end() ? nullptr : &it->second;
  }

  // Waiting for a request (a new connection, or one whose last answer went out).
  static void on_waiting(SoupServer*, SoupServerMessage* msg, gpointer self) {
    if (Held* h = static_cast<Listener*>(self)->find(msg)) {
      h->busy = false;
      h->waiting_since = Clock::now();
    }
  }
  // A whole request arrived: its answer may take as long as it needs.
  static void on_busy(SoupServer*, SoupServerMessage* msg, gpointer self) {
    if (Held* h = static_cast<Listener*>(self)->find(msg)) h->busy = true;
  }

  SoupServer* server_;
  int fd_;
  int reserve_ = -1;
  std::chrono::milliseconds idle_;
  GMainContext* ctx_;
  GSource* watch_ = nullptr;
  GSource* pause_ = nullptr;
  GSource* sweep_ = nullptr;
  std::map<std::string, Held> held_;
};

// libsoup keeps a connection open for the next request only while the server
// has a listener of its own. It gets one that nobody can reach: a local
// socket whose name is removed again at once, so no connection ever comes
// through libsoup's accept.
void keep_connections_alive(SoupServer* server) {
  std::string dir = std::string(g_get_tmp_dir()) + "/corvane-listen-XXXXXX";
  if (!::mkdtemp(dir.data())) return;
  const std::string path = dir + "/s";
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr);
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  bool ok = socket && g_socket_bind(socket, address, FALSE, nullptr) && g_socket_listen(socket, nullptr);
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
  if (ok) soup_server_listen_socket(server, socket, static_cast<SoupServerListenOptions>(0), nullptr);
  g_clear_object(&address);
  g_clear_object(&socket);
}

}  // namespace

bool listen_guarded(SoupServer* server, unsigned port, unsigned* bound_port, std::string* error,
                    std::chrono::milliseconds idle_timeout) {
  auto failed = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("socket");
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return failed("listen on 127.0.0.1");
  }
  *bound_port = ntohs(addr.sin_port);
  keep_connections_alive(server);  // without it, every answer ends its connection
  g_object_set_data_full(G_OBJECT(server), "corvane-listener", new Listener(server, fd, idle_timeout),
                         [](gpointer l) { delete static_cast<Listener*>(l); });
  return true;
}

}  // namespace shell
