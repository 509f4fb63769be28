// corvane-bridge: a test-only executable that serves the page, the command
// dispatcher, the event stream and the asset mapping on 127.0.0.1 so a
// browser can drive the real backend. Never installed.
//
// First line on standard output: "CORVANE_BRIDGE http://127.0.0.1:PORT TOKEN".
// Every request must carry the token (query "token", header X-Corvane-Token,
// or the cookie set when the page was opened with it) and the Host
// 127.0.0.1:PORT; anything else gets 403.
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "shell/backend.hpp"
#include "shell/drop_events.hpp"
#include "shell/http_serve.hpp"
#include "shell/list_stream.hpp"
#include "shell/main_loop.hpp"
#include "shell/routing.hpp"
#include "shell/web_files.hpp"
#include "state/state.hpp"
#include "util/json.hpp"

namespace {

// Scripts load only from the bridge's own origin and inline scripts don't run, while inline styles
// do. connect-src 'self' is what lets the page reach /invoke/ and /events.
constexpr const char* kPageCsp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "media-src 'self' blob:; font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// handle, push_event and the "finished" callback of a stream all touch streams_ without a lock, so
// they must run on the main loop's thread. Handlers keep raw pointers to the Bridge, so it must
// outlive the server's last message.
class Bridge {
 public:
  Bridge(shell::Backend& backend, shell::WebFiles files, std::string token, unsigned port)
      : backend_(backend), files_(files), token_(std::move(token)), port_(port) {}

  // Host and token, judged from the headers before any body is read.
  bool admitted(SoupServerMessage* msg, std::string_view path) const;
  void handle(SoupServerMessage* msg, const char* path);
  void push_event(const std::string& event, const std::string& payload_json);
  const std::string& token() const { return token_; }

 private:
  bool header_token_ok(SoupServerMessage* msg) const;
  bool page_token_ok(SoupServerMessage* msg) const;
  std::string cookie_name() const { return "corvane_token_" + std::to_string(port_); }
  void invoke(SoupServerMessage* msg, const std::string& name);
  void builtin(SoupServerMessage* msg, const std::string& name, const util::Json& args);
  void open_events(SoupServerMessage* msg);
  void serve_file(SoupServerMessage* msg, const char* path, bool set_cookie);

  shell::Backend& backend_;
  shell::WebFiles files_;
  std::string token_;
  unsigned port_;
  // Reading it doesn't use it up: the same answer is given until /test/pick-folder stores another.
  // It starts as null.
  util::Json picked_folder_ = nullptr;  // the folder picker's next answer
  // Open event streams, held as plain pointers without a reference. The "finished" callback set in
  // open_events takes each one out before libsoup lets go of it.
  std::set<SoupServerMessage*> streams_;
};

void reply_json(SoupServerMessage* msg, const std::string& json) {
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, json.data(), json.size());
}

// value_json is pasted in as it is, so it must already be valid JSON text; a bare word would break
// the whole reply.
std::string ok_reply(const std::string& value_json) { return "{\"ok\":true,\"value\":" + value_json + "}"; }

// The same reply around a command's own text, which libsoup sends from where
// it lies: no wrapped copy of a whole list is ever made.
void reply_ok_value(SoupServerMessage* msg, std::string&& value_json) {
  static constexpr char kHead[] = "{\"ok\":true,\"value\":";
  static constexpr char kTail[] = "}";
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  SoupMessageHeaders* rh = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(rh, "Cache-Control", "no-store");
  soup_message_headers_set_content_type(rh, "application/json", nullptr);
  // sizeof counts the closing zero byte of each literal, hence the two -1. For the value null this
  // gives 19 + 4 + 1 = 24 bytes, which must match what is appended below.
  soup_message_headers_set_content_length(rh, goffset(sizeof kHead - 1 + value_json.size() + sizeof kTail - 1));
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_append(body, SOUP_MEMORY_STATIC, kHead, sizeof kHead - 1);
  // The text moves to the heap before data() is taken, because a short string keeps its bytes
  // inside the string object itself. The GBytes then owns it and deletes it once the last
  // reference is gone, after this function has returned.
  auto* owned = new std::string(std::move(value_json));
  GBytes* value = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  soup_message_body_append_bytes(body, value);
  // Drops only the local reference; the body holds its own until the bytes are sent.
  g_bytes_unref(value);
  soup_message_body_append(body, SOUP_MEMORY_STATIC, kTail, sizeof kTail - 1);
  soup_message_body_complete(body);
}
std::string error_reply(const std::string& text) {
  return util::dump_compact(util::Json{{"ok", false}, {"error", text}});
}

std::string request_body(SoupServerMessage* msg) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize n = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  // For an empty body g_bytes_get_data may return null, which std::string must not be given as a
  // text.
  std::string out(data ? data : "", n);
  g_bytes_unref(bytes);
  return out;
}

bool Bridge::header_token_ok(SoupServerMessage* msg) const {
  const char* t = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "X-Corvane-Token");
  return t && shell::same_secret(t, token_);
}

bool Bridge::page_token_ok(SoupServerMessage* msg) const {
  // A token in the query decides alone: a wrong one is refused even when the cookie is right. The
  // cookie serves the page's later requests, whose URLs carry no token.
  if (auto q = shell::query_param(msg, "token")) return shell::same_secret(*q, token_);
  const char* cookies = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Cookie");
  if (!cookies) return false;
  GHashTable* jar = soup_header_parse_semi_param_list(cookies);
  // v points into jar, so the comparison has to come before the list is freed.
  auto* v = static_cast<const char*>(g_hash_table_lookup(jar, cookie_name().c_str()));
  bool ok = v && shell::same_secret(v, token_);
  soup_header_free_param_list(jar);
  return ok;
}

// What counts as proof depends on the path. Commands and the /test/ calls take the header only, so
// a cookie the browser attaches by itself is never enough to run one. /asset takes the query only,
// and all other paths take the query or the cookie.
bool Bridge::admitted(SoupServerMessage* msg, std::string_view path) const {
  if (!shell::host_ok(msg, port_)) return false;
  if (path.starts_with("/invoke/") || path == "/test/drop" || path == "/test/pick-folder")
    return header_token_ok(msg);
  if (path == "/asset") {
    auto q = shell::query_param(msg, "token");
    return q && shell::same_secret(*q, token_);
  }
  return page_token_ok(msg);  // the event stream and the page's files
}

// Every request reaching here passed admitted() (see shell::guard_requests).
void Bridge::handle(SoupServerMessage* msg, const char* path_c) {
  std::string path = path_c ? path_c : "/";
  const char* method = soup_server_message_get_method(msg);

  if (path.starts_with("/invoke/")) {
    // libsoup interns method names, so comparing the pointers is enough here and below.
    if (method != SOUP_METHOD_POST) return shell::reply_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "POST only");
    // Returns null for a malformed escape such as "%zz"; the name is then empty and is still
    // judged by route_of.
    char* name = g_uri_unescape_string(path.c_str() + std::strlen("/invoke/"), nullptr);
    std::string n = name ? name : "";
    g_free(name);
    return invoke(msg, n);
  }
  if (path == "/test/drop" || path == "/test/pick-folder") {
    if (method != SOUP_METHOD_POST) return shell::reply_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "POST only");
    auto body = util::parse_json(request_body(msg));
    if (!body) return shell::reply_text(msg, SOUP_STATUS_BAD_REQUEST, "body is not JSON");
    if (path == "/test/pick-folder") {
      // {"path": "/tmp/a"} and the bare text "/tmp/a" store the same answer. An object without
      // "path" stores null, as a bare null does.
      util::Json answer = body->is_object() ? body->value("path", util::Json(nullptr)) : *body;
      if (!answer.is_null() && !answer.is_string())
        return shell::reply_text(msg, SOUP_STATUS_BAD_REQUEST, "path must be a text or null");
      picked_folder_ = answer;
      return reply_json(msg, "{\"ok\":true}");
    }
    auto drop = shell::drop_from_json(*body);
    if (!drop) return shell::reply_text(msg, SOUP_STATUS_BAD_REQUEST, drop.error());
    for (const auto& [event, payload] : shell::drop_events(*drop)) backend_.env().events.emit(event, payload);
    return reply_json(msg, "{\"ok\":true}");
  }
  if (path == "/events") return open_events(msg);
  if (path == "/list") return shell::serve_list(msg, backend_, nullptr);
  if (path == "/asset") {
    // A missing path parameter becomes an empty path for the scope to judge. The null origin means
    // no Access-Control-Allow-Origin header is sent.
    return shell::serve_asset(msg, backend_.scope(), shell::query_param(msg, "path").value_or(""), nullptr);
  }
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD)
    return shell::reply_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "method not allowed");
  // admitted() has already compared a query token with token_, so its presence alone is enough
  // here to hand out the cookie.
  bool with_query_token = shell::query_param(msg, "token").has_value();
  serve_file(msg, path.c_str(), with_query_token);
}

void Bridge::serve_file(SoupServerMessage* msg, const char* path, bool set_cookie) {
  auto file = files_.get(path);
  if (!file) return shell::reply_text(msg, SOUP_STATUS_NOT_FOUND, "not found");
  SoupMessageHeaders* rh = soup_server_message_get_response_headers(msg);
  // HttpOnly keeps the cookie from page scripts, so they can't copy it into the header that
  // /invoke/ asks for.
  if (set_cookie)
    soup_message_headers_append(rh, "Set-Cookie",
                                (cookie_name() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict").c_str());
  soup_message_headers_replace(rh, "Content-Security-Policy", kPageCsp);
  soup_message_headers_replace(rh, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(rh, "Cache-Control", "no-cache");
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(msg, file->content_type.c_str(), SOUP_MEMORY_COPY, file->bytes.data(),
                                   file->bytes.size());
}

void Bridge::invoke(SoupServerMessage* msg, const std::string& name) {
  std::string body = request_body(msg);
  switch (shell::route_of(name)) {
    case shell::Route::Refused:
      return reply_json(msg, error_reply(shell::permission_error(name)));
    case shell::Route::Builtin: {
      // An empty, malformed or non-object body becomes an empty object, so builtin can look up
      // members without checking the kind first.
      auto args = util::parse_json(body.empty() ? "{}" : body);
      return builtin(msg, name, args && args->is_object() ? *args : util::Json::object());
    }
    case shell::Route::Command:
      break;
  }
  // Without the pause libsoup would send the reply as soon as this handler returns, before the
  // command has run. The extra reference keeps msg alive until done runs, even if the client has
  // gone by then.
  soup_server_message_pause(msg);
  g_object_ref(msg);
  backend_.submit(name, body, [msg](Result<std::string>&& r) {
    if (r)
      reply_ok_value(msg, std::move(*r));
    else
      reply_json(msg, error_reply(r.error()));
    // Status and body must be complete before this, since it lets libsoup go on writing. The
    // reference is given up last.
    soup_server_message_unpause(msg);
    g_object_unref(msg);
  });
}

void Bridge::builtin(SoupServerMessage* msg, const std::string& name, const util::Json& args) {
  if (name == "plugin:dialog|open") return reply_json(msg, ok_reply(util::dump_compact(picked_folder_)));
  if (name == "plugin:event|listen" || name == "plugin:event|unlisten" || name == "plugin:drag|start_drag" ||
      name == "plugin:window|toggle_maximize")
    return reply_json(msg, ok_reply("null"));
  if (name == "plugin:event|emit") {
    // contains comes first because reading a missing member of a const object is not allowed.
    if (!args.contains("event") || !args["event"].is_string())
      return reply_json(msg, error_reply("plugin:event|emit needs an event name"));
    backend_.env().events.emit(args["event"].get<std::string>(), args.value("payload", util::Json(nullptr)));
    return reply_json(msg, ok_reply("null"));
  }
  reply_json(msg, error_reply(shell::builtin_unavailable(name)));
}

void Bridge::open_events(SoupServerMessage* msg) {
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  SoupMessageHeaders* rh = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(rh, "text/event-stream", nullptr);
  soup_message_headers_replace(rh, "Cache-Control", "no-store");
  soup_message_headers_set_encoding(rh, SOUP_ENCODING_CHUNKED);
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  // Chunks already sent are dropped; otherwise a stream that stays open would keep every event in
  // memory.
  soup_message_body_set_accumulate(body, FALSE);
  // A line starting with a colon is a comment in an event stream: the client gets its first bytes
  // at once, but no event.
  static constexpr char kHello[] = ": connected\n\n";
  soup_message_body_append(body, SOUP_MEMORY_STATIC, kHello, sizeof kHello - 1);
  streams_.insert(msg);
  g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer self) {
                     static_cast<Bridge*>(self)->streams_.erase(m);
                   }),
                   this);
}

void Bridge::push_event(const std::string& event, const std::string& payload_json) {
  // The blank line ends the event, as in data: {"event":"x","payload":null}. payload_json goes in
  // unquoted and must be on one line, since a raw line break would cut the data field short.
  std::string line = "data: {\"event\":" + util::dump_compact(util::Json(event)) + ",\"payload\":" + payload_json +
                     "}\n\n";
  for (SoupServerMessage* m : streams_) {
    soup_message_body_append(soup_server_message_get_response_body(m), SOUP_MEMORY_COPY, line.data(), line.size());
    // libsoup pauses a chunked reply that has run out of chunks, so each append needs this to get
    // it moving again.
    soup_server_message_unpause(m);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  unsigned want_port = 0;
  std::vector<std::string> cli_args;
  // The program name stays in cli_args, while --port and its value are taken out: "bridge --port
  // 8080 x" leaves "bridge" and "x". A --port with nothing after it is passed on, and a value that
  // is no number gives 0, like no option at all.
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      want_port = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      continue;
    }
    cli_args.emplace_back(argv[i]);
  }

  auto conn = db::open();
  if (!conn) {
    std::fprintf(stderr, "failed to open local sqlite: %s\n", conn.error().c_str());
    return 101;
  }
  state::AppState state(std::move(*conn));

  unsigned port = 0;
  std::string error;
  // Listening comes before the Bridge is built, because the Host check and the cookie name need
  // the port really bound. Requests wait until the main loop runs, when the handlers are in place.
  SoupServer* server = shell::listen_loopback(want_port, &port, &error);
  if (!server) {
    std::fprintf(stderr, "corvane-bridge: cannot listen on 127.0.0.1: %s\n", error.c_str());
    return 1;
  }

  // The sink needs the bridge, the bridge needs the backend and the backend needs the sink. This
  // pointer breaks the circle: events that arrive before it is set are dropped.
  Bridge* bridge = nullptr;
  shell::MainLoopSink sink([&bridge](const std::string& event, const std::string& payload) {
    if (bridge) bridge->push_event(event, payload);
  });
  shell::Backend backend(state, sink, cli_args, start);
  Bridge b(backend, shell::WebFiles(shell::product_web_files()), shell::random_token(), port);
  bridge = &b;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int exit_code = 0;
  backend.on_exit([&](int code) {
    exit_code = code;
    // Let the reply that asked for the exit reach the client first.
    g_timeout_add(200, [](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop);
  });
  // This check runs on the headers alone, and a request it refuses gets its status there and never
  // reaches handle.
  shell::guard_requests(server, shell::kMaxInvokeBody, [&b](SoupServerMessage* msg, std::string_view path) {
    return b.admitted(msg, path);
  });
  soup_server_add_handler(
      server, nullptr,
      [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
        static_cast<Bridge*>(self)->handle(msg, path);
      },
      &b, nullptr);
  // GLib runs this callback from the main loop, not inside the signal handler, so quitting the
  // loop here is allowed. exit_code stays as it was.
  g_unix_signal_add(SIGTERM, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_unix_signal_add(SIGINT, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);

  backend.start();
  std::printf("CORVANE_BRIDGE http://127.0.0.1:%u %s\n", port, b.token().c_str());
  // Standard output to a pipe is buffered in full, so without the flush a waiting test would not
  // see the address while the loop runs.
  std::fflush(stdout);
  g_main_loop_run(loop);
  std::fflush(stdout);
  // A command still running uses state and backend, so neither may be destroyed. _Exit skips
  // destructors and stdio buffers, which is why the output is flushed just before.
  if (!backend.stop_if_idle()) std::_Exit(exit_code);
  // The server goes first, while b and backend still exist, because its handlers hold pointers to
  // b.
  soup_server_disconnect(server);
  g_object_unref(server);
  return exit_code;
}
