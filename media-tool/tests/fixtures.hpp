// A temporary folder per test with makers for the media files the tests
// feed the tool: images through libvips, PDFs through cairo, movies and
// audio through the ffmpeg command, and hand-made hostile files.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tool_harness.hpp"

namespace thumb_test {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

inline void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // A picture of the given size in the format its suffix names (png, jpg,
  // webp, gif, tif, bmp, heic, avif; ico and psd through ImageMagick).
  // Empty when this machine's libraries cannot write that format.
  std::string image(const std::string& name, int width, int height);
  // Noise, so that its compressed data is large and can be truncated.
  std::string noisy_png(const std::string& name, int width, int height);
  // A one-page PDF with a page of width x height points.
  std::string pdf(const std::string& name, double width, double height);
  std::string text_file(const std::string& name, const std::string& content);
  // Runs ffmpeg with `args`, writing `name`; fails the test if it fails.
  std::string ffmpeg(const std::string& name, const std::vector<std::string>& args);
  // The first `bytes` bytes of `source` as a new file.
  std::string truncated(const std::string& source, const std::string& name, std::size_t bytes);

  // Standard fixtures.
  std::string movie();      // 320x240 H.264 + AAC, 3 s, "clip.mp4"
  std::string split_movie(); // red left half, blue right half, 320x240, 2 s
  std::string song(const std::string& name, const std::string& cover = {});  // 2 s sine

  // Reading results back.
  static std::optional<Size> jpeg_size(const std::string& file);  // nothing if not a JPEG
  static std::array<int, 3> pixel(const std::string& file, int x, int y);

  std::string dir_;
};

inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* kZenHeiCollection = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

}  // namespace thumb_test
