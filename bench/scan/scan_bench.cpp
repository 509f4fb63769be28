// Library scan benchmark. Generates image libraries (JPEG and PNG photos of a
// few megapixels plus files of other kinds) and reports, for each size:
//   - the first (cold) scan on the worker pool against the same scan run
//     with one worker (the serial baseline);
//   - a rescan with nothing changed against a bare walk-and-stat of the same
//     tree (`find -printf`), and against the scan's own walk alone;
//   - the peak resident memory of each run.
// Every measured run is a child process of its own (this program started
// again with --phase), so each peak-memory figure belongs to one run.
//
// Usage: bench_scan [--dir DIR] [--sizes 2000,20000] [--serial-max N] [--repeat N]
// The generated trees stay in DIR (default /tmp/corvane-scan-bench) and are
// reused by later runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <vips/vips8>

#include "commands/libraries.hpp"
#include "db/db.hpp"
#include "scan/pool.hpp"
#include "scan/scan.hpp"
#include "scan/walk.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"
#include "util/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Peak resident memory of this process image (VmHWM); unlike ru_maxrss it
// does not carry the parent's figure over the exec.
long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// ---- library generation ----------------------------------------------------

constexpr int kBaseImages = 48;

// Photo-like content: smooth gradients, a few shapes and mild noise, so the
// JPEGs have realistic sizes (a few hundred KB) and decoding costs what a
// camera picture costs.
vips::VImage photo(int w, int h, int seed) {
  using vips::VImage;
  VImage xy = VImage::xyz(w, h);
  VImage x = xy.extract_band(0), y = xy.extract_band(1);
  VImage r = (x * (200.0 / w) + (seed * 37 % 55)).sin() * 60 + 128;
  VImage g = (y * (300.0 / h) + seed).cos() * 50 + 120;
  VImage b = ((x + y) * (150.0 / (w + h)) + seed * 3).sin() * 70 + 110;
  VImage noise = VImage::gaussnoise(w, h, VImage::option()->set("sigma", 6.0)->set("seed", seed));
  VImage img = VImage::bandjoin({r + noise, g + noise, b + noise}).cast(VIPS_FORMAT_UCHAR);
  return img.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::vector<fs::path> make_base_images(const fs::path& dir) {
  fs::create_directories(dir);
  std::vector<fs::path> out(kBaseImages);
  scan::parallel_for(kBaseImages, 0, [&](std::size_t i) {
    const int s = int(i);
    if (i % 6 == 5) {
      out[i] = dir / ("base" + std::to_string(i) + ".png");  // about 1 MP
      if (!fs::exists(out[i])) photo(1200, 900, s).pngsave(out[i].c_str(), vips::VImage::option()->set("compression", 3));
    } else {
      out[i] = dir / ("base" + std::to_string(i) + ".jpg");  // 2 to 3 MP
      const bool big = i % 2 == 0;
      if (!fs::exists(out[i]))
        photo(big ? 2048 : 1600, big ? 1536 : 1200, s).jpegsave(out[i].c_str(), vips::VImage::option()->set("Q", 85));
    }
  });
  return out;
}

// A tree of `n` files: nine in ten are images, the rest text, code, video and
// archive stand-ins; 50 files per folder, folders two levels deep.
void make_library(const fs::path& root, int n, const std::vector<fs::path>& bases) {
  const fs::path marker = root / ".complete";
  if (fs::exists(marker)) return;
  fs::remove_all(root);
  scan::parallel_for(std::size_t(n), 0, [&](std::size_t i) {
    const fs::path dir = root / ("set" + std::to_string(i / 1000)) / ("roll" + std::to_string(i / 50 % 20));
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string stem = "f" + std::to_string(i);
    if (i % 10 != 9) {
      const fs::path& base = bases[i % bases.size()];
      fs::copy_file(base, dir / (stem + base.extension().string()), fs::copy_options::overwrite_existing, ec);
    } else {
      static const char* kOther[] = {".txt", ".js", ".mp4", ".zip", ".md"};
      std::ofstream(dir / (stem + kOther[i / 10 % 5])) << std::string(1000 + i % 5000, 'x');
    }
  });
  std::ofstream(marker) << n;
}

// ---- the machine's own parallelism -----------------------------------------

// The same pure CPU work (SHA-256 of 64 buffers) on one thread and on
// `workers`: the speed-up this machine offers at the moment of the run, to
// read the scan's speed-up against (other load on a shared host lowers both).
double machine_speedup(unsigned workers) {
  const std::string buf(4u << 20, 'x');
  auto run = [&](unsigned w) {
    auto t0 = Clock::now();
    scan::parallel_for(64, w, [&](std::size_t) { (void)util::sha256_hex(buf); });
    return seconds_since(t0);
  };
  return run(1) / run(workers);
}

// ---- measured runs (child processes) --------------------------------------

int run_phase(const std::string& phase, const fs::path& root, unsigned workers) {
  util::Json out;
  if (phase == "walk") {
    auto t0 = Clock::now();
    auto files = scan::walk_library(root, workers);
    out = {{"seconds", seconds_since(t0)}, {"files", files.size()}};
  } else {
    auto conn = db::open();
    if (!conn) {
      std::cerr << conn.error() << "\n";
      return 1;
    }
    auto lib = commands::add_library_inner(*conn, root.string());
    if (!lib) {
      std::cerr << lib.error() << "\n";
      return 1;
    }
    auto t0 = Clock::now();
    auto r = scan::scan_library(*conn, lib->id, {}, {.workers = workers});
    const double secs = seconds_since(t0);
    if (!r) {
      std::cerr << r.error() << "\n";
      return 1;
    }
    util::Json result;
    models::to_json(result, *r);
    out = {{"seconds", secs}, {"result", result}};
  }
  out["peak_rss_mb"] = double(peak_rss_kb()) / 1024.0;
  std::cout << util::dump_compact(out) << std::endl;
  return 0;
}

struct Run {
  double seconds = 0;
  double rss_mb = 0;
  util::Json result;
};

Run child(const std::string& self, const std::vector<std::string>& args, const fs::path& data_dir) {
  std::vector<std::string> argv{self};
  argv.insert(argv.end(), args.begin(), args.end());
  util::ProcessOptions opts;
  opts.timeout = std::chrono::hours(4);
  opts.extra_env["CORVANE_DATA_DIR"] = data_dir.string();
  auto p = util::run_process(argv, opts);
  if (!p || !p->ok()) {
    std::cerr << "run failed: " << (p ? p->err : p.error()) << "\n";
    std::exit(1);
  }
  auto j = util::parse_json(p->out);
  if (!j) {
    std::cerr << "unreadable child output: " << p->out << "\n";
    std::exit(1);
  }
  return {(*j)["seconds"].get<double>(), (*j)["peak_rss_mb"].get<double>(), j->value("result", util::Json())};
}

double find_walk(const fs::path& root) {
  auto t0 = Clock::now();
  util::ProcessOptions opts;
  opts.timeout = std::chrono::minutes(10);
  auto p = util::run_process({"find", root.string(), "-printf", "%s %T@ %p\n"}, opts);
  const double s = seconds_since(t0);
  if (!p || !p->ok()) {
    std::cerr << "find failed\n";
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  std::vector<std::string> args(argv + 1, argv + argc);
  auto opt = [&](const std::string& name, const std::string& def) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == name) return args[i + 1];
    return def;
  };
  if (!args.empty() && args[0] == "--phase")
    return run_phase(opt("--phase", ""), opt("--root", ""), unsigned(std::stoul(opt("--workers", "0"))));

  const fs::path dir = opt("--dir", "/tmp/corvane-scan-bench");
  const int serial_max = std::stoi(opt("--serial-max", "20000"));
  const int repeat = std::max(1, std::stoi(opt("--repeat", "3")));
  std::vector<int> sizes;
  {
    std::string s = opt("--sizes", "2000,20000");
    for (std::size_t pos = 0; pos < s.size();) {
      std::size_t comma = s.find(',', pos);
      sizes.push_back(std::stoi(s.substr(pos, comma - pos)));
      pos = comma == std::string::npos ? s.size() : comma + 1;
    }
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  const unsigned threads = scan::pool_size(0, 1u << 20);

  std::cerr << "generating base images...\n";
  auto bases = make_base_images(dir / "base");
  util::Json report = {{"hardware_threads", threads}, {"libraries", util::Json::array()}};
  auto reference = [&](util::Json& into) {
    into["machine_speedup_8_threads"] = machine_speedup(8);
    into["machine_speedup_all_threads"] = machine_speedup(threads);
  };
  for (int n : sizes) {
    const fs::path root = dir / ("lib-" + std::to_string(n));
    std::cerr << "library of " << n << " files...\n";
    make_library(root, n, bases);

    const fs::path data_pool = dir / ("data-" + std::to_string(n) + "-pool");
    const fs::path data_serial = dir / ("data-" + std::to_string(n) + "-serial");
    fs::remove_all(data_pool);
    fs::remove_all(data_serial);
    const std::vector<std::string> scan_args{"--phase", "scan", "--root", root.string(), "--workers"};

    std::cerr << "  cold scan on the pool...\n";
    auto with = [&](std::vector<std::string> a, const std::string& w) {
      a.push_back(w);
      return a;
    };
    Run cold = child(self, with(scan_args, "0"), data_pool);
    Run eight;
    if (threads > 8) {
      std::cerr << "  cold scan, eight workers...\n";
      const fs::path data8 = dir / ("data-" + std::to_string(n) + "-eight");
      fs::remove_all(data8);
      eight = child(self, with(scan_args, "8"), data8);
      fs::remove_all(data8);
    }
    Run serial;
    if (n <= serial_max) {
      std::cerr << "  cold scan, one worker...\n";
      serial = child(self, with(scan_args, "1"), data_serial);
    }
    std::cerr << "  rescans and walks...\n";
    double rescan = 1e300, rescan_rss = 0, find_s = 1e300, walk_s = 1e300;
    util::Json rescan_result;
    for (int i = 0; i < repeat; ++i) {
      Run r = child(self, with(scan_args, "0"), data_pool);
      if (r.seconds < rescan) rescan = r.seconds, rescan_rss = r.rss_mb, rescan_result = r.result;
      find_s = std::min(find_s, find_walk(root));
      walk_s = std::min(walk_s, child(self, {"--phase", "walk", "--root", root.string()}, data_pool).seconds);
    }
    util::Json entry = {
        {"files", n},
        {"cold_scan_s", cold.seconds},
        {"cold_scan_peak_rss_mb", cold.rss_mb},
        {"cold_result", cold.result},
        {"rescan_s", rescan},
        {"rescan_peak_rss_mb", rescan_rss},
        {"rescan_result", rescan_result},
        {"find_printf_s", find_s},
        {"walk_only_s", walk_s},
        {"rescan_over_find", rescan / find_s},
    };
    if (threads > 8) entry["cold_scan_8_workers_s"] = eight.seconds;
    if (n <= serial_max) {
      entry["serial_scan_s"] = serial.seconds;
      entry["serial_scan_peak_rss_mb"] = serial.rss_mb;
      entry["speedup_over_serial"] = serial.seconds / cold.seconds;
      if (threads > 8) entry["speedup_8_workers_over_serial"] = serial.seconds / eight.seconds;
    }
    reference(entry);
    report["libraries"].push_back(entry);

    std::printf("%6d files: cold %.2f s (%.0f MB)", n, cold.seconds, cold.rss_mb);
    if (threads > 8) std::printf(", 8 workers %.2f s", eight.seconds);
    if (n <= serial_max) std::printf(", serial %.2f s (%.0f MB), speed-up %.1fx", serial.seconds, serial.rss_mb,
                                     serial.seconds / cold.seconds);
    std::printf("; rescan %.3f s (%.0f MB), find -printf %.3f s, walk alone %.3f s, rescan/find %.2f", rescan,
                rescan_rss, find_s, walk_s, rescan / find_s);
    std::printf("; machine speed-up for pure CPU work: %.1fx on 8 threads, %.1fx on %u\n",
                entry["machine_speedup_8_threads"].get<double>(), entry["machine_speedup_all_threads"].get<double>(),
                threads);
    std::fflush(stdout);
  }
  std::cout << util::dump_pretty(report) << std::endl;
  return 0;
}
