// Hostile input: files that lie about their type, truncated files, picture
// bombs, giant PDF pages, huge maxDim values and non-regular inputs all end
// with a failure code (or a bounded success), never a hang.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "fixtures.hpp"

namespace thumb_test {
namespace {

class HostileInput : public MediaTest {
 protected:
  int exit_of(const std::vector<std::string>& args) {
    RunResult r = run_tool(args);
    EXPECT_FALSE(r.timed_out);
    return r.exit_code;
  }
};

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffff;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A well-formed PNG header announcing width x height, with a token of data.
std::string png_bomb(std::uint32_t width, std::uint32_t height) {
  std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  std::string idat("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) + png_chunk("IEND", "");
}

// A baseline JPEG header announcing 65000 x 65000.
std::string jpeg_bomb() {
  std::string sof("\xff\xc0\x00\x11\x08\xfd\xe8\xfd\xe8\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
  return std::string("\xff\xd8", 2) + sof + std::string("\xff\xd9", 2);
}

// A one-page PDF written by hand with the given media box.
std::string pdf_with_media_box(const std::string& box) {
  std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Contents 4 0 R >>",
      "<< /Length 20 >>\nstream\n0 0 1 rg 0 0 9 9 re f\nendstream",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < 4; ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  out += "xref\n0 5\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

TEST_F(HostileInput, FilesThatLieAboutTheirType) {
  std::string out = path("out.jpg");
  std::string text = "just some text, nothing to see\n";
  std::string mkv = ffmpeg("real.mkv", {"-i", movie(), "-c", "copy"});
  std::string mkv_as_mp4 = path("movie.mp4");
  std::filesystem::copy_file(mkv, mkv_as_mp4);
  std::string png_as_pdf = path("page.pdf");
  std::filesystem::copy_file(image("p.png", 40, 30), png_as_pdf);

  EXPECT_EQ(exit_of({"duration", text_file("t.mp4", text)}), 6);
  EXPECT_EQ(exit_of({"video", text_file("t.mov", text), out}), 4);
  EXPECT_EQ(exit_of({"duration", mkv_as_mp4}), 6);
  EXPECT_EQ(exit_of({"video", mkv_as_mp4, out}), 4);
  EXPECT_EQ(exit_of({"dims", text_file("t.png", text)}), 7);
  EXPECT_EQ(exit_of({"image", text_file("t.jpg", text), out}), 5);
  EXPECT_EQ(exit_of({"pdf", png_as_pdf, out}), 3);
  EXPECT_EQ(exit_of({"audio", text_file("t.mp3", text), out}), 9);
  EXPECT_EQ(exit_of({"font", text_file("t.otf", text), out}), 10);
  // Content decides, not the name: a PNG named .jpg is still read.
  std::string png_as_jpg = path("photo.jpg");
  std::filesystem::copy_file(image("q.png", 40, 30), png_as_jpg);
  EXPECT_EQ(exit_of({"image", png_as_jpg, out}), 0);
}

TEST_F(HostileInput, TruncatedFiles) {
  std::string out = path("out.jpg");
  std::string clip = movie();  // its movie header comes after the media data
  std::string half = truncated(clip, "half.mp4", std::filesystem::file_size(clip) / 2);
  EXPECT_EQ(exit_of({"duration", half}), 6);
  EXPECT_EQ(exit_of({"video", half, out}), 4);
  EXPECT_EQ(run_tool({"meta", half}).out, "{}\n");
  std::string noisy = noisy_png("noise.png", 800, 600);
  EXPECT_EQ(exit_of({"image", truncated(noisy, "cut.png", std::filesystem::file_size(noisy) / 2), out}), 4);
  EXPECT_EQ(exit_of({"pdf", truncated(pdf("p.pdf", 612, 792), "cut.pdf", 100), out}), 3);
  EXPECT_EQ(exit_of({"font", truncated(kDejaVuSans, "cut.ttf", 3000), out}), 10);
  EXPECT_EQ(run_tool({"fontinfo", truncated(kDejaVuSans, "cut2.ttf", 3000)}).out, "{}\n");
  EXPECT_EQ(exit_of({"audio", truncated(song("s.mp3", image("c.png", 300, 300)), "cut.mp3", 600), out}), 9);
}

TEST_F(HostileInput, PictureBombsAreRefusedOnTheirHeader) {
  std::string out = path("out.jpg");
  std::string png = text_file("bomb.png", png_bomb(60000, 60000));
  std::string jpg = text_file("bomb.jpg", jpeg_bomb());
  // Refused before decoding (5), not failed while decoding (4).
  EXPECT_EQ(exit_of({"image", png, out}), 5);
  EXPECT_EQ(exit_of({"image", jpg, out}), 5);
  // Reading the header alone is harmless and answers.
  EXPECT_EQ(run_tool({"dims", png}).out, "60000 60000\n");
  EXPECT_EQ(run_tool({"dims", jpg}).out, "65000 65000\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Gigabytes of another kind (a sparse file costs no disk) are refused on
// their first bytes with each mode's failure code.
TEST_F(HostileInput, LargeFilesOfAnotherKindAreRefusedOnTheirFirstBytes) {
  const std::string out = path("out.jpg");
  const std::string zeros = path("zeros.pdf");
  { std::ofstream(zeros).put('\0'); }
  std::filesystem::resize_file(zeros, std::uintmax_t{6} << 30);
  EXPECT_EQ(exit_of({"pdf", zeros, out}), 3);
  EXPECT_EQ(exit_of({"dims", zeros}), 7);
  EXPECT_EQ(exit_of({"image", zeros, out}), 5);
  // A PDF header later than the first 1024 bytes does not count.
  const std::string late = text_file("late.pdf", std::string(1030, ' ') + pdf_with_media_box("0 0 612 792"));
  EXPECT_EQ(exit_of({"pdf", late, out}), 3);
  EXPECT_EQ(exit_of({"pdf", text_file("p.pdf", pdf_with_media_box("0 0 612 792")), out}), 0);
}

// A PDF header and then a gigabyte of nothing (sparse): the reader would
// read it all through to rebuild the document; the run gives up in time with
// the mode's failure code.
TEST_F(HostileInput, DamagedPdfEndsInTime) {
  const std::string out = path("out.jpg");
  const std::string damaged = path("damaged.pdf");
  { std::ofstream(damaged) << "%PDF-1.7\n"; }
  std::filesystem::resize_file(damaged, std::uintmax_t{1} << 30);
  struct Case {
    const char* mode;
    int code;
  };
  for (const Case& c : {Case{"pdf", 3}, Case{"image", 5}}) {
    RunResult r = run_program({CORVANE_THUMB_PATH, c.mode, damaged, out}, std::chrono::seconds(20));
    EXPECT_FALSE(r.timed_out) << c.mode;
    EXPECT_EQ(r.exit_code, c.code) << c.mode;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(HostileInput, GiantPdfMediaBox) {
  std::string out = path("out.jpg");
  std::string giant = text_file("giant.pdf", pdf_with_media_box("0 0 14400000 14400000"));
  // The page is drawn at the requested size, not at its own.
  EXPECT_EQ(exit_of({"pdf", giant, out}), 0);
  EXPECT_EQ(jpeg_size(out), (Size{512, 512}));
  std::string sliver = text_file("sliver.pdf", pdf_with_media_box("0 0 1 14400000"));
  EXPECT_EQ(exit_of({"pdf", sliver, out}), 0);
  EXPECT_EQ(jpeg_size(out), (Size{1, 512}));
  // Read as a still image it would be drawn at its own size: refused.
  std::string large = text_file("large.pdf", pdf_with_media_box("0 0 200000 200000"));
  EXPECT_EQ(exit_of({"image", large, out}), 5);
}

TEST_F(HostileInput, HugeMaxDimNeverAllocatesBeyondTheSource) {
  std::string out = path("out.jpg");
  std::string page = pdf("page.pdf", 612, 792);
  for (std::string max_dim : {"1e9", "inf", "1e300"}) EXPECT_EQ(exit_of({"pdf", page, out, max_dim}), 4) << max_dim;
  EXPECT_EQ(exit_of({"pdf", page, out, "nan"}), 0);  // NaN scales to the smallest page
  EXPECT_EQ(jpeg_size(out), (Size{1, 1}));
  EXPECT_EQ(exit_of({"image", image("p.png", 300, 200), out, "1e9"}), 0);
  EXPECT_EQ(jpeg_size(out), (Size{300, 200}));
  EXPECT_EQ(exit_of({"video", movie(), out, "1e9"}), 0);
  EXPECT_EQ(jpeg_size(out), (Size{320, 240}));
  EXPECT_EQ(exit_of({"audio", song("s.mp3", image("c.png", 300, 200)), out, "1e9"}), 0);
  EXPECT_EQ(jpeg_size(out), (Size{300, 200}));
  EXPECT_EQ(exit_of({"font", kDejaVuSans, out, "1e9"}), 0);
  EXPECT_EQ(jpeg_size(out), (Size{512, 288}));
}

TEST_F(HostileInput, FileNamesAreNeverReadAsOptionsOrProtocols) {
  std::string out = path("out.jpg");
  struct Case {
    std::string source, name, mode;
  };
  const Case cases[] = {
      {image("a.png", 64, 48), "page.png[shrink=4]", "image"},  // loader options
      {image("b.bmp", 64, 48), "msl:picture.bmp", "image"},      // a coder prefix
      {image("c.png", 64, 48), "frame[1]", "dims"},
      {movie(), "concat:clip.mp4", "video"},                      // a protocol
      {movie(), "subfile,,start,0,end,0,,:clip.mp4", "duration"},
  };
  for (const auto& c : cases) {
    std::string odd = path(c.name);
    std::filesystem::copy_file(c.source, odd);
    std::vector<std::string> args{c.mode, odd};
    if (c.mode == "image" || c.mode == "video") args.push_back(out);
    RunResult r = run_tool(args);
    EXPECT_EQ(r.exit_code, 0) << c.name;
    if (c.mode == "image") {
      EXPECT_EQ(jpeg_size(out), (Size{64, 48})) << c.name;
    } else if (c.mode == "dims") {
      EXPECT_EQ(r.out, "64 48\n") << c.name;
    }
  }
}

TEST_F(HostileInput, PipesAndFoldersAreNotRead) {
  std::string fifo = path("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string out = path("out.jpg");
  EXPECT_EQ(exit_of({"dims", fifo}), 7);
  EXPECT_EQ(exit_of({"image", fifo, out}), 5);
  EXPECT_EQ(exit_of({"pdf", fifo, out}), 3);
  EXPECT_EQ(exit_of({"font", fifo, out}), 10);
  EXPECT_EQ(run_tool({"fontinfo", fifo}).out, "{}\n");
  EXPECT_EQ(exit_of({"duration", dir_}), 6);
}

}  // namespace
}  // namespace thumb_test
