// Library scan benchmark. One run prints each figure as a ratio against its
// anchor, measured in the same run, with the load average:
//   - a rescan of a library holding 300 unreadable images (text files named
//     *.jpg) against a rescan of the same library without them;
//   - a cold scan of 300 SVGs (every one needs the media tool for its size
//     and colour) on the worker pool against the same scan on one worker
//     (the media tool run one file at a time), with the number of tool
//     processes alive at the peak;
//   - rescans of 100,000 and 300,000 unchanged files against exactly
//     `find DIR -type f -printf '%s %T@\n' > /dev/null`.
// Scans run the way the window runs them: the scan_library command through
// the dispatcher, with the default worker count (one per hardware thread).
// Every measured scan is a child process of its own (this program started
// again with --phase), so memory figures belong to one run.
//
// Usage: bench_scan [--dir DIR] [--repeat N] [--sizes 100000,300000]
//                   [--photos 2000,20000]
// The generated trees stay in DIR (default /tmp/corvane-scan-bench) and are
// reused by later runs. --photos adds the cold scan of photo libraries
// (2 to 3 megapixel JPEGs and PNGs) on the pool against one worker.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

#include "commands/dispatch.hpp"
#include "commands/libraries.hpp"
#include "db/db.hpp"
#include "scan/scan.hpp"
#include "state/state.hpp"
#include "util/json.hpp"
#include "util/pool.hpp"
#include "util/process.hpp"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Peak resident memory of this process image (VmHWM); unlike ru_maxrss it
// does not carry the parent's figure over the exec.
long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// ---- generated trees -------------------------------------------------------

// Writes `n` files into root through make(i, dir, stem), 50 per folder, two
// folder levels; a marker makes later runs reuse the tree.
void make_tree(const fs::path& root, std::size_t n,
               const std::function<void(std::size_t, const fs::path&, const std::string&)>& make) {
  const fs::path marker = root / ".complete";
  if (fs::exists(marker)) return;
  std::cerr << "  generating " << root.filename().string() << " (" << n << " files)...\n";
  fs::remove_all(root);
  const std::size_t folders = (n + 49) / 50;
  util::parallel_for(folders, 0, [&](std::size_t d) {
    const fs::path dir = root / ("set" + std::to_string(d / 100)) / ("roll" + std::to_string(d % 100));
    fs::create_directories(dir);
    for (std::size_t i = d * 50; i < std::min(n, d * 50 + 50); ++i) {
      std::string stem = "f";
      stem += std::to_string(i);
      make(i, dir, stem);
    }
  });
  std::ofstream(marker) << n;
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Small pictures and text: what a library holds besides its broken files.
// Pictures are hard links to a few generated ones, so the tree is cheap.
void make_base(const fs::path& root, std::size_t n, const fs::path& pictures) {
  fs::create_directories(pictures);
  std::vector<fs::path> pngs;
  for (int i = 0; i < 8; ++i) {
    pngs.push_back(pictures / ("p" + std::to_string(i) + ".png"));
    if (!fs::exists(pngs.back()))
      (vips::VImage::black(48 + i, 32 + i, vips::VImage::option()->set("bands", 3)) + (30 * i)).pngsave(
          pngs.back().c_str());
  }
  make_tree(root, n, [&](std::size_t i, const fs::path& dir, const std::string& stem) {
    if (i % 4 == 0) fs::create_hard_link(pngs[i / 4 % pngs.size()], dir / (stem + ".png"));
    else write_text(dir / (stem + (i % 4 == 1 ? ".txt" : i % 4 == 2 ? ".js" : ".md")), "note " + std::to_string(i));
  });
}

// The same files as `base` (hard links) plus `broken` text files named *.jpg.
void make_with_broken(const fs::path& root, const fs::path& base, std::size_t broken) {
  const fs::path marker = root / ".complete";
  if (fs::exists(marker)) return;
  fs::remove_all(root);
  for (const auto& e : fs::recursive_directory_iterator(base)) {
    const fs::path to = root / fs::relative(e.path(), base);
    if (e.is_directory()) fs::create_directories(to);
    else if (e.path().filename() != ".complete") fs::create_hard_link(e.path(), to);
  }
  fs::create_directories(root / "downloads");
  for (std::size_t i = 0; i < broken; ++i)
    write_text(root / "downloads" / ("broken" + std::to_string(i) + ".jpg"), "not a picture " + std::to_string(i));
  std::ofstream(marker) << broken;
}

void make_svgs(const fs::path& root, std::size_t n) {
  make_tree(root, n, [](std::size_t i, const fs::path& dir, const std::string& stem) {
    char fill[8];
    std::snprintf(fill, sizeof fill, "#%02x%02x%02x", unsigned(i * 37 % 256), unsigned(i * 91 % 256),
                  unsigned(i * 53 % 256));
    write_text(dir / (stem + ".svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(64 + i % 50) +
                                          "' height='" + std::to_string(48 + i % 30) +
                                          "'><rect width='100%' height='100%' fill='" + fill +
                                          "'/><circle cx='20' cy='20' r='12' fill='#fff'/></svg>");
  });
}

void make_empty_files(const fs::path& root, std::size_t n) {
  make_tree(root, n, [](std::size_t i, const fs::path& dir, const std::string& stem) {
    static const char* kExt[] = {".txt", ".js", ".md", ".zip", ".csv"};
    write_text(dir / (stem + kExt[i % 5]), "");
  });
}

// Photo-like pictures of a few megapixels (for --photos).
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

void make_photos(const fs::path& root, std::size_t n, const fs::path& bases_dir) {
  constexpr int kBases = 48;
  fs::create_directories(bases_dir);
  std::vector<fs::path> bases(kBases);
  util::parallel_for(kBases, 0, [&](std::size_t i) {
    const bool png = i % 6 == 5, big = i % 2 == 0;
    bases[i] = bases_dir / ("base" + std::to_string(i) + (png ? ".png" : ".jpg"));
    if (fs::exists(bases[i])) return;
    if (png) photo(1200, 900, int(i)).pngsave(bases[i].c_str(), vips::VImage::option()->set("compression", 3));
    else photo(big ? 2048 : 1600, big ? 1536 : 1200, int(i)).jpegsave(bases[i].c_str(), vips::VImage::option()->set("Q", 85));
  });
  make_tree(root, n, [&](std::size_t i, const fs::path& dir, const std::string& stem) {
    if (i % 10 != 9) fs::copy_file(bases[i % kBases], dir / (stem + bases[i % kBases].extension().string()));
    else write_text(dir / (stem + ".txt"), std::string(1000 + i % 5000, 'x'));
  });
}

// ---- one measured scan (child process) ---------------------------------------

// Child processes of this process (the media tool runs the scan started),
// summed over its threads.
int live_children() {
  int n = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (long pid; in >> pid;) ++n;
  }
  return n;
}

// Scans root once: through the scan_library command as the window runs it
// (workers 0), or with that many workers on the scan itself. Prints the time,
// the reply, the peak memory and the most tool processes seen at once.
int run_phase(const fs::path& root, unsigned workers) {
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
  state::AppState state(std::move(*conn));
  state::NullEventSink events;
  commands::Env env{state, events, {}};

  std::atomic<bool> done{false};
  int peak_tools = 0;
  std::thread sampler([&] {
    while (!done.load()) {
      peak_tools = std::max(peak_tools, live_children());
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  util::Json result;
  auto t0 = Clock::now();
  if (workers == 0) {
    auto reply = commands::dispatch(env, "scan_library", util::dump_compact(util::Json{{"libraryId", lib->id}}));
    if (reply) result = *util::parse_json(*reply);
    else std::cerr << reply.error() << "\n";
  } else {
    auto lock = state.lock();
    auto r = scan::scan_library((*lock)->conn(), lib->id, {}, {.workers = workers});
    if (r) models::to_json(result, *r);
    else std::cerr << r.error() << "\n";
  }
  const double secs = seconds_since(t0);
  done = true;
  sampler.join();
  if (result.is_null()) return 1;
  util::Json out = {{"seconds", secs}, {"result", result}, {"peak_tools", peak_tools},
                    {"peak_rss_mb", double(peak_rss_kb()) / 1024.0}};
  std::cout << util::dump_compact(out) << std::endl;
  return 0;
}

struct Run {
  double seconds = 0;
  double rss_mb = 0;
  int peak_tools = 0;
  util::Json result;
};

Run scan_child(const std::string& self, const fs::path& root, const fs::path& data_dir, unsigned workers = 0) {
  util::ProcessOptions opts;
  opts.timeout = std::chrono::hours(4);
  opts.extra_env["CORVANE_DATA_DIR"] = data_dir.string();
  auto p = util::run_process({self, "--phase", "scan", "--root", root.string(), "--workers", std::to_string(workers)},
                             opts);
  if (!p || !p->ok()) {
    std::cerr << "scan failed: " << (p ? p->err : p.error()) << "\n";
    std::exit(1);
  }
  auto j = util::parse_json(p->out);
  if (!j) {
    std::cerr << "unreadable scan output: " << p->out << "\n";
    std::exit(1);
  }
  return {(*j)["seconds"].get<double>(), (*j)["peak_rss_mb"].get<double>(), (*j)["peak_tools"].get<int>(),
          (*j)["result"]};
}

// Exactly `find DIR -type f -printf '%s %T@\n' > /dev/null`: the output goes
// straight to /dev/null, as the shell would send it.
double find_seconds(const fs::path& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string dir = root.string();
  const char* argv[] = {"find", dir.c_str(), "-type", "f", "-printf", "%s %T@\n", nullptr};
  auto t0 = Clock::now();
  pid_t pid = 0;
  int status = 0;
  const bool ok = posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char**>(argv), environ) == 0 &&
                  ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double s = seconds_since(t0);
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) {
    std::cerr << "find failed\n";
    std::exit(1);
  }
  return s;
}

// ---- report -------------------------------------------------------------------

void line(const std::string& target, const std::string& measured, const std::string& anchor, double ratio,
          const std::string& goal, const std::string& load, const std::string& note = "") {
  std::printf("%-44s %-16s %-30s %7.2fx  %-14s load %s%s\n", target.c_str(), measured.c_str(), anchor.c_str(), ratio,
              goal.c_str(), load.c_str(), note.empty() ? "" : ("  " + note).c_str());
  std::fflush(stdout);
}

std::string secs(double s) {
  char b[32];
  if (s < 1) std::snprintf(b, sizeof b, "%.1f ms", s * 1000);
  else std::snprintf(b, sizeof b, "%.2f s", s);
  return b;
}

std::vector<std::size_t> sizes_of(const std::string& s) {
  std::vector<std::size_t> out;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t comma = s.find(',', pos);
    out.push_back(std::stoul(s.substr(pos, comma - pos)));
    pos = comma == std::string::npos ? s.size() : comma + 1;
  }
  return out;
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
    return run_phase(opt("--root", ""), unsigned(std::stoul(opt("--workers", "0"))));

  const fs::path dir = opt("--dir", "/tmp/corvane-scan-bench");
  const int repeat = std::max(1, std::stoi(opt("--repeat", "5")));
  const auto sizes = sizes_of(opt("--sizes", "100000,300000"));
  const auto photos = sizes_of(opt("--photos", ""));
  const std::string self = fs::canonical("/proc/self/exe").string();
  const unsigned threads = util::pool_size(0, std::size_t(-1));
  util::Json report = {{"hardware_threads", threads}, {"load_average_start", load_average()}};
  auto fresh = [&](const std::string& name) {
    const fs::path d = dir / "data" / name;
    fs::remove_all(d);
    return d;
  };

  std::printf("scan benchmark: %u hardware threads (the window's worker count), load average %s\n", threads,
              load_average().c_str());
  std::printf("%-44s %-16s %-30s %8s  %-14s\n", "target", "measured", "anchor", "ratio", "goal");
  std::fflush(stdout);

  // 1. Unreadable images cost nothing on a rescan.
  {
    const fs::path base = dir / "base-2000", broken = dir / "base-2000-broken-300";
    make_base(base, 2000, dir / "pictures");
    make_with_broken(broken, base, 300);
    const fs::path data_base = fresh("base"), data_broken = fresh("broken");
    scan_child(self, base, data_base);
    scan_child(self, broken, data_broken);
    std::vector<double> with, without;
    for (int i = 0; i < repeat; ++i) {
      without.push_back(scan_child(self, base, data_base).seconds);
      with.push_back(scan_child(self, broken, data_broken).seconds);
    }
    const double w = median(with), wo = median(without);
    line("rescan, 2,000 files + 300 unreadable *.jpg", secs(w), secs(wo) + " without them", w / wo, "<= 1.5x",
         load_average());
    report["unreadable_rescan"] = {{"with_s", w},           {"without_s", wo},         {"ratio", w / wo},
                                   {"with_runs_s", with}, {"without_runs_s", without}, {"load", load_average()}};
  }

  // 2. Media-tool fallbacks overlap.
  {
    const fs::path svgs = dir / "svg-300";
    make_svgs(svgs, 300);
    // Both sides in the same run, by turns, each cold on a fresh data
    // directory; the speed-up is the median of the pairs' ratios.
    Run pool;
    std::vector<double> pools, serials, ratios;
    int peak_tools = 0;
    for (int i = 0; i < repeat; ++i) {
      pool = scan_child(self, svgs, fresh("svg-pool"));
      Run serial = scan_child(self, svgs, fresh("svg-serial"), 1);
      pools.push_back(pool.seconds);
      serials.push_back(serial.seconds);
      ratios.push_back(serial.seconds / pool.seconds);
      peak_tools = std::max(peak_tools, pool.peak_tools);
    }
    const double speedup = median(ratios);
    const std::string tools = "peak " + std::to_string(peak_tools) + " tool processes (goal >= " +
                              std::to_string((threads + 1) / 2) + ")";
    line("cold scan, 300 SVGs: speed-up over 1 worker (median of " + std::to_string(repeat) + " pairs)",
         secs(median(pools)), secs(median(serials)) + " on 1 worker", speedup, ">= 6x", load_average(), tools);
    report["svg_cold_scan"] = {{"pool_s", median(pools)}, {"one_worker_s", median(serials)}, {"speedup", speedup},
                               {"pair_ratios", ratios}, {"peak_tool_processes", peak_tools}, {"load", load_average()},
                               {"result", pool.result}};
  }

  // 3. Rescans of unchanged files against find.
  report["unchanged_rescan"] = util::Json::array();
  for (std::size_t n : sizes) {
    const fs::path root = dir / ("empty-" + std::to_string(n));
    make_empty_files(root, n);
    const fs::path data = fresh("empty-" + std::to_string(n));
    Run cold = scan_child(self, root, data);
    std::vector<double> scans, finds;
    double rss = 0;
    for (int i = 0; i < repeat; ++i) {
      finds.push_back(find_seconds(root));
      Run r = scan_child(self, root, data);
      scans.push_back(r.seconds);
      rss = std::max(rss, r.rss_mb);
    }
    const double s = median(scans), f = median(finds);
    char target[64];
    std::snprintf(target, sizeof target, "rescan, %zu unchanged files", n);
    line(target, secs(s), secs(f) + " find -printf", s / f, "<= 1.5x", load_average(),
         "peak " + std::to_string(int(rss)) + " MB");
    report["unchanged_rescan"].push_back({{"files", n}, {"rescan_s", s}, {"find_s", f}, {"ratio", s / f},
                                          {"cold_scan_s", cold.seconds}, {"rescan_peak_rss_mb", rss},
                                          {"load", load_average()}});
  }

  // Optional: photo libraries, cold on the pool against one worker.
  report["photos"] = util::Json::array();
  for (std::size_t n : photos) {
    const fs::path root = dir / ("photos-" + std::to_string(n));
    make_photos(root, n, dir / "photo-bases");
    Run pool = scan_child(self, root, fresh("photos-pool"));
    Run serial = scan_child(self, root, fresh("photos-serial"), 1);
    char target[64];
    std::snprintf(target, sizeof target, "cold scan, %zu photos: speed-up", n);
    line(target, secs(pool.seconds), secs(serial.seconds) + " on 1 worker", serial.seconds / pool.seconds, "",
         load_average(), "peak " + std::to_string(int(pool.rss_mb)) + " MB");
    report["photos"].push_back({{"files", n}, {"pool_s", pool.seconds}, {"one_worker_s", serial.seconds},
                                {"pool_peak_rss_mb", pool.rss_mb}, {"load", load_average()}});
  }
  std::cout << util::dump_pretty(report) << std::endl;
  return 0;
}
