#include "shell/list_stream.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "commands/list_stream.hpp"
#include "shell/http_serve.hpp"
#include "shell/main_loop.hpp"

namespace shell {
namespace {

// Pieces read ahead of the socket; beyond this the reader waits, so a slow
// client never makes the whole list pile up in memory.
constexpr std::size_t kMaxQueued = 8;
// Pieces handed to libsoup and not yet written.
constexpr unsigned kMaxHanded = 2;

// Shared by the reader thread and the main loop. msg is touched on the main
// loop only, and never once it has finished.
struct ListStream {
  std::mutex mu;
  std::condition_variable room;
  std::deque<std::string> pieces;
  bool ended = false;  // the reader sent its last piece
  bool gone = false;   // the message finished (sent, or the client left)
  SoupServerMessage* msg = nullptr;
  unsigned handed = 0;     // main loop only
  bool completed = false;  // main loop only
};

GBytes* bytes_taking(std::string&& text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

// Main loop: hands queued pieces to libsoup, and ends the body after the last.
void pump(const std::shared_ptr<ListStream>& s) {
  std::unique_lock<std::mutex> l(s->mu);
  if (s->gone || s->completed) return;
  SoupMessageBody* body = soup_server_message_get_response_body(s->msg);
  bool appended = false;
  while (s->handed < kMaxHanded && !s->pieces.empty()) {
    std::string piece = std::move(s->pieces.front());
    s->pieces.pop_front();
    GBytes* b = bytes_taking(std::move(piece));
    soup_message_body_append_bytes(body, b);
    g_bytes_unref(b);
    ++s->handed;
    appended = true;
  }
  const bool finish = s->ended && s->pieces.empty();
  l.unlock();
  s->room.notify_one();
  if (finish) {
    s->completed = true;
    soup_message_body_complete(body);
  }
  if (appended || finish) soup_server_message_unpause(s->msg);
}

util::Json list_args(SoupServerMessage* msg) {
  util::Json args = util::Json::object();
  if (auto id = query_param(msg, "libraryId")) {
    // The page's argument as JSON when it is JSON (a number), else as a
    // text, so a bad id is refused with query_assets' own argument text.
    auto parsed = util::parse_json(*id);
    args["libraryId"] = parsed ? std::move(*parsed) : util::Json(*id);
  }
  return args;
}

}  // namespace

void serve_list(SoupServerMessage* msg, Backend& backend, const char* allow_origin) {
  if (soup_server_message_get_method(msg) != SOUP_METHOD_GET)
    return reply_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "GET only");
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  SoupMessageHeaders* rh = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(rh, "application/x-ndjson; charset=utf-8", nullptr);
  soup_message_headers_replace(rh, "Cache-Control", "no-store");
  soup_message_headers_replace(rh, "X-Content-Type-Options", "nosniff");
  if (allow_origin) soup_message_headers_replace(rh, "Access-Control-Allow-Origin", allow_origin);
  soup_message_headers_set_encoding(rh, SOUP_ENCODING_CHUNKED);
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);

  auto s = std::make_shared<ListStream>();
  s->msg = msg;
  g_signal_connect_data(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
                          auto& st = *static_cast<std::shared_ptr<ListStream>*>(p);
                          if (st->handed > 0) --st->handed;
                          pump(st);
                        }),
                        new std::shared_ptr<ListStream>(s),
                        [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<ListStream>*>(p); },
                        GConnectFlags(0));
  g_signal_connect_data(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer p) {
                          auto& st = *static_cast<std::shared_ptr<ListStream>*>(p);
                          {
                            std::lock_guard<std::mutex> l(st->mu);
                            st->gone = true;
                            st->pieces.clear();
                          }
                          st->room.notify_all();
                        }),
                        new std::shared_ptr<ListStream>(s),
                        [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<ListStream>*>(p); },
                        GConnectFlags(0));

  backend.submit_read([s, args = list_args(msg)](commands::Env& env) {
    auto send = [&s](std::string&& lines) {
      {
        std::unique_lock<std::mutex> l(s->mu);
        s->room.wait(l, [&] { return s->gone || s->pieces.size() < kMaxQueued; });
        if (s->gone) return false;
        s->pieces.push_back(std::move(lines));
      }
      post_to_main([s] { pump(s); });
      return true;
    };
    commands::stream_asset_list(env, args, send);
    {
      std::lock_guard<std::mutex> l(s->mu);
      s->ended = true;
    }
    post_to_main([s] { pump(s); });
  });
}

}  // namespace shell
