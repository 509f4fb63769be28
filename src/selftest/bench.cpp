// The search benchmark: eight search shapes timed on one large library, plus
// the first scan, two rescans, the duplicate finder and a cleanup plan, and
// the colour-family histogram of its images.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "cleanup/plan.hpp"
#include "commands/libraries.hpp"
#include "db/db.hpp"
#include "db/locations.hpp"
#include "folders/folders.hpp"
#include "query/duplicates.hpp"
#include "query/rules.hpp"
#include "query/search.hpp"
#include "scan/scan.hpp"
#include "selftest/selftest.hpp"
#include "selftest/steps.hpp"
#include "util/numbers.hpp"
#include "util/texts.hpp"

namespace selftest {

namespace {

using detail::exec;
using detail::finite_or_null;
using detail::member;
using detail::prepare;

// Timed searches per case. time_case runs one more before them, so a case costs 31 searches.
constexpr int kRuns = 30;
// A library with exactly 2000 scanned files passes. The check can only come after the scan, so a
// folder that is too small has already been added and scanned when the error is returned.
constexpr int64_t kMinFiles = 2000;

// The query, kinds and tag_ids go to search_assets unchanged and are repeated in the report beside
// the label.
struct Case {
  const char* label;
  const char* query;
  std::vector<std::string> kinds;
  std::vector<std::string> tag_ids;
};

// The tag ids must be the ones attach_bench_tags inserts. The third case searches for a tag's name
// instead, so it depends on the name text used there as well.
const Case kCases[] = {
    {"文件名关键词：海报（仅图片）", "海报", {"image"}, {}},
    {"文件名+类型+标签：设计 + image + 基准精选", "设计", {"image"}, {"bench_pick"}},
    {"标签关键词：基准精选（仅文档）", "基准精选", {"doc"}, {}},
    {"类型+标签：image/video + 基准视觉", "", {"image", "video"}, {"bench_visual"}},
    {"仅类型：doc", "", {"doc"}, {}},
    {"纯关键词：会议", "会议", {}, {}},
    {"无结果：绝对不存在的关键词XYZ", "绝对不存在的关键词XYZ", {}, {}},
    {"全部素材（空条件）", "", {}, {}},
};

// The number of runs is written out in this text, so a change to kRuns has to be made here too.
constexpr const char* kNote =
    "耗时由后端 query::search_assets 内 Instant 实测，含 SQLite 过滤/排序/标签挂载，不含 IPC 序列化与前端渲染；runs=30 每例";
constexpr const char* kCleanupNote =
    "只读预检（不移动任何文件）：重新检测重复组 + 逐文件 SHA-256 复核 + 空间/目录可写检查";

using Clock = std::chrono::steady_clock;

// Divides nanoseconds as a double, so fractions of a millisecond survive: 1,500,000 ns gives 1.5.
double ms_between(Clock::time_point a, Clock::time_point b) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
  return util::round2(static_cast<double>(ns) / 1e6);
}

// Starts from an explicit array so that an empty list is reported as [] and not as null.
util::Json strings(const std::vector<std::string>& v) {
  util::Json out = util::Json::array();
  for (const auto& s : v) out.push_back(s);
  return out;
}

// Chooses assets by their position in the list, so the same list gets the same tags on each run.
// With seven images, positions 0, 2, 4 and 6 get bench_pick and 0, 3 and 6 get bench_visual. The
// counters are added to, so the caller starts them at 0; they count chosen assets, including those
// whose link already existed and was ignored.
Status attach_bench_tags(db::Conn& c, const std::vector<models::Asset>& assets, int64_t& picked, int64_t& visual) {
  const int64_t now = db::now_ms();
  ST_TRY(exec(c, "INSERT OR IGNORE INTO tag(id, name, color, created_at) VALUES('bench_pick', '基准精选', '#c8f542', ?1)",
              now));
  ST_TRY(exec(c, "INSERT OR IGNORE INTO tag(id, name, color, created_at) VALUES('bench_visual', '基准视觉', '#4f6ef7', ?1)",
              now));
  // One transaction for all links; otherwise SQLite would commit each insert on its own, which is
  // slow for thousands of rows.
  ST_LET(txn, db::Txn::begin(c));
  ST_LET(pick, c.prepare("INSERT OR IGNORE INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, 'bench_pick', ?2)"));
  ST_LET(vis, c.prepare("INSERT OR IGNORE INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, 'bench_visual', ?2)"));
  for (size_t i = 0; i < assets.size(); ++i) {
    const auto& a = assets[i];
    if (i % 2 == 0) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      ST_TRY(pick.reset());
      pick.bind(1, a.id).bind(2, now);
      ST_TRY(pick.run());
      ++picked;
    }
    // The index runs over the whole list, not over the matching kinds: an image at position 4 gets
    // no tag even if it is the first image.
    if ((a.kind == "image" || a.kind == "video" || a.kind == "pdf") && i % 3 == 0) {
      ST_TRY(vis.reset());
      vis.bind(1, a.id).bind(2, now);
      ST_TRY(vis.run());
      ++visual;
    }
  }
  ST_TRY(txn.commit());
  return {};
}

Result<util::Json> time_case(db::Conn& c, int64_t lib, const Case& k) {
  // The same order for each case, so the timings differ by filter and not by sorting field.
  const util::Json sort = {{"dir", "desc"}, {"field", "mtime"}};
  // The first search is kept out of the statistics and reported as first_ms, because caches may
  // still be cold. It also supplies the result count.
  ST_LET(first, query::search_assets(c, lib, k.query, k.kinds, k.tag_ids, sort));
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    ST_LET(timed, query::search_assets(c, lib, k.query, k.kinds, k.tag_ids, sort));
    // Takes the time the search measured itself, so handling the result in this loop is not
    // counted.
    times.push_back(timed.elapsed_ms);
  }
  RunStats s = run_stats(times);
  return util::Json{{"avg_ms", finite_or_null(s.avg_ms)},
                    {"case", k.label},
                    {"first_ms", finite_or_null(first.elapsed_ms)},
                    {"kinds", strings(k.kinds)},
                    {"max_ms", finite_or_null(s.max_ms)},
                    {"median_ms", finite_or_null(s.median_ms)},
                    {"min_ms", finite_or_null(s.min_ms)},
                    {"p95_ms", finite_or_null(s.p95_ms)},
                    {"query", k.query},
                    {"results", first.total},
                    {"runs", kRuns},
                    {"tag_ids", strings(k.tag_ids)}};
}

}  // namespace

// Takes the vector by value because it sorts it; the caller's order stays as it was. An empty
// input returns the default RunStats, which also keeps front() and the division by n from running
// on nothing.
RunStats run_stats(std::vector<double> t) {
  RunStats s;
  if (t.empty()) return s;
  std::sort(t.begin(), t.end());
  const size_t n = t.size();
  s.min_ms = t.front();
  s.max_ms = t.back();
  // For an even count this is the upper of the two middle values, not their mean: with 30 runs it
  // is t[15], the 16th smallest.
  s.median_ms = t[n / 2];
  // Nearest-rank percentile. With 30 runs, ceil(28.5) - 1 = 28, the second largest time; with one
  // run, ceil(0.95) - 1 = 0.
  auto k = static_cast<int64_t>(std::ceil(static_cast<double>(n) * 0.95)) - 1;
  k = std::clamp<int64_t>(k, 0, static_cast<int64_t>(n) - 1);
  s.p95_ms = t[static_cast<size_t>(k)];
  double sum = 0;
  for (double v : t) sum += v;
  s.avg_ms = util::round2(sum / static_cast<double>(n));
  return s;
}

// The order matters: the scan fills the rows, the tags are attached to them, and only then can the
// tag cases find anything. Nothing is removed on the way out, so the library and its tags stay in
// the database.
Result<std::string> run_search_bench(const std::string& folder) {
  using detail::ignore_progress;
  using detail::to_json_value;
  const auto start = Clock::now();
  ST_LET(conn, db::open());
  db::Conn& c = conn;
  ST_LET(library, commands::add_library_inner(c, folder));
  ST_LET(scanned, scan::scan_library(c, library.id, ignore_progress));
  // The clock started before the database was opened, so this covers opening it and adding the
  // library as well as the scan.
  const double scan_ms = ms_between(start, Clock::now());
  if (scanned.total < kMinFiles)
    return fail(folders::fill(texts::kBenchTooSmall, {std::to_string(scanned.total)}));
  ST_LET(assets, query::query_assets(c, library.id, std::nullopt));
  int64_t picked = 0, visual = 0;
  ST_TRY(attach_bench_tags(c, assets, picked, visual));

  util::Json queries = util::Json::array();
  double worst_avg = 0, worst_median = 0, worst_p95 = 0;
  for (const auto& k : kCases) {
    ST_LET(one, time_case(c, library.id, k));
    // Keeps the largest value over the cases. A figure that time_case reported as null is passed
    // over, since reading it as a double would throw.
    auto worst = [&](double& w, const char* key) {
      if (one[key].is_number()) w = std::max(w, one[key].get<double>());
    };
    worst(worst_avg, "avg_ms");
    worst(worst_median, "median_ms");
    worst(worst_p95, "p95_ms");
    queries.push_back(std::move(one));
  }

  // Both rescans are timed from outside and kept apart, so the second can be compared with the
  // first over the same stored rows.
  auto t0 = Clock::now();
  ST_LET(rescan, scan::scan_library(c, library.id, ignore_progress));
  auto t1 = Clock::now();
  ST_LET(rescan2, scan::scan_library(c, library.id, ignore_progress));
  auto t2 = Clock::now();

  util::Json families = util::Json::array();
  {
    // COALESCE gives images without a colour family the text 'null', so they are counted as a
    // group of their own instead of being dropped by the check for a missing value below.
    ST_LET(st, prepare(c,
                       "SELECT COALESCE(color_family,'null'), COUNT(*) FROM asset WHERE library_id = ?1 AND kind = "
                       "'image' AND missing = 0 GROUP BY color_family ORDER BY COUNT(*) DESC",
                       library.id));
    while (true) {
      ST_LET(row, st.step());
      if (!row) break;
      auto family = st.get_text(0);
      auto count = st.get_int(1);
      if (family && count) families.push_back({{"count", *count}, {"family", *family}});
    }
  }

  auto d0 = Clock::now();
  ST_LET(dups, query::find_duplicates(c, library.id));
  auto d1 = Clock::now();
  // Only the plan is made and none of it is carried out. Its time runs from d1, where the
  // duplicate search ended.
  ST_LET(plan, cleanup::plan(c, library.id, "keep_shortest", std::nullopt));
  auto p1 = Clock::now();

  // The total runs to p1, so building and serialising this report is not part of it.
  util::Json report = {
      {"asset_count", scanned.total},
      {"cleanup_preview",
       {{"elapsed_ms", finite_or_null(ms_between(d1, p1))},
        {"freed_bytes", member(plan, "freed_bytes")},
        {"note", kCleanupNote},
        {"policy", member(plan, "policy")},
        {"precheck_ok", member(member(plan, "precheck"), "ok")},
        {"remove_count", member(plan, "remove_count")},
        {"selected_groups", member(plan, "selected_groups")}}},
      {"color_families", families},
      {"dataset", folder},
      {"db_path", detail::path_text(db::db_path())},
      {"duplicates",
       {{"candidate_files", dups.candidate_files},
        {"duplicate_files", dups.duplicate_files},
        {"elapsed_ms", finite_or_null(dups.elapsed_ms)},
        {"group_count", dups.group_count},
        {"total_measure_ms", finite_or_null(ms_between(d0, d1))},
        {"total_wasted", dups.total_wasted}}},
      {"note", kNote},
      {"queries", queries},
      {"rescan", to_json_value(rescan)},
      {"rescan2", to_json_value(rescan2)},
      {"rescan2_ms", finite_or_null(ms_between(t1, t2))},
      {"rescan_ms", finite_or_null(ms_between(t0, t1))},
      {"runs_per_case", kRuns},
      {"scan", to_json_value(scanned)},
      {"scan_ms", finite_or_null(scan_ms)},
      {"search_summary",
       {{"cases", static_cast<int64_t>(std::size(kCases))},
        {"runs_per_case", kRuns},
        {"worst_avg_ms", worst_avg},
        {"worst_median_ms", worst_median},
        {"worst_p95_ms", worst_p95}}},
      {"tags",
       util::Json::array({{{"attached", picked}, {"id", "bench_pick"}, {"name", "基准精选"}},
                          {{"attached", visual}, {"id", "bench_visual"}, {"name", "基准视觉"}}})},
      {"total_ms", finite_or_null(ms_between(start, p1))}};
  // An exception while serialising becomes an ordinary error result and does not leave the
  // function.
  try {
    return util::dump_pretty(report);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace selftest
