/*
 * Appends client errors as JSON lines, describes the folders in use, and builds the performance
 * report from the diagnostics logs, the database and the safe trash's batch list. Reading is
 * lenient: a missing file, a line that does not parse, a member of the wrong type or a failed
 * count turns into an empty list, a null or a zero, and the report is still returned.
 * perf_report_inner takes scans and searches from one log and leaves the start-up log and the
 * benchmark file to two helpers. It works on the connection it is given and takes no lock itself.
 */
#include "commands/reports.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "app-config/identity.hpp"
#include "app-config/platform.hpp"
#include "cleanup/manifest.hpp"
#include "db/db.hpp"
#include "util/numbers.hpp"
#include "util/utf8.hpp"

namespace commands {

namespace fs = std::filesystem;

void log_client_error(const std::string& message, const std::string& stack) {
  util::Json line = {{"message", message}, {"stack", stack}, {"ts", db::now_ms()}};
  db::append_log(db::diagnostics_dir() / "client-errors.log", util::dump_compact(line));
}

namespace {

std::string text_of(const fs::path& p) { return util::lossy_utf8(p.native()); }

std::string exe_path() {
  char buf[4096];
  // readlink writes no terminating zero, so the text is built from the returned length. A failure
  // gives an empty string.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? util::lossy_utf8(std::string_view(buf, static_cast<std::size_t>(n))) : std::string();
}

// The data directory relative to the portable root, by whole components.
std::string relative_to(const fs::path& dir, const fs::path& root) {
  auto r = root.begin();
  auto d = dir.begin();
  for (; r != root.end(); ++r, ++d) {
    if (r->empty()) continue;
    if (d == dir.end() || *r != *d) return "";
  }
  // Joins what is left of dir once the root's components are used up: root /opt/app and dir
  // /opt/app/data/x give "data/x". When dir is the root itself nothing is left and the result is
  // empty.
  std::string rest;
  for (; d != dir.end(); ++d) {
    if (d->empty()) continue;
    if (!rest.empty()) rest.push_back('/');
    rest += util::lossy_utf8(d->native());
  }
  return rest;
}

}  // namespace

util::Json portable_info_value() {
  auto root = db::portable_root();
  const fs::path data = db::data_dir();
  // data_relative is empty both without a portable root and when the data directory lies outside
  // it; app_root and portable tell the two cases apart.
  return {{"app_root", root ? util::Json(text_of(*root)) : util::Json(nullptr)},
          {"data_dir", text_of(data)},
          {"data_relative", root ? relative_to(data, *root) : std::string()},
          {"db_path", text_of(db::db_path())},
          {"exe", exe_path()},
          {"platform", app_config::kPlatform},
          {"portable", root.has_value()},
          {"trash_dir", text_of(db::trash_dir())},
          {"version", app_config::kVersion}};
}

std::vector<util::Json> read_jsonl(const fs::path& path) {
  std::vector<util::Json> out;
  std::ifstream f(path, std::ios::binary);
  if (!f) return out;
  std::stringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return out;
  std::string text = ss.str();
  // The check covers the whole text at once, so a single bad byte anywhere empties the result,
  // while a line that merely fails to parse is dropped alone.
  if (!util::is_valid_utf8(text)) return out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its line feed. end is then the text's size, and start = end + 1
    // passes it and ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = util::trim(std::string_view(text).substr(start, end - start));
    if (!line.empty()) {
      if (auto v = util::parse_json(line)) out.push_back(std::move(*v));
    }
    start = end + 1;
  }
  return out;
}

namespace {

// Integers and floating-point numbers both count and come back as double; a null, such as the
// elapsed_ms of a non-finite timing, gives nothing.
std::optional<double> number_member(const util::Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

bool kind_is(const util::Json& obj, const char* kind) {
  if (!obj.is_object()) return false;
  auto it = obj.find("kind");
  return it != obj.end() && it->is_string() && it->get<std::string>() == kind;
}

// Nearest rank: the sample at ceil(n * p) - 1, held within the list.
double nearest_rank(const std::vector<double>& sorted, double p) {
  // With 10 samples and p = 0.95, ceil(9.5) - 1 = 9 picks the largest; with p = 0.5 the index is
  // 4. The list must be sorted and not empty, since size() - 1 would wrap on an empty one.
  double rank = std::ceil(static_cast<double>(sorted.size()) * p) - 1;
  std::size_t idx = rank < 0 ? 0 : static_cast<std::size_t>(rank);
  return sorted[std::min(idx, sorted.size() - 1)];
}

template <class T>
std::vector<T> last_n(std::vector<T> v, std::size_t n) {
  // Erases from the front, so the entries kept are the latest in file order. A list of n or fewer
  // is returned whole.
  if (v.size() > n) v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(n));
  return v;
}

// Meant for a statement that yields one integer. A failure to prepare, step or read it counts as
// 0, so one bad count does not stop the report.
int64_t count_of(db::Conn& c, const char* sql) {
  auto st = c.prepare(sql);
  if (!st) return 0;
  auto row = st->step();
  if (!row || !*row) return 0;
  auto v = st->get_int(0);
  return v ? *v : 0;
}

int64_t size_or_zero(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

util::Json copied(const util::Json& bench, const char* key) {
  if (!bench.is_object()) return nullptr;
  auto it = bench.find(key);
  return it == bench.end() ? util::Json(nullptr) : *it;
}

// A missing inner object arrives as null, and copied() turns any non-object into null again, so no
// separate check is needed.
util::Json nested_elapsed(const util::Json& bench, const char* key) {
  util::Json inner = copied(bench, key);
  return copied(inner, "elapsed_ms");
}

util::Json bench_summary() {
  std::ifstream f(db::diagnostics_dir() / "bench.json", std::ios::binary);
  if (!f) return nullptr;
  std::stringstream ss;
  ss << f.rdbuf();
  auto bench = util::parse_json(ss.str());
  if (!bench) return nullptr;
  // Both maxima start at 0, so a benchmark without queries reports 0 here, unlike the copied
  // members, which become null.
  double worst_p95 = 0, worst_avg = 0;
  util::Json queries = copied(*bench, "queries");
  if (queries.is_array()) {
    for (const auto& q : queries) {
      if (auto v = number_member(q, "p95_ms")) worst_p95 = std::max(worst_p95, *v);
      if (auto v = number_member(q, "avg_ms")) worst_avg = std::max(worst_avg, *v);
    }
  }
  return {{"asset_count", copied(*bench, "asset_count")},
          {"cleanup_preview_ms", nested_elapsed(*bench, "cleanup_preview")},
          {"dataset", copied(*bench, "dataset")},
          {"dup_ms", nested_elapsed(*bench, "duplicates")},
          {"rescan2_ms", copied(*bench, "rescan2_ms")},
          {"rescan_ms", copied(*bench, "rescan_ms")},
          {"scan_ms", copied(*bench, "scan_ms")},
          {"worst_avg_ms", util::round2(worst_avg)},
          {"worst_p95_ms", util::round2(worst_p95)}};
}

util::Json startup_part() {
  std::vector<double> times;
  for (const auto& line : read_jsonl(db::diagnostics_dir() / "startup.jsonl"))
    if (auto v = number_member(line, "startup_ms")) times.push_back(*v);
  // Counted before the cut to ten, so samples covers every usable line in the log while the median
  // and recent_ms cover the last ten at most.
  const std::size_t samples = times.size();
  std::vector<double> recent = last_n(times, 10);
  util::Json median = nullptr;
  if (!recent.empty()) {
    // Sorts a copy because recent is also reported and must stay in file order. For an even count
    // the upper of the two middle values is taken: index 5 of 10.
    std::vector<double> sorted = recent;
    std::stable_sort(sorted.begin(), sorted.end());
    median = util::round2(sorted[sorted.size() / 2]);
  }
  return {{"median_ms", median}, {"recent_ms", recent}, {"samples", samples}};
}

}  // namespace

util::Json perf_report_inner(db::Conn& c) {
  const auto perf = read_jsonl(db::diagnostics_dir() / "perf.jsonl");
  std::vector<util::Json> scans;
  std::vector<double> searches;
  for (const auto& line : perf) {
    if (kind_is(line, "scan")) scans.push_back(line);
    if (kind_is(line, "search"))
      if (auto v = number_member(line, "elapsed_ms")) searches.push_back(*v);
  }
  scans = last_n(std::move(scans), 10);
  // Cut before the statistics are worked out, so the samples member below is at most 200 and all
  // four figures describe the same window.
  searches = last_n(std::move(searches), 200);

  // The figures stay null when there is no search to measure, which keeps "no data" distinct from
  // a time of 0.
  util::Json search = {{"avg_ms", nullptr}, {"max_ms", nullptr}, {"p50_ms", nullptr}, {"p95_ms", nullptr},
                       {"samples", searches.size()}};
  if (!searches.empty()) {
    std::vector<double> sorted = searches;
    std::stable_sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted) sum += v;
    search["avg_ms"] = util::round2(sum / static_cast<double>(sorted.size()));
    search["p50_ms"] = util::round2(nearest_rank(sorted, 0.5));
    search["p95_ms"] = util::round2(nearest_rank(sorted, 0.95));
    search["max_ms"] = util::round2(sorted.back());
  }

  int64_t batches = 0, trash_bytes = 0;
  util::Json listing = cleanup::list_batches();
  if (listing.is_object() && listing.contains("batches") && listing["batches"].is_array()) {
    for (const auto& b : listing["batches"]) {
      // Every entry counts as a batch, even one whose total_bytes is absent or unusable and so
      // adds nothing to the sum.
      ++batches;
      auto t = b.is_object() ? b.find("total_bytes") : b.end();
      // An unsigned value above INT64_MAX is left out before get<int64_t>() could turn it
      // negative. The sum itself saturates instead of overflowing.
      if (b.is_object() && t != b.end() && t->is_number_integer() &&
          !(t->is_number_unsigned() && t->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)))
        trash_bytes = util::sat_add(trash_bytes, t->get<int64_t>());
    }
  }

  const fs::path dbp = db::db_path();
  // The size includes SQLite's write-ahead log, which can hold committed pages not yet copied into
  // the main file. Without such a file that term is 0.
  util::Json dbpart = {
      {"assets", count_of(c, "SELECT COUNT(*) FROM asset WHERE missing = 0")},
      {"db_path", text_of(dbp)},
      {"db_size_bytes", size_or_zero(dbp) + size_or_zero(fs::path(dbp.native() + "-wal"))},
      {"libraries", count_of(c, "SELECT COUNT(*) FROM library")},
      {"missing", count_of(c, "SELECT COUNT(*) FROM asset WHERE missing = 1")},
      {"smart_folders", count_of(c, "SELECT COUNT(*) FROM smart_folder")},
      {"tags", count_of(c, "SELECT COUNT(*) FROM tag")}};

  return {{"app_version", app_config::kVersion},
          {"bench", bench_summary()},
          {"db", dbpart},
          {"diagnostics_dir", text_of(db::diagnostics_dir())},
          {"generated_at", db::now_ms()},
          {"safe_trash", {{"batches", batches}, {"total_bytes", trash_bytes}}},
          {"scan", scans},
          {"search", search},
          {"startup", startup_part()}};
}

}  // namespace commands
