// Thumbnail throughput as the grid asks for it: every photo of a library
// requested at once through the command layer (rows read in order on one
// thread, renders on the pool), against vipsthumbnail and ImageMagick's
// convert run in parallel on the same files at the same size, and the cost
// of a cache hit. Run by hand:
//   bench_preview [--photos 500] [--rounds 2] [--dir /tmp/corvane-bench-preview]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vips/vips8>

#include "app/state.hpp"
#include "commands/dispatch.hpp"
#include "commands/preview_commands.hpp"
#include "db/db.hpp"
#include "preview/render_pool.hpp"
#include "scan/classify.hpp"
#include "util/json.hpp"
#include "util/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

unsigned workers() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 4;
}

// 4000 x 3000 photos (12 megapixels): gradients with grain, each different.
std::vector<fs::path> make_photos(const fs::path& dir, int count) {
  fs::create_directories(dir);
  std::vector<fs::path> files;
  for (int i = 0; i < count; ++i) files.push_back(dir / ("photo-" + std::to_string(i) + ".jpg"));
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers(); ++t) {
    threads.emplace_back([&] {
      for (int i; (i = next++) < count;) {
        if (fs::exists(files[i])) continue;
        vips::VImage xy = vips::VImage::xyz(4000, 3000);
        vips::VImage r = (xy[0] * (0.05 + i % 7 * 0.01)).sin() * 100 + 128;
        vips::VImage g = (xy[1] * (0.03 + i % 5 * 0.01)).cos() * 90 + 120;
        vips::VImage b = (xy[0] + xy[1]) * (255.0 / 7000);
        vips::VImage grain = vips::VImage::gaussnoise(4000, 3000, vips::VImage::option()->set("sigma", 12.0));
        vips::VImage rgb = (r.bandjoin(g).bandjoin(b) + grain).cast(VIPS_FORMAT_UCHAR);
        std::string tmp = files[i].string() + ".part.jpg";
        rgb.jpegsave(tmp.c_str(), vips::VImage::option()->set("Q", 90));
        fs::rename(tmp, files[i]);
      }
    });
  }
  for (auto& t : threads) t.join();
  return files;
}

// Runs count jobs with at most workers() in flight.
template <class F>
void parallel(std::size_t count, F&& job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers(); ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) job(i);
    });
  for (auto& t : threads) t.join();
}

bool run(const std::vector<std::string>& argv) {
  util::ProcessOptions opts;
  opts.timeout = std::chrono::minutes(10);
  auto r = util::run_process(argv, opts);
  if (!r || !r->ok()) {
    std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
    return false;
  }
  return true;
}

// vipsthumbnail, one process per share of the files, one share per core.
double vipsthumbnail_rate(const std::vector<fs::path>& files, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  const unsigned n = workers();
  auto start = Clock::now();
  parallel(n, [&](std::size_t share) {
    std::vector<std::string> argv{"vipsthumbnail", "--size", "512x512", "-o", (out / "%s.jpg[Q=75]").string()};
    for (std::size_t i = share; i < files.size(); i += n) argv.push_back(files[i].string());
    run(argv);
  });
  return files.size() / seconds_since(start);
}

// ImageMagick's convert -thumbnail, one process per file, one per core in flight.
double convert_rate(const std::vector<fs::path>& files, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  auto start = Clock::now();
  parallel(files.size(), [&](std::size_t i) {
    run({"convert", files[i].string(), "-thumbnail", "512x512", "-quality", "75",
         (out / files[i].filename()).string()});
  });
  return files.size() / seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  int photos = 500;
  int rounds = 2;
  fs::path dir = "/tmp/corvane-bench-preview";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--photos") photos = std::atoi(argv[i + 1]);
    if (a == "--dir") dir = argv[i + 1];
    if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  if (vips_init(argv[0]) != 0) return 1;

  std::fprintf(stderr, "making %d photos in %s ...\n", photos, (dir / "photos").c_str());
  auto files = make_photos(dir / "photos", photos);

  // A data directory with one library holding the photos.
  const fs::path data = dir / "data";
  fs::remove_all(data);
  setenv("CORVANE_DATA_DIR", data.c_str(), 1);
  auto conn = db::open();
  if (!conn) return 1;
  {
    auto lib = conn->prepare("INSERT INTO library(id, path, name, added_at) VALUES(1, ?1, 'bench', 1)");
    lib->bind(1, (dir / "photos").string());
    if (!lib->run()) return 1;
    auto txn = db::Txn::begin(*conn);
    if (!txn) return 1;
    for (const auto& f : files) {
      auto st = conn->prepare(
          "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, created_at) "
          "VALUES(?1, 1, ?2, ?2, 'jpg', 'image', 0, 0, 0, 0)");
      st->bind(1, scan::asset_id(1, f.filename().string()));
      st->bind(2, f.filename().string());
      if (!st->run()) return 1;
    }
    if (!txn->commit()) return 1;
  }
  app::AppState state(std::move(*conn));
  app::NullEventSink sink;
  commands::Env env{state, sink, {}};
  std::vector<std::string> args;
  for (const auto& f : files)
    args.push_back(util::dump_compact(util::Json{{"assetId", scan::asset_id(1, f.filename().string())}}));

  // As the window does it: the command thread reads each request's rows in
  // order and hands the render to the pool. Every round starts from an empty
  // cache.
  std::size_t rendered = 0;
  auto through_commands = [&]() -> double {
    fs::remove_all(data / "thumbnails");
    preview::RenderPool pool;
    std::mutex mu;
    std::condition_variable cv;
    std::size_t done = 0;
    rendered = 0;
    auto start = Clock::now();
    for (const auto& a : args) {
      auto job = commands::prepare_picture(env, "ensure_thumbnail", a);
      if (!job) std::exit(1);
      pool.submit([&, job = std::move(*job)] {
        bool ok = commands::picture_reply(job) != "null";
        std::lock_guard<std::mutex> l(mu);
        rendered += ok;
        ++done;
        cv.notify_one();
      });
    }
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return done == args.size(); });
    return files.size() / seconds_since(start);
  };

  // The three contenders take turns, so a change in the machine's load
  // touches all of them; the best round of each is reported.
  double ours = 0, vips = 0, magick = 0;
  util::Json rounds_json = util::Json::array();
  for (int r = 0; r < rounds; ++r) {
    double o = through_commands();
    double v = vipsthumbnail_rate(files, dir / "vipsthumbnail");
    double m = convert_rate(files, dir / "convert");
    rounds_json.push_back({{"corvane", std::round(o * 10) / 10}, {"vipsthumbnail", std::round(v * 10) / 10},
                           {"convert", std::round(m * 10) / 10}});
    ours = std::max(ours, o);
    vips = std::max(vips, v);
    magick = std::max(magick, m);
  }

  // Cache hits through the dispatcher, one at a time.
  const int hits = 5000;
  auto hit_start = Clock::now();
  for (int i = 0; i < hits; ++i)
    if (!commands::dispatch(env, "ensure_thumbnail", args[i % args.size()])) return 1;
  double hit_us = seconds_since(hit_start) * 1e6 / hits;

  util::Json report = {
      {"photos", files.size()},
      {"photo_size", "4000x3000"},
      {"workers", workers()},
      {"rendered", rendered},
      {"corvane_photos_per_s", std::round(ours * 10) / 10},
      {"vipsthumbnail_parallel_photos_per_s", std::round(vips * 10) / 10},
      {"convert_parallel_photos_per_s", std::round(magick * 10) / 10},
      {"ratio_to_vipsthumbnail", std::round(ours / vips * 100) / 100},
      {"ratio_to_convert", std::round(ours / magick * 100) / 100},
      {"cache_hit_us", std::round(hit_us * 10) / 10},
      {"rounds", rounds_json},
  };
  std::printf("%s\n", util::dump_pretty(report).c_str());
  return 0;
}
