// Photo-like JPEG files for the benchmarks: gradients with grain, each one
// different, made once in parallel and reused by later runs.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <vips/vips8>

namespace bench {

inline unsigned cores() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 4;
}

// dir/photo-N.jpg for N below count, width x height, quality 90.
inline std::vector<std::filesystem::path> make_photos(const std::filesystem::path& dir, int count, int width,
                                                      int height) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  std::vector<fs::path> files;
  for (int i = 0; i < count; ++i) files.push_back(dir / ("photo-" + std::to_string(i) + ".jpg"));
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < cores(); ++t) {
    threads.emplace_back([&] {
      for (int i; (i = next++) < count;) {
        if (fs::exists(files[i])) continue;
        vips::VImage xy = vips::VImage::xyz(width, height);
        vips::VImage r = (xy[0] * (0.05 + i % 7 * 0.01)).sin() * 100 + 128;
        vips::VImage g = (xy[1] * (0.03 + i % 5 * 0.01)).cos() * 90 + 120;
        vips::VImage b = (xy[0] + xy[1]) * (255.0 / (width + height));
        vips::VImage grain = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 12.0));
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

}  // namespace bench
