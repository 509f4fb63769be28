#include "commands/list_stream.hpp"

#include <exception>

#include "query/rules.hpp"

namespace commands {
namespace {

// The first piece goes out after a screenful of rows, so the page can draw
// while the rest is read; later pieces are larger, to keep the calls few.
constexpr std::size_t kFirstPieceRows = 100;
constexpr std::size_t kPieceBytes = 256 * 1024;

std::string error_line(const std::string& text) {
  return util::dump_compact(util::Json{{"error", text}}) + "\n";
}

// The records and the end line; the error text when reading fails (the
// records already sent stay sent).
Result<int64_t> send_records(Env& env, const Args& args, const LineSink& send, bool& gone) {
  auto lib = args.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto lock = env.state.lock();
  if (!lock) return fail(lock.error());
  util::JsonWriter w;
  std::size_t rows = 0;
  auto flush = [&] {
    if (w.str().empty()) return true;
    gone = gone || !send(w.take());
    w = util::JsonWriter();
    return !gone;
  };
  auto n = query::for_each_query_asset((*lock)->conn(), *lib, std::nullopt, [&](const models::AssetFields& a, std::string_view tags) -> Status {
    models::write_json(w, a, tags);
    w.raw("\n");
    ++rows;
    const bool full = rows == kFirstPieceRows || w.str().size() >= kPieceBytes;
    if (full && !flush()) return fail("the list's reader went away");
    return {};
  });
  if (!gone) flush();
  return n;
}

}  // namespace

void stream_asset_list(Env& env, const util::Json& args, const LineSink& send) {
  const Args a("query_assets", args.is_object() ? args : util::Json::object());
  bool gone = false;
  Result<int64_t> n;
  try {
    n = send_records(env, a, send, gone);
  } catch (const std::exception& e) {
    n = fail(std::string("command query_assets failed: ") + e.what());
  } catch (...) {
    n = fail(std::string("command query_assets failed"));
  }
  if (gone) return;
  if (!n) {
    send(error_line(n.error()));
    return;
  }
  send(util::dump_compact(util::Json{{"end", true}, {"total", *n}}) + "\n");
}

}  // namespace commands
