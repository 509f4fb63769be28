// How long the page waits for a read while a long write runs: a cold scan
// of a library of photos goes through the shell's command backend (the
// window's own object and threads), and every 20 ms the page's two most
// frequent reads, list_libraries and search_assets, are sent beside it. Their
// latencies (send to reply on the main loop) are reported as p50, p95 and
// max, against the same reads on the idle backend after the scan and the
// 100 ms goal. Run by hand:
//   bench_commands [--photos 2000] [--dir /tmp/corvane-bench-commands]
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/photos.hpp"
#include "bench/common/shell_driver.hpp"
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
  Samples during, idle;
};

}  // namespace

int main(int argc, char** argv) {
  int photos = 2000;
  fs::path dir = "/tmp/corvane-bench-commands";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--photos") photos = std::atoi(argv[i + 1]);
    if (a == "--dir") dir = argv[i + 1];
  }
  if (vips_init(argv[0]) != 0) return 1;
  dir = fs::absolute(dir);
  std::fprintf(stderr, "making %d photos in %s ...\n", photos, (dir / "photos").c_str());
  bench::make_photos(dir / "photos", photos, 2000, 1500);

  bench::ShellDriver driver(dir / "data");
  auto lib = util::Json::parse(driver.call("add_library", util::dump_compact(util::Json{{"path", (dir / "photos").string()}})));
  const int64_t id = lib["id"];
  const std::string lib_args = util::dump_compact(util::Json{{"libraryId", id}});
  std::vector<Probe> probes = {
      {"list_libraries", "{}", {}, {}},
      {"search_assets", util::dump_compact(util::Json{{"libraryId", id}, {"query", "photo"}}), {}, {}},
  };

  const std::string load_before = bench::load_average();
  // Sends each probe every 20 ms (one of each in flight at most) until stop().
  bool scanning = true;
  int idle_rounds = 0;
  std::vector<bool> in_flight(probes.size(), false);
  auto send = [&](std::size_t i) {
    in_flight[i] = true;
    const bool during = scanning;
    const auto sent = Clock::now();
    driver.backend().submit(probes[i].name, probes[i].args, [&, i, during, sent](const Result<std::string>& r) {
      if (!r) {
        std::fprintf(stderr, "%s failed: %s\n", probes[i].name.c_str(), r.error().c_str());
        std::exit(1);
      }
      (during ? probes[i].during : probes[i].idle).ms.push_back(ms_since(sent));
      in_flight[i] = false;
    });
  };

  const auto scan_start = Clock::now();
  double scan_s = 0;
  std::string scan_reply;
  driver.backend().submit("scan_library", lib_args, [&](const Result<std::string>& r) {
    if (!r) {
      std::fprintf(stderr, "scan failed: %s\n", r.error().c_str());
      std::exit(1);
    }
    scan_s = ms_since(scan_start) / 1000;
    scan_reply = *r;
    scanning = false;
  });
  struct Tick {
    std::function<void()> f;
  } tick{[&] {
    if (!scanning) ++idle_rounds;
    for (std::size_t i = 0; i < probes.size(); ++i)
      if (!in_flight[i]) send(i);
  }};
  guint timer = g_timeout_add(20, [](gpointer p) -> gboolean {
    static_cast<Tick*>(p)->f();
    return G_SOURCE_CONTINUE;
  }, &tick);
  bench::spin_until([&] { return !scanning && idle_rounds >= 100; });
  g_source_remove(timer);
  bench::spin_until([&] { return std::none_of(in_flight.begin(), in_flight.end(), [](bool b) { return b; }); });

  util::Json report = {{"photos", photos},
                       {"photo_size", "2000x1500"},
                       {"cold_scan_s", r2(scan_s)},
                       {"scan_total", util::Json::parse(scan_reply)["total"]},
                       {"reader_threads", driver.backend().reader_threads()},
                       {"target_p95_ms", 100},
                       {"loadavg_before", load_before},
                       {"loadavg_after", bench::load_average()}};
  for (const auto& p : probes) {
    const double p95 = p.during.rank(0.95);
    report[p.name] = {{"during_scan", p.during.json()},
                      {"idle", p.idle.json()},
                      {"p95_ratio_to_target", r2(p95 / 100)},
                      {"p95_ratio_to_idle", r2(p95 / p.idle.rank(0.95))}};
  }
  std::printf("%s\n", util::dump_pretty(report).c_str());
  return 0;
}
