// Representative colour and family: the weighted average, the family rules
// at their boundaries, and decoding chosen by content on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include <vips/vips8>

#include "color/color.hpp"
#include "color/decoder.hpp"
#include "images.hpp"
#include "support/picture_bombs.hpp"
#include "support/support.hpp"

namespace {

using scan_fixtures::Rgba;
using scan_fixtures::write_image;
using scan_fixtures::write_solid;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

using ColorPair = std::optional<std::pair<std::string, std::string>>;
ColorPair pair(const char* hex, const char* family) { return std::pair<std::string, std::string>{hex, family}; }

// The hex values can be exact because PNG is lossless and a uniform picture keeps its colour
// through reduction and averaging. (128, 64, 0) and (255, 128, 0) both have a hue near 30 degrees;
// the lower V of the first, 0.50 against 1.0, makes it brown instead of orange.
TEST(ColorFamily, SolidImagesGiveTheirColourAndFamily) {
  struct Case {
    Rgba c;
    const char* hex;
    const char* family;
  } cases[] = {
      {{255, 0, 0}, "#ff0000", "red"},      {{255, 255, 255}, "#ffffff", "white"},
      {{0, 0, 0}, "#000000", "black"},      {{128, 128, 128}, "#808080", "gray"},
      {{240, 240, 240}, "#f0f0f0", "white"}, {{128, 64, 0}, "#804000", "brown"},
      {{255, 128, 0}, "#ff8000", "orange"}, {{255, 230, 0}, "#ffe600", "yellow"},
      {{0, 200, 0}, "#00c800", "green"},    {{0, 200, 200}, "#00c8c8", "teal"},
      {{0, 0, 255}, "#0000ff", "blue"},     {{140, 0, 255}, "#8c00ff", "purple"},
      {{255, 0, 200}, "#ff00c8", "pink"},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    // Each case overwrites the same path, so a decoder answering from an earlier read of that name
    // would return the previous colour and fail.
    const fs::path p = tmp / "solid.png";
    write_solid(p, 20, 10, c.c);
    EXPECT_EQ(color::extract_color(p), pair(c.hex, c.family)) << c.hex;
  }
}

TEST(ColorFamily, RulesAtTheirBoundaries) {
  EXPECT_FLOAT_EQ(color::hue_of(1.0f, 0.25f, 0.0f), 15.0f);
  EXPECT_STREQ(color::family_of(1.0f, 0.25f, 0.0f), "orange");  // 15 is not red
  EXPECT_STREQ(color::family_of(0.5f, 0.125f, 0.0f), "brown");   // 15, dark and saturated
  // With red largest the hue is 60 * (G - B) / (max - min). Here that is -15, which has to be
  // wrapped to 345.
  EXPECT_FLOAT_EQ(color::hue_of(1.0f, 0.0f, 0.25f), 345.0f);
  EXPECT_STREQ(color::family_of(1.0f, 0.0f, 0.25f), "red");
  // Blue is largest here, so the hue is 60 * (4 + (R - G) / (max - min)) = 60 * (4 + 5/6) = 290.
  EXPECT_FLOAT_EQ(color::hue_of(5.0f / 6.0f, 0.0f, 1.0f), 290.0f);
  EXPECT_STREQ(color::family_of(5.0f / 6.0f, 0.0f, 1.0f), "pink");
  EXPECT_STREQ(color::family_of(0.16f, 0.0f, 0.0f), "red");      // V = 0.16 is not black
  EXPECT_STREQ(color::family_of(0.159f, 0.0f, 0.0f), "black");
  EXPECT_STREQ(color::family_of(1.0f, 0.9f, 0.9f), "red");       // S = 0.10 is not grey
  // S is (0.6 - 0.3) / 0.6 = 0.5 and the hue is 30, so brightness is what keeps this from being
  // brown.
  EXPECT_STREQ(color::family_of(0.6f, 0.45f, 0.3f), "orange");  // S > 0.25 but V >= 0.55: not brown
  // Equal channels make max - min zero; the hue is 0 there and must not come from a division by
  // it.
  EXPECT_FLOAT_EQ(color::hue_of(0.3f, 0.3f, 0.3f), 0.0f);
}

TEST(ColorFamily, AlphaDecidesWhichPixelsCount) {
  std::vector<uint8_t> px(48 * 48 * 4, 0);
  for (std::size_t i = 0; i < 48 * 48; ++i) px[i * 4 + 0] = 255, px[i * 4 + 3] = 30;
  EXPECT_EQ(color::color_of_rgba(px.data(), 48 * 48), std::nullopt);
  // px[3] is the alpha of the first pixel. One counted pixel out of 2304 is enough for a colour,
  // so no minimum share is required, and the others at alpha 30 add nothing to the average.
  px[3] = 31;  // one pixel just opaque enough
  EXPECT_EQ(color::color_of_rgba(px.data(), 48 * 48), pair("#ff0000", "red"));

  // Half-transparent red beside opaque blue: red counts about half.
  const uint8_t two[] = {255, 0, 0, 128, 0, 0, 255, 255};
  // Both colours are fully saturated, so alpha alone sets the weights 128 and 255: 85.2 rounds to
  // 0x55 and 169.8 to 0xaa.
  auto c = color::color_of_rgba(two, 2);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->first, "#5500aa");  // (128/383 * 255, 0, 255/383 * 255)

  // The same through a file: a fully faint image gives nothing.
  TempDir tmp;
  write_solid(tmp / "faint.png", 48, 48, {255, 0, 0, 30});
  EXPECT_EQ(color::extract_color(tmp / "faint.png"), std::nullopt);
}

TEST(ColorFamily, SaturatedPixelsDominate) {
  TempDir tmp;
  // Blue fills 6 of 48 rows. A plain mean would give 42/48 * 255 = 223 for red and green, but the
  // expected 0x7a is 122, so a blue pixel weighs between seven and eight times as much as a white
  // one.
  write_image(tmp / "band.png", 48, 48, [](int, int y) { return y < 6 ? Rgba{0, 0, 255} : Rgba{255, 255, 255}; });
  EXPECT_EQ(color::extract_color(tmp / "band.png"), pair("#7a7aff", "blue"));
}

TEST(ColorDecoder, FormatComesFromContentNotName) {
  TempDir tmp;
  struct Case {
    const char* name;
    const char* format;
  } cases[] = {{"a.png", "png"},   {"b.jpg", "jpg"},   {"c.gif", "gif"},     {"d.webp", "webp"},
               {"e.tif", "tif"},   {"f.bmp", "bmp"},   {"lies.jpg", "png"},  {"lies.heic", "jpg"},
               {"noext", "webp"}};
  // lies.jpg holds a PNG, lies.heic a JPEG and noext a WebP, so choosing the decoder by extension
  // would fail there. Further down just the family is compared, since a lossy format may shift the
  // exact hex value.
  for (const auto& c : cases) {
    const fs::path p = tmp / c.name;
    write_solid(p, 64, 40, {0, 0, 255}, c.format);
    EXPECT_EQ(color::decoder_dims(p), (std::pair<int64_t, int64_t>{64, 40})) << c.name;
    auto col = color::extract_color(p);
    ASSERT_TRUE(col) << c.name;
    EXPECT_EQ(col->second, "blue") << c.name;
  }
}

TEST(ColorDecoder, LargeImagesAreReducedAndKeepTheirAverage) {
  TempDir tmp;
  // Left half green, right half white: green dominates by saturation.
  write_image(tmp / "big.jpg", 1600, 1200, [](int x, int) { return x < 800 ? Rgba{0, 160, 0} : Rgba{255, 255, 255}; });
  EXPECT_EQ(color::decoder_dims(tmp / "big.jpg"), (std::pair<int64_t, int64_t>{1600, 1200}));
  // The longer side fills the box and the ratio is kept: 1200 * 48 / 1600 = 36, and for the 3 x 2
  // picture below 2 * 48 / 3 = 32.
  auto small = color::decode_reduced(tmp / "big.jpg", 48);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 48);
  EXPECT_EQ(small->height, 36);
  auto col = color::extract_color(tmp / "big.jpg");
  ASSERT_TRUE(col);
  EXPECT_EQ(col->second, "green");
  // A tiny image is enlarged to fit the box.
  write_solid(tmp / "tiny.png", 3, 2, {255, 0, 0});
  small = color::decode_reduced(tmp / "tiny.png", 48);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 48);
  EXPECT_EQ(small->height, 32);
}

TEST(ColorDecoder, OtherLayoutsDecodeToPlausibleColours) {
  TempDir tmp;
  // Adding the vector sets band 0 to 200 (0xc8) and band 1 to 255, but yields floats, hence the
  // cast back before saving.
  vips::VImage grey_alpha = vips::VImage::black(30, 20, vips::VImage::option()->set("bands", 2)) + std::vector<double>{200, 255};
  grey_alpha.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)).pngsave((tmp / "ga.png").c_str());
  EXPECT_EQ(color::extract_color(tmp / "ga.png"), pair("#c8c8c8", "gray"));

  // 65535 is full scale in 16 bits and has to arrive as 0xff in the 8-bit result.
  vips::VImage rgb16 = (vips::VImage::black(30, 20, vips::VImage::option()->set("bands", 3)) + std::vector<double>{65535, 0, 0})
                           .cast(VIPS_FORMAT_USHORT)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
  rgb16.pngsave((tmp / "deep.png").c_str());
  EXPECT_EQ(color::extract_color(tmp / "deep.png"), pair("#ff0000", "red"));

  // Full magenta and yellow without cyan or black is red. Taken as RGBA, the same four values
  // would be a fully transparent teal and give no colour.
  vips::VImage cmyk = (vips::VImage::black(30, 20, vips::VImage::option()->set("bands", 4)) + std::vector<double>{0, 255, 255, 0})
                          .cast(VIPS_FORMAT_UCHAR)
                          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
  cmyk.jpegsave((tmp / "cmyk.jpg").c_str());
  auto c = color::extract_color(tmp / "cmyk.jpg");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->second, "red");
}

// A few bytes declaring 65000 x 65000 pixels: the header's size is kept,
// and no pixel is decoded for the colour.
TEST(ColorDecoder, PictureBombsAreMeasuredButNeverDecoded) {
  TempDir tmp;
  // 65000 * 65000 is 4.225 billion pixels, more than forty times the 100 million of the edge case
  // below.
  write_file(tmp / "bomb.png", testing_support::png_declaring(65000, 65000));
  write_file(tmp / "bomb.bmp", testing_support::bmp_declaring(65000, 65000));
  for (const char* name : {"bomb.png", "bomb.bmp"}) {
    // The size and the reduced picture are separate results, so the declared size is returned
    // although the picture is absent.
    auto probe = color::probe_image(tmp / name, color::kSampleSide);
    EXPECT_EQ(probe.dims, (std::pair<int64_t, int64_t>{65000, 65000})) << name;
    EXPECT_FALSE(probe.reduced) << name;
    EXPECT_EQ(color::extract_color(tmp / name), std::nullopt) << name;
  }
  // Just inside the bound (10000 x 10000) the same kind of file is decoded.
  write_file(tmp / "edge.png", testing_support::png_declaring(10000, 10000));
  EXPECT_TRUE(color::probe_image(tmp / "edge.png", color::kSampleSide).reduced);
}

TEST(ColorDecoder, DamagedOrForeignFilesGiveNothingAndNeverBlock) {
  TempDir tmp;
  scan_fixtures::write_noise_jpeg(tmp / "whole.jpg", 200, 100, 7);
  const std::string bytes = testing_support::read_file(tmp / "whole.jpg");
  write_file(tmp / "empty.jpg", "");
  write_file(tmp / "garbage.png", std::string(4096, '\x5a'));
  write_file(tmp / "header-only.jpg", bytes.substr(0, 20));
  write_file(tmp / "half.jpg", bytes.substr(0, bytes.size() / 2));
  write_file(tmp / "svg.png", "<svg xmlns='http://www.w3.org/2000/svg' width='5' height='5'/>");
  // The length is passed because the data holds zero bytes; without it the string would end after
  // BM. A BMP's width and height come after these 18 bytes, so no size can be read.
  write_file(tmp / "bmp-head.bmp", std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0", 18));
  for (const char* name : {"empty.jpg", "garbage.png", "header-only.jpg", "svg.png", "bmp-head.bmp", "absent.png"}) {
    EXPECT_EQ(color::extract_color(tmp / name), std::nullopt) << name;
    EXPECT_EQ(color::decoder_dims(tmp / name), std::nullopt) << name;
  }
  // A truncated JPEG still has its header; whatever the colour, no crash.
  EXPECT_EQ(color::decoder_dims(tmp / "half.jpg"), (std::pair<int64_t, int64_t>{200, 100}));
  (void)color::extract_color(tmp / "half.jpg");

  // Neither a FIFO nor a link in a file's place is opened.
  ASSERT_EQ(::mkfifo((tmp / "fifo.jpg").c_str(), 0600), 0);
  // The target is a valid JPEG, so a size or colour returned for link.jpg would show that the link
  // was followed.
  fs::create_symlink(tmp / "whole.jpg", tmp / "link.jpg");
  fs::create_directory(tmp / "dir.jpg");
  const auto t0 = std::chrono::steady_clock::now();
  for (const char* name : {"fifo.jpg", "link.jpg", "dir.jpg"}) {
    EXPECT_EQ(color::extract_color(tmp / name), std::nullopt) << name;
    EXPECT_EQ(color::decoder_dims(tmp / name), std::nullopt) << name;
  }
  // Opening a FIFO for reading normally waits for a writer, and none exists here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

}  // namespace
