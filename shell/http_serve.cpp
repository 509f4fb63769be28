#include "shell/http_serve.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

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
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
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
  auto real = scope.resolve(path);
  if (!real) return reply_text(msg, SOUP_STATUS_FORBIDDEN, "forbidden");

  int fd = open(real->c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return reply_text(msg, SOUP_STATUS_NOT_FOUND, "not found");
  }
  const goffset total = st.st_size;
  SoupMessageHeaders* rh = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(rh, "Accept-Ranges", "bytes");
  soup_message_headers_replace(rh, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(rh, "Content-Security-Policy", "default-src 'none'; sandbox");
  soup_message_headers_replace(rh, "Cache-Control", "no-cache");
  if (allow_origin) soup_message_headers_replace(rh, "Access-Control-Allow-Origin", allow_origin);
  soup_message_headers_set_content_type(rh, asset_content_type(*real), nullptr);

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

SoupServer* listen_loopback(unsigned port, unsigned* bound_port, std::string* error) {
  SoupServer* server = soup_server_new("server-header", "corvane", nullptr);
  GError* err = nullptr;
  if (!soup_server_listen_local(server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &err)) {
    if (error) *error = err ? err->message : "listen failed";
    if (err) g_error_free(err);
    g_object_unref(server);
    return nullptr;
  }
  GSList* uris = soup_server_get_uris(server);
  *bound_port = uris ? static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return server;
}

}  // namespace shell
