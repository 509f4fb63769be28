// How long the page waits for a read while a long write runs, through the
// test bridge (the window's command backend behind loopback HTTP): the data
// directory holds three libraries of synthetic rows (about 410,000 assets
// with the photos) beside a library of photos whose cold scan commits its
// rows while, every 20 ms, the page's two most frequent reads,
// list_libraries and search_assets, are sent beside it (one of each in
// flight). Their latencies (request to last byte) are reported as p50, p95
// and max, against the same reads idle after the scan and their goals
// (list_libraries p95 at most 20 ms, search_assets 100 ms). Run by hand:
//   bench_commands [--photos 2000] [--rows 136000] [--dir /tmp/corvane-bench-commands]
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/photos.hpp"
#include "bench/common/bridge_client.hpp"
#include "bench/common/shell_driver.hpp"
#include "db/db.hpp"
#include "models/classify.hpp"
#include "util/json.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double r2(double v) { return std::round(v * 100) / 100; }

// Latencies of one command, in milliseconds.
struct Samples {
  std::vector<double> ms;
  double rank(double q) const {
    if (ms.empty()) return NAN;
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    return s[std::min(s.size() - 1, static_cast<std::size_t>(std::ceil(q * s.size())) - 1)];
  }
  util::Json json() const {
    return {{"n", ms.size()}, {"p50_ms", r2(rank(0.5))}, {"p95_ms", r2(rank(0.95))}, {"max_ms", r2(rank(1.0))}};
  }
};

struct Probe {
  std::string name;
  std::string args;
  double goal_ms;
  Samples during, idle;
};

// Libraries of synthetic rows (no files behind them), a tenth tagged, as a
// data directory of a designer with several large libraries holds them.
void fill_libraries(db::Conn& c, const fs::path& dir, int libraries, int rows) {
  auto txn = db::Txn::begin(c);
  c.exec("INSERT INTO tag(id, name, created_at) VALUES('t-a', '客户', 1), ('t-b', '精选', 1)");
  auto lib = c.prepare("INSERT INTO library(path, name, added_at) VALUES(?1, ?2, 1)");
  auto ins = c.prepare(
      "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, favorite, missing, created_at) "
      "VALUES(?1, ?2, ?3, ?4, 'jpg', 'image', ?5, ?6, ?6, 0, ?7, ?6)");
  auto tag = c.prepare("INSERT INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, ?2, 1)");
  for (int l = 0; l < libraries; ++l) {
    lib->reset();
    lib->bind(1, (dir / ("archive-" + std::to_string(l))).string()).bind(2, "archive-" + std::to_string(l));
    (void)lib->run();
    const int64_t id = c.last_insert_rowid();
    for (int i = 0; i < rows; ++i) {
      const std::string name = "photo_" + std::to_string(i) + ".jpg";
      const std::string rel = "folder" + std::to_string(i % 200) + "/" + name;
      const std::string asset = models::asset_id(id, rel);
      ins->reset();
      ins->bind(1, asset).bind(2, id).bind(3, rel).bind(4, name).bind(5, int64_t{100000 + i});
      ins->bind(6, int64_t{1'600'000'000'000} + i * 1000).bind(7, i % 50 == 0);
      (void)ins->run();
      if (i % 10 == 0) {
        tag->reset();
        tag->bind(1, asset).bind(2, i % 20 == 0 ? "t-a" : "t-b");
        (void)tag->run();
      }
    }
  }
  (void)txn->commit();
}

}  // namespace

int main(int argc, char** argv) {
  int photos = 2000;
  int rows = 136000;
  fs::path dir = "/tmp/corvane-bench-commands";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--photos") photos = std::atoi(argv[i + 1]);
    if (a == "--rows") rows = std::atoi(argv[i + 1]);
    if (a == "--dir") dir = argv[i + 1];
  }
  if (vips_init(argv[0]) != 0) return 1;
  dir = fs::absolute(dir);
  const fs::path bridge_exe = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "corvane-bridge";
  if (!fs::exists(bridge_exe)) {
    std::fprintf(stderr, "no bridge at %s (build the corvane-bridge target)\n", bridge_exe.c_str());
    return 1;
  }
  std::fprintf(stderr, "making %d photos in %s ...\n", photos, (dir / "photos").c_str());
  bench::make_photos(dir / "photos", photos, 2000, 1500);

  const fs::path data = dir / "data";
  fs::remove_all(data);
  ::setenv("CORVANE_DATA_DIR", data.c_str(), 1);
  {
    auto conn = db::open();
    if (!conn) return std::fprintf(stderr, "%s\n", conn.error().c_str()), 1;
    fill_libraries(*conn, dir, 3, rows);
    conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  const bench::BridgeProcess bridge(bridge_exe);
  auto call = [&](const std::string& name, const std::string& args) {
    return util::Json::parse(bench::BridgeProcess::value_of(bridge.invoke(name, args)));
  };
  const auto lib = call("add_library", util::dump_compact(util::Json{{"path", (dir / "photos").string()}}));
  const int64_t id = lib["id"];
  int64_t in_data_dir = 0;
  for (const auto& l : call("list_libraries", "{}")) in_data_dir += l["asset_count"].get<int64_t>();
  std::vector<Probe> probes = {
      {"list_libraries", "{}", 20, {}, {}},
      {"search_assets", util::dump_compact(util::Json{{"libraryId", id}, {"query", "photo"}}), 100, {}, {}},
  };

  const std::string load_before = bench::load_average();
  std::atomic<bool> scanning{true};
  double scan_s = 0;
  std::string scan_reply;
  std::thread scan([&] {
    const auto start = Clock::now();
    scan_reply = bench::BridgeProcess::value_of(
        bridge.invoke("scan_library", util::dump_compact(util::Json{{"libraryId", id}})));
    scan_s = ms_since(start) / 1000;
    scanning = false;
  });
  // Each probe sends its read every 20 ms (one in flight), during the scan
  // and for 100 rounds after it.
  std::vector<std::thread> senders;
  for (auto& p : probes) {
    senders.emplace_back([&] {
      for (int idle_rounds = 0; idle_rounds < 100;) {
        const auto next = Clock::now() + std::chrono::milliseconds(20);
        const bool during = scanning;
        const auto r = bridge.invoke(p.name, p.args, false);
        if (r.status != 200) std::exit(1);
        (during ? p.during : p.idle).ms.push_back(r.total_ms);
        if (!during) ++idle_rounds;
        std::this_thread::sleep_until(next);
      }
    });
  }
  scan.join();
  for (auto& t : senders) t.join();

  util::Json report = {{"photos", photos},
                       {"photo_size", "2000x1500"},
                       {"assets_in_data_directory", in_data_dir + photos},
                       {"cold_scan_s", r2(scan_s)},
                       {"scan_total", util::Json::parse(scan_reply)["total"]},
                       {"loadavg_before", load_before},
                       {"loadavg_after", bench::load_average()}};
  for (const auto& p : probes) {
    const double p95 = p.during.rank(0.95);
    report[p.name] = {{"during_scan", p.during.json()},
                      {"idle", p.idle.json()},
                      {"target_p95_ms", p.goal_ms},
                      {"p95_ratio_to_target", r2(p95 / p.goal_ms)},
                      {"idle_p95_ratio_to_target", r2(p.idle.rank(0.95) / p.goal_ms)},
                      {"p95_ratio_to_idle", r2(p95 / p.idle.rank(0.95))}};
    std::printf("%-15s during the scan p50 %.2f ms, p95 %.2f ms (goal %.0f ms: %.2fx); idle p95 %.2f ms\n",
                p.name.c_str(), p.during.rank(0.5), p95, p.goal_ms, p95 / p.goal_ms, p.idle.rank(0.95));
  }
  std::printf("%s\n", util::dump_pretty(report).c_str());
  return 0;
}
