// Scan and back-fill commands of the library index: scan_library (progress
// events, performance line, operation-log row), ensure_video_durations and
// ensure_asset_colors.
#include <chrono>
#include <cmath>

#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "util/numbers.hpp"
#include "scan/backfill.hpp"
#include "scan/scan.hpp"

namespace commands {
namespace {

// Runs one scan from start to reply under a single hold of the database lock. The lock object must
// outlive c, which refers into it. The clock starts before the lock is taken, so the reported time
// includes any wait for it.
Result<std::string> scan_library_command(Env& env, int64_t library_id) {
  const auto started = std::chrono::steady_clock::now();
  auto lock = env.state.lock();
  if (!lock) return fail(lock.error());
  db::Conn& c = (*lock)->conn();

  // Called from inside the scan, so an exception from the event sink is stopped here rather than
  // unwinding through the scan's work.
  auto progress = [&](uint64_t done) {
    try {
      env.events.emit("scan-progress", util::Json{{"done", done}, {"library_id", library_id}});
    } catch (...) {
      // The page does not listen for progress; a failed emit changes nothing.
    }
  };
  auto result = scan::scan_library(c, library_id, progress);
  // A failed scan leaves here, before the operation-log row and the performance line, so both
  // record completed scans only.
  if (!result) return fail(result.error());

  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
  const double ms = elapsed.count();
  db::log_op(c, "library", std::to_string(library_id), "scan", util::Json{{"total", result->total}});

  // Incremental means that nothing was added or updated and at least one file was unchanged: 0, 0
  // and 120 qualify. One updated file makes it full, and so does an empty library, where all three
  // are 0. The missing count plays no part.
  const bool incremental = result->added == 0 && result->updated == 0 && result->unchanged > 0;
  // The performance report picks this line out by its kind and passes it on whole, so a renamed
  // member here changes that report too.
  util::Json line{{"added", result->added},
                  {"elapsed_ms", std::isfinite(ms) ? util::Json(util::round2(ms)) : util::Json()},
                  {"kind", "scan"},
                  {"library_id", library_id},
                  {"missing", result->missing},
                  {"mode", incremental ? "incremental" : "full"},
                  {"total", result->total},
                  {"ts", db::now_ms()},
                  {"unchanged", result->unchanged},
                  {"updated", result->updated}};
  db::append_log(db::diagnostics_dir() / "perf.jsonl", util::dump_compact(line));
  return models::to_json_text(*result);
}

}  // namespace

// Each handler reads libraryId first and returns its error before the database is touched.
// scan_library takes the lock itself, while the two back-fill commands get their connection
// through with_db and reply with the number or value the back-fill returned.
void register_scan_commands(Registry& r) {
  r.add("scan_library", [](Env& env, const Args& args) -> Result<std::string> {
    auto id = args.i64("libraryId");
    if (!id) return fail(id.error());
    return scan_library_command(env, *id);
  });
  r.add("ensure_video_durations", [](Env& env, const Args& args) -> Result<std::string> {
    auto id = args.i64("libraryId");
    if (!id) return fail(id.error());
    return with_db(env, [&](db::Conn& c) -> Result<std::string> {
      auto n = scan::ensure_video_durations(c, *id);
      if (!n) return fail(n.error());
      return json_reply(*n);
    });
  });
  r.add("ensure_asset_colors", [](Env& env, const Args& args) -> Result<std::string> {
    auto id = args.i64("libraryId");
    if (!id) return fail(id.error());
    return with_db(env, [&](db::Conn& c) -> Result<std::string> {
      auto n = scan::ensure_colors(c, *id);
      if (!n) return fail(n.error());
      return json_reply(*n);
    });
  });
}

}  // namespace commands
