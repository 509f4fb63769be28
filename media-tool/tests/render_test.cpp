// The render modes: sizing rules and rounding read back from the JPEG, the
// formats each mode reads, and the video frame's orientation.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures.hpp"

namespace thumb_test {
namespace {

// Each render in a test writes the same out.jpg, so a later pixel(path("out.jpg")) reads the most
// recent one.
class Render : public MediaTest {
 protected:
  // Runs a render mode into "out.jpg"; the size of the JPEG, or nothing.
  std::optional<Size> render(const std::string& mode, const std::string& input,
                             std::optional<std::string> max_dim = std::nullopt, int expected_exit = 0) {
    std::string out = path("out.jpg");
    // Without this, a run that writes nothing would be judged by the JPEG of the render before it,
    // and the tests expecting no output could not tell.
    std::filesystem::remove(out);
    std::vector<std::string> args{mode, input, out};
    // When max_dim is not given the argument is left out altogether, so the tool's own default is
    // what gets tested.
    if (max_dim) args.push_back(*max_dim);
    RunResult r = run_tool(args);
    EXPECT_EQ(r.exit_code, expected_exit) << mode << " " << input;
    EXPECT_EQ(r.out, "") << mode;
    return jpeg_size(out);
  }
};

TEST_F(Render, ImageFitsIntoMaxDimWithoutGrowingAndRoundsHalvesAway) {
  struct Case {
    int w, h;
    std::string max_dim;
    Size size;
  };
  // 4000x3000 at 512 scales by 0.128 to 512x384. For 1001x3 the height becomes 1.53 and rounds to
  // 2; for 2000x1 it becomes 0.256 and is held at 1. A limit of 0 likewise ends at 1x1, and limits
  // above the source size, 1e9 included, leave it unchanged.
  const Case cases[] = {
      {4000, 3000, "512", {512, 384}}, {300, 200, "512", {300, 200}}, {2000, 1, "512", {512, 1}},
      {1001, 3, "512", {512, 2}},      {300, 200, "0", {1, 1}},       {300, 200, "1e9", {300, 200}},
      {1000, 1000, "1400", {1000, 1000}},
  };
  for (const auto& c : cases) {
    std::string src = image(std::to_string(c.w) + "x" + std::to_string(c.h) + ".png", c.w, c.h);
    EXPECT_EQ(render("image", src, c.max_dim), c.size) << c.w << "x" << c.h << " @" << c.max_dim;
  }
}

TEST_F(Render, ImageReadsEveryStillFormat) {
  for (std::string suffix : {"png", "jpg", "webp", "gif", "tif", "bmp", "ico", "psd", "heic", "avif"}) {
    std::string src = image("p." + suffix, 200, 100);
    // A fixture that cannot be written fails the test, but the remaining formats are still tried.
    if (src.empty()) {
      ADD_FAILURE() << "this machine cannot write ." << suffix << " fixtures";
      continue;
    }
    EXPECT_EQ(render("image", src, "100"), (Size{100, 50})) << suffix;
  }
  // With no max_dim both this drawing and the PDF below keep their size. The pdf mode would
  // enlarge the same 300x150 page to 512x256.
  std::string svg = text_file("p.svg",
                              "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='80'>"
                              "<rect width='120' height='80' fill='#3366cc'/></svg>");
  EXPECT_EQ(render("image", svg), (Size{120, 80}));
  // A design file that is a PDF reads as its first page, in points.
  EXPECT_EQ(render("image", pdf("drawing.ai", 300, 150)), (Size{300, 150}));
}

// Unlike image mode, small pages grow: 200x100 becomes 512x256. For 612x792 the scale is 512/792,
// which makes the width 395.6, and the partly covered column counts as a whole one. A limit of 0
// still gives one pixel.
TEST_F(Render, PdfScalesTheLongerSideToExactlyMaxDim) {
  EXPECT_EQ(render("pdf", pdf("letter.pdf", 612, 792)), (Size{396, 512}));  // 395.6 covered
  EXPECT_EQ(render("pdf", pdf("small.pdf", 200, 100)), (Size{512, 256}));   // enlarged
  EXPECT_EQ(render("pdf", pdf("wide.pdf", 200, 100), "1400"), (Size{1400, 700}));
  EXPECT_EQ(render("pdf", pdf("zero.pdf", 200, 100), "0"), (Size{1, 1}));
}

TEST_F(Render, PdfPageIsDrawnOnWhite) {
  // At 200 the 200x100 page maps one point to one pixel, so the position sampled below is also a
  // position on the page.
  render("pdf", pdf("page.pdf", 200, 100), "200");
  auto corner = pixel(path("out.jpg"), 195, 95);  // outside the drawn box
  // JPEG is lossy, so white is accepted as anything above 240 in each channel.
  for (int c : corner) EXPECT_GT(c, 240);
}

TEST_F(Render, AudioCoverFitsWithoutGrowingAndCoversFractionalSizes) {
  struct Case {
    std::string name;
    int w, h;
    std::string max_dim;
    Size size;
  };
  // Covers never grow, as in image mode, but a fractional side is rounded up: 341.33 becomes 342,
  // where rounding to nearest would give 341.
  const Case cases[] = {
      {"wide.mp3", 600, 400, "512", {512, 342}},  // 512 x 341.33
      {"square.m4a", 300, 300, "512", {300, 300}},
      {"tiny.flac", 300, 200, "0", {1, 1}},
      {"big.mp3", 600, 400, "1e9", {600, 400}},
  };
  for (const auto& c : cases) {
    std::string cover = image("cover-" + c.name + ".png", c.w, c.h);
    EXPECT_EQ(render("audio", song(c.name, cover), c.max_dim), c.size) << c.name;
  }
}

// Besides the exit code, the empty result requires that no readable JPEG is left at the output
// path.
TEST_F(Render, AudioWithoutCoverEndsWith9) {
  for (std::string name : {"plain.mp3", "plain.wav", "plain.m4a", "plain.ogg"})
    EXPECT_EQ(render("audio", song(name), std::nullopt, 9), std::nullopt) << name;
}

// An ID3v2.3 tag with one APIC frame per picture, in front of raw MP3 audio.
std::string id3_with_pictures(const std::vector<std::string>& pictures) {
  std::string frames;
  for (const auto& data : pictures) {
    // The 13 bytes are the text encoding, "image/png" with its terminator, picture type 3 and an
    // empty description. The explicit length is needed because the literal contains zero bytes and
    // would otherwise be cut at the first.
    std::string body = std::string("\0image/png\0\x03\0", 13) + data;
    std::uint32_t n = static_cast<std::uint32_t>(body.size());
    frames += "APIC";
    // In version 2.3 a frame size is a plain big-endian number that leaves out the frame's own
    // ten-byte header. A body of 300 bytes is written as 00 00 01 2c.
    for (int shift : {24, 16, 8, 0}) frames.push_back(static_cast<char>((n >> shift) & 0xff));
    frames += std::string("\0\0", 2) + body;
  }
  std::uint32_t n = static_cast<std::uint32_t>(frames.size());
  std::string tag = std::string("ID3\x03\0\0", 6);
  // The tag size carries only seven bits in each byte, so 300 is written here as 00 00 02 2c. It
  // too leaves out the ten-byte header.
  for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<char>((n >> shift) & 0x7f));  // syncsafe
  return tag + frames;
}

// Binary mode keeps the bytes unchanged, zeros included. A file that cannot be opened gives an
// empty string.
std::string file_bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(Render, AudioSkipsArtworkThatDoesNotDecode) {
  // FFmpeg is told to write no ID3v2 tag, so the handmade one is the only such tag in the joined
  // file.
  std::string raw = ffmpeg("raw.mp3", {"-f", "lavfi", "-i", "sine=duration=2", "-write_id3v2", "0"});
  std::string good = file_bytes(image("good.png", 90, 60));
  // The data starts with a real PNG signature, so checking the signature is not enough to reject
  // it; only decoding fails.
  std::string garbage = "\x89PNG\r\n\x1a\n" + std::string(200, '\x5a');
  // The broken picture comes first. The result can be 90x60 only if the tool goes on to the second
  // one.
  std::string tagged = text_file("two-covers.mp3", id3_with_pictures({garbage, good}) + file_bytes(raw));
  EXPECT_EQ(render("audio", tagged), (Size{90, 60}));
}

TEST_F(Render, VideoFrameFitsIntoMaxDimKeepingItsAspect) {
  std::string clip = movie();
  EXPECT_EQ(render("video", clip), (Size{320, 240}));
  EXPECT_EQ(render("video", clip, "100"), (Size{100, 75}));
  // Zero means no limit here, whereas in the image, pdf and audio modes it shrinks the result to
  // 1x1.
  EXPECT_EQ(render("video", clip, "0"), (Size{320, 240}));  // no limit
  EXPECT_EQ(render("video", clip, "1e9"), (Size{320, 240}));
  for (std::string suffix : {"m4v", "mov"}) {
    std::string copy = ffmpeg("clip." + suffix, {"-i", clip, "-c", "copy"});
    EXPECT_EQ(render("video", copy, "160"), (Size{160, 120})) << suffix;
  }
}

TEST_F(Render, VideoFrameComesOutUpright) {
  std::string split = split_movie();  // red left half, blue right half
  std::string turned = ffmpeg("turned.mp4", {"-i", split, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  // The pixel checks below read this JPEG, so the test stops here if the size is wrong.
  ASSERT_EQ(render("video", turned), (Size{240, 320}));
  // Turned the way FFmpeg itself shows the track: one half on top, the
  // other below, in the same places.
  std::string shown = ffmpeg("shown.png", {"-i", turned, "-frames:v", "1"});
  // The turned frame is 320 high with the colour seam at 160, so rows 60 and 260 lie well inside
  // the two halves.
  for (int y : {60, 260}) {
    auto ours = pixel(path("out.jpg"), 120, y), theirs = pixel(shown, 120, y);
    // This makes sure that the reference really shows red or blue; two black frames would
    // otherwise agree.
    EXPECT_TRUE(theirs[0] > 200 || theirs[2] > 200);
    // The tolerance of 40 absorbs JPEG loss and differences in colour conversion, yet is far too
    // small to confuse red with blue.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(ours[c], theirs[c], 40) << "row " << y;
  }
}

// The clip has two frames in 0.2 seconds, so looking for a frame at a fixed later time would find
// nothing.
TEST_F(Render, VideoClipShorterThanOneSecondStillGivesAFrame) {
  std::string short_clip = ffmpeg("short.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "0.2",
                                                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  EXPECT_EQ(render("video", short_clip), (Size{64, 48}));
}

TEST_F(Render, VideoWithoutAVideoTrackEndsWith4) {
  // Cover art is a picture stream, not a video track.
  std::string with_cover = song("covered.m4a", image("c.png", 60, 40));
  EXPECT_EQ(render("video", with_cover, std::nullopt, 4), std::nullopt);
  EXPECT_EQ(render("video", song("audio-only.mp4"), std::nullopt, 4), std::nullopt);
}

// The limit of 17 has no effect, and a font collection gives the same card size as a single font.
TEST_F(Render, FontCardIs512By288WhateverMaxDim) {
  EXPECT_EQ(render("font", kDejaVuSans, "17"), (Size{512, 288}));
  EXPECT_EQ(render("font", kZenHeiCollection), (Size{512, 288}));
  // The background colour (0.075, 0.08, 0.09) fills the card.
  auto corner = pixel(path("out.jpg"), 500, 10);
  // Scaled to 255, the background colour is about 19, 20 and 23; the margin of 4 allows for JPEG
  // loss.
  EXPECT_NEAR(corner[0], 19, 4);
  EXPECT_NEAR(corner[1], 20, 4);
  EXPECT_NEAR(corner[2], 23, 4);
  EXPECT_EQ(render("font", text_file("notes.ttf", "not a font"), std::nullopt, 10), std::nullopt);
}

}  // namespace
}  // namespace thumb_test
