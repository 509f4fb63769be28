// Thumbnail throughput as the grid asks for it: every photo of a library
// requested at once through the shell's command backend (the window's own
// object: row reads on its reader threads, renders on its pool, replies on
// the main loop), against vipsthumbnail and ImageMagick's convert over the
// same files on every core (xargs -P), at the app's size and quality, and
// the cost of a cache hit. Run by hand:
//   bench_preview [--photos 500] [--rounds 3] [--dir /tmp/corvane-bench-preview]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/photos.hpp"
#include "bench/common/shell_driver.hpp"
#include "models/classify.hpp"
#include "util/json.hpp"
#include "util/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void write_lines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::trunc);
  for (const auto& l : lines) out << l << '\n';
}

// Runs argv and returns the files per second it managed.
double rate_of(const std::vector<std::string>& argv, std::size_t files) {
  util::ProcessOptions opts;
  opts.timeout = std::chrono::minutes(20);
  auto start = Clock::now();
  auto r = util::run_process(argv, opts);
  const double s = seconds_since(start);
  if (!r || !r->ok()) {
    std::fprintf(stderr, "failed: %s %s\n", argv[0].c_str(), argv.size() > 8 ? argv[8].c_str() : "");
    std::exit(1);
  }
  return files / s;
}

}  // namespace

int main(int argc, char** argv) {
  int photos = 500;
  int rounds = 3;
  fs::path dir = "/tmp/corvane-bench-preview";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--photos") photos = std::atoi(argv[i + 1]);
    if (a == "--dir") dir = argv[i + 1];
    if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  if (vips_init(argv[0]) != 0) return 1;
  dir = fs::absolute(dir);
  const fs::path photo_dir = dir / "photos";
  std::fprintf(stderr, "making %d photos in %s ...\n", photos, photo_dir.c_str());
  auto files = bench::make_photos(photo_dir, photos, 4000, 3000);

  std::vector<std::string> paths, names, args;
  for (const auto& f : files) {
    paths.push_back(f.string());
    names.push_back(f.filename().string());
    args.push_back(util::dump_compact(util::Json{{"assetId", models::asset_id(1, f.filename().string())}}));
  }
  write_lines(dir / "paths.txt", paths);
  write_lines(dir / "names.txt", names);
  const std::string jobs = std::to_string(bench::cores());

  // A library holding the photos, rows written directly (a scan would only
  // add the time of its colour pass to the set-up).
  const fs::path data = dir / "data";
  bench::ShellDriver driver(data, [&](db::Conn& c) {
    auto lib = c.prepare("INSERT INTO library(id, path, name, added_at) VALUES(1, ?1, 'bench', 1)");
    lib->bind(1, photo_dir.string());
    auto txn = db::Txn::begin(c);
    bool ok = lib->run() && txn;
    for (const auto& n : names) {
      auto st = c.prepare(
          "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, created_at) "
          "VALUES(?1, 1, ?2, ?2, 'jpg', 'image', 0, 0, 0, 0)");
      st->bind(1, models::asset_id(1, n)).bind(2, n);
      ok = ok && st->run();
    }
    return ok && txn->commit();
  });

  // Every request at once, as the grid sends them; from an empty cache.
  std::size_t rendered = 0;
  auto through_backend = [&]() -> double {
    fs::remove_all(data / "thumbnails");
    std::size_t done = 0;
    rendered = 0;
    auto start = Clock::now();
    for (const auto& a : args)
      driver.backend().submit("ensure_thumbnail", a, [&](const Result<std::string>& r) {
        rendered += r && *r != "null";
        ++done;
      });
    bench::spin_until([&] { return done == args.size(); });
    return files.size() / seconds_since(start);
  };
  auto vipsthumbnail = [&]() -> double {
    fs::remove_all(dir / "vipsthumbnail");
    fs::create_directories(dir / "vipsthumbnail");
    // libvips at the application's own concurrency (one thread per
    // render), so the ratio compares the same work on the same cores.
    return rate_of({"xargs", "-a", (dir / "paths.txt").string(), "-d", "\\n", "-P", jobs, "-n", "4", "env",
                    "VIPS_CONCURRENCY=1", "vipsthumbnail", "--size", "512x512", "-o", (dir / "vipsthumbnail" / "%s.jpg[Q=75,strip]").string()},
                   files.size());
  };
  // The packaged ImageMagick, by its full path.
  auto convert = [&]() -> double {
    fs::remove_all(dir / "convert");
    fs::create_directories(dir / "convert");
    return rate_of({"xargs", "-a", (dir / "names.txt").string(), "-d", "\\n", "-P", jobs, "-I", "{}",
                    "/usr/bin/convert", (photo_dir / "{}").string(), "-thumbnail", "512x512", "-quality", "75",
                    (dir / "convert" / "{}").string()},
                   files.size());
  };

  const std::string load_before = bench::load_average();
  // The three contenders take turns, so a change in the machine's load
  // touches all of them; the ratios are taken round by round and their
  // median reported, beside the best rate of each.
  double ours = 0, vips = 0, magick = 0;
  std::vector<double> to_vips, to_convert;
  util::Json rounds_json = util::Json::array();
  auto r1 = [](double v) { return std::round(v * 10) / 10; };
  for (int r = 0; r < rounds; ++r) {
    double o = through_backend();
    double v = vipsthumbnail();
    double m = convert();
    rounds_json.push_back({{"corvane", r1(o)}, {"vipsthumbnail", r1(v)}, {"convert", r1(m)}});
    to_vips.push_back(o / v);
    to_convert.push_back(o / m);
    ours = std::max(ours, o);
    vips = std::max(vips, v);
    magick = std::max(magick, m);
  }

  // Cache hits, one request at a time through the same backend.
  const int hits = 2000;
  auto hit_start = Clock::now();
  for (int i = 0; i < hits; ++i) driver.call("ensure_thumbnail", args[i % args.size()]);
  double hit_us = seconds_since(hit_start) * 1e6 / hits;

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  auto r2 = [](double v) { return std::round(v * 100) / 100; };
  util::Json report = {
      {"photos", files.size()},
      {"photo_size", "4000x3000"},
      {"cores", bench::cores()},
      {"render_threads", driver.backend().render_threads()},
      {"reader_threads", driver.backend().reader_threads()},
      {"rendered", rendered},
      {"corvane_photos_per_s", r1(ours)},
      {"vipsthumbnail_all_cores_photos_per_s", r1(vips)},
      {"convert_all_cores_photos_per_s", r1(magick)},
      {"ratio_to_vipsthumbnail", r2(median(to_vips))},
      {"ratio_to_convert", r2(median(to_convert))},
      {"target_ratio_to_vipsthumbnail", 0.8},
      {"target_ratio_to_convert", 3.0},
      {"cache_hit_us", r1(hit_us)},
      {"rounds", rounds_json},
      {"loadavg_before", load_before},
      {"loadavg_after", bench::load_average()},
  };
  std::printf("%s\n", util::dump_pretty(report).c_str());
  return 0;
}
