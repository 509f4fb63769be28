#include "shell/http_serve.hpp"
#include "shell/loopback_listener.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "util/hex.hpp"

namespace shell {
namespace {

constexpr std::size_t kChunk = 256 * 1024;

struct Stream {
  int fd = -1;
  goffset pos = 0;
  goffset end = 0;  // exclusive
};

// Appends the next chunk of the file, or completes the body at its end or on
// a read failure (the client then sees a short body, never a crash).
void append_next(SoupServerMessage* msg, Stream* s) {
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (s->fd < 0 || s->pos >= s->end) {
    soup_message_body_complete(body);
    return;
  }
  std::size_t want = static_cast<std::size_t>(std::min<goffset>(kChunk, s->end - s->pos));
  auto* buf = static_cast<char*>(g_malloc(want));
  ssize_t got = pread(s->fd, buf, want, s->pos);
  if (got <= 0) {
    g_free(buf);
    close(s->fd);
    s->fd = -1;
    soup_message_body_complete(body);
    return;
  }
  s->pos += got;
  soup_message_body_append_take(body, reinterpret_cast<guchar*>(buf), static_cast<gsize>(got));
}

}  // namespace

std::string random_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), bytes.size()) != 1) {
    // The random source is broken: refuse to run with a guessable token.
    std::fprintf(stderr, "[corvane] no random source for the loopback token\n");
    std::abort();
  }
  return util::to_hex(bytes.data(), bytes.size());
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool host_ok(SoupServerMessage* msg, unsigned port) {
  const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
  return host && std::string_view(host) == "127.0.0.1:" + std::to_string(port);
}

std::optional<std::string> query_param(SoupServerMessage* msg, const char* name) {
  GUri* uri = soup_server_message_get_uri(msg);
  const char* query = g_uri_get_query(uri);
  if (!query) return std::nullopt;
  GHashTable* form = soup_form_decode(query);
  std::optional<std::string> out;
  if (auto* v = static_cast<const char*>(g_hash_table_lookup(form, name))) out = v;
  g_hash_table_unref(form);
  return out;
}

void reply_text(SoupServerMessage* msg, unsigned status, std::string_view text) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(), text.size());
}

void serve_asset(SoupServerMessage* msg, const AssetScope& scope, std::string_view path, const char* allow_origin) {
  const char* method = soup_server_message_get_method(msg);
  bool head = method == SOUP_METHOD_HEAD;
  if (method != SOUP_METHOD_GET && !head) return reply_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "method not allowed");
  // Opened once below its allowed folder; everything after reads this descriptor.
  auto file = scope.open(path);
  if (!file) return reply_text(msg, SOUP_STATUS_FORBIDDEN, "forbidden");
  struct stat st {};
  if (fstat(file->fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return reply_text(msg, SOUP_STATUS_NOT_FOUND, "not found");
  const fs::path real = file->real;
  int fd = ::fcntl(file->fd.get(), F_DUPFD_CLOEXEC, 0);  // the stream below owns its own copy
  file.reset();
  if (fd < 0) return reply_text(msg, SOUP_STATUS_NOT_FOUND, "not found");
  const goffset total = st.st_size;
  SoupMessageHeaders* rh = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(rh, "Accept-Ranges", "bytes");
  soup_message_headers_replace(rh, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(rh, "Content-Security-Policy", "default-src 'none'; sandbox");
  soup_message_headers_replace(rh, "Cache-Control", "no-cache");
  if (allow_origin) soup_message_headers_replace(rh, "Access-Control-Allow-Origin", allow_origin);
  soup_message_headers_set_content_type(rh, asset_content_type(real), nullptr);

  goffset start = 0, end = total;  // [start, end)
  unsigned status = SOUP_STATUS_OK;
  SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
  if (soup_message_headers_get_one(req, "Range")) {
    SoupRange* ranges = nullptr;
    int n = 0;
    // A malformed Range header is ignored (the whole file is served).
    bool satisfiable = true;
    if (soup_message_headers_get_ranges(req, total, &ranges, &n)) {
      // One range is served as asked; several are answered with the whole file.
      // libsoup hands back unsatisfiable ranges as they were written.
      // A suffix longer than the file ("bytes=-25" of 24 bytes) comes back
      // with a negative start: it means the whole file.
      if (n >= 1 && ranges[0].start < 0 && ranges[0].end == total - 1) ranges[0].start = 0;
      satisfiable = n >= 1 && ranges[0].start <= ranges[0].end && ranges[0].start < total;
      if (satisfiable && n == 1) {
        start = ranges[0].start;
        end = std::min<goffset>(ranges[0].end, total - 1) + 1;
        status = SOUP_STATUS_PARTIAL_CONTENT;
        soup_message_headers_set_content_range(rh, start, end - 1, total);
      }
      soup_message_headers_free_ranges(req, ranges);
    }
    if (!satisfiable) {
      close(fd);
      soup_message_headers_replace(rh, "Content-Range", ("bytes */" + std::to_string(total)).c_str());
      return reply_text(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, "range not satisfiable");
    }
  }
  soup_server_message_set_status(msg, status, nullptr);
  soup_message_headers_set_content_length(rh, end - start);
  if (head || end == start) {
    close(fd);
    if (!head) soup_message_body_complete(soup_server_message_get_response_body(msg));
    return;
  }

  auto* s = new Stream{fd, start, end};
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_set_accumulate(body, FALSE);
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* m, gpointer p) {
                     append_next(m, static_cast<Stream*>(p));
                   }),
                   s);
  g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
                     auto* st = static_cast<Stream*>(p);
                     if (st->fd >= 0) close(st->fd);
                     st->fd = -1;
                   }),
                   s);
  g_object_set_data_full(G_OBJECT(msg), "corvane-stream", s, [](gpointer p) {
    auto* st = static_cast<Stream*>(p);
    if (st->fd >= 0) close(st->fd);
    delete st;
  });
  append_next(msg, s);
}

namespace {

constexpr const char* kOverCap = "corvane-body-over-cap";

struct Guard {
  goffset max_body;
  std::function<bool(SoupServerMessage*, std::string_view)> admitted;
};

// Answers a request judged from its headers. libsoup still reads a body the
// client sends (unless it asked "Expect: 100-continue", which this answer
// replaces), but drops it as it arrives, and the connection ends with the reply.
void refuse(SoupServerMessage* msg, unsigned status, std::string_view text) {
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
  reply_text(msg, status, text);
}

constexpr std::string_view kTooLarge = "request body too large";

void early_check(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  if (!guard->admitted(msg, path ? path : "/")) return refuse(msg, SOUP_STATUS_FORBIDDEN, "forbidden");
  SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
  if (soup_message_headers_get_encoding(req) == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(req) > guard->max_body)
    return refuse(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, kTooLarge);
  // A body of unknown length is counted as it arrives and dropped once it is
  // too long; the request then ends with 413 instead of reaching the handler.
  g_signal_connect(msg, "got-chunk", G_CALLBACK(+[](SoupServerMessage* m, GBytes*, gpointer g) {
                     SoupMessageBody* body = soup_server_message_get_request_body(m);
                     if (body->length <= static_cast<Guard*>(g)->max_body) return;
                     soup_message_body_set_accumulate(body, FALSE);
                     soup_message_body_truncate(body);
                     g_object_set_data(G_OBJECT(m), kOverCap, GINT_TO_POINTER(1));
                   }),
                   guard);
}

}  // namespace

void guard_requests(SoupServer* server, goffset max_body,
                    std::function<bool(SoupServerMessage*, std::string_view path)> admitted) {
  auto* guard = new Guard{max_body, std::move(admitted)};
  soup_server_add_early_handler(server, nullptr, early_check, guard,
                                [](gpointer g) { delete static_cast<Guard*>(g); });
  // Emitted after the body and before the handler, which a set status skips.
  g_signal_connect(server, "request-read", G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer) {
                     if (g_object_get_data(G_OBJECT(msg), kOverCap))
                       refuse(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, kTooLarge);
                   }),
                   nullptr);
}

SoupServer* start_asset_server(const AssetScope& scope, const std::string& token, const char* allow_origin,
                               unsigned* bound_port, std::string* error) {
  SoupServer* server = listen_loopback(0, bound_port, error);
  if (!server) return nullptr;
  struct Asset {
    const AssetScope& scope;
    std::string token;
    const char* allow_origin;
  };
  auto* asset = new Asset{scope, token, allow_origin};
  const unsigned port = *bound_port;
  guard_requests(server, 0, [port, token](SoupServerMessage* msg, std::string_view) {
    auto given = query_param(msg, "token");
    return host_ok(msg, port) && given && same_secret(*given, token);
  });
  soup_server_add_handler(
      server, nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
        auto* a = static_cast<Asset*>(data);
        if (!path || std::string_view(path) != "/asset") return reply_text(msg, SOUP_STATUS_NOT_FOUND, "not found");
        serve_asset(msg, a->scope, query_param(msg, "path").value_or(""), a->allow_origin);
      },
      asset, [](gpointer a) { delete static_cast<Asset*>(a); });
  return server;
}

SoupServer* listen_loopback(unsigned port, unsigned* bound_port, std::string* error) {
  SoupServer* server = soup_server_new("server-header", "corvane", nullptr);
  if (!listen_guarded(server, port, bound_port, error)) {
    g_object_unref(server);
    return nullptr;
  }
  return server;
}

}  // namespace shell
