// The real media tool on a generated library: a scan records durations, and
// every kind gets the pictures it should, once.
#include <gtest/gtest.h>

#include <sstream>

#include "fixture.hpp"
#include "models/classify.hpp"
#include "preview/tool.hpp"
#include "util/process.hpp"

namespace {

using preview_test::jpeg_size;
using preview_test::write_image;
using testing_support::write_file;
namespace fs = std::filesystem;

// A one-page PDF of 200 x 100 points with a filled rectangle.
std::string tiny_pdf() {
  // The object at index i gets number i + 1, and references such as "2 0 R" rely on that.
  // Reordering the list would break the links from catalog to page to content.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
      "<< /Length 30 >>\nstream\n1 0 0 rg 10 10 100 50 re f\nendstream",
  };
  std::ostringstream out;
  out << "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The position is taken just before the object's header is written, as the cross-reference
    // table needs it. The header line is 9 bytes long, so the first object is at offset 9.
    offsets.push_back(static_cast<std::size_t>(out.tellp()));
    out << i + 1 << " 0 obj\n" << objects[i] << "\nendobj\n";
  }
  std::size_t xref = static_cast<std::size_t>(out.tellp());
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list: 4 objects give 5 entries.
  out << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
  for (auto o : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes, hence the zero padding to ten digits and
    // the space before the line end. Offset 9 becomes "0000000009 00000 n ".
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out << line;
  }
  out << "trailer\n<< /Size " << objects.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
  return out.str();
}

class PreviewEndToEndTest : public preview_test::PreviewTest {
 protected:
  // The skip returns from this function, so without a real tool the base set-up does not run and
  // state_ and env_ stay empty. The test body is then not run either.
  void SetUp() override {
    if (!preview_test::carry_real_tool()) GTEST_SKIP() << "this build made no media tool";
    PreviewTest::SetUp();
  }
  // Writes rel into the library with the given arguments; the output name comes last, and its
  // extension selects the container. A failed ASSERT leaves only this helper, so the calling test
  // goes on.
  void ffmpeg(const std::string& rel, std::vector<std::string> args) {
    std::vector<std::string> argv{"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(file(rel).string());
    auto run = util::run_process(argv);
    ASSERT_TRUE(run && run->ok()) << "ffmpeg could not make " << rel;
  }
  // Gives nothing when the column is NULL. A missing row is a test failure instead, so "no
  // duration" cannot be confused with "not scanned".
  std::optional<int64_t> duration(const std::string& rel) {
    auto lock = state_->lock();
    auto st = (*lock)->conn().prepare("SELECT duration_ms FROM asset WHERE rel_path = ?1");
    st->bind(1, rel);
    EXPECT_TRUE(*st->step());
    return *st->get_opt_int(0);
  }
  // Returns the raw JSON reply: a quoted path, or the word null when there is no picture. The id
  // is computed from library 1 and the relative path, so it has to match the one the scan stored.
  std::string picture(const char* command, const std::string& rel) {
    auto reply = call(command, models::asset_id(1, rel));
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *reply : "";
  }
};

TEST_F(PreviewEndToEndTest, AGeneratedLibraryGetsItsPicturesAndDurations) {
  write_image(file("wide.png"), 100, 50);
  write_image(file("photo.jpg"), 1600, 1200);
  // Only serves as cover art for the two songs below and is removed before the scan, so it never
  // becomes an asset.
  write_image(file("cover.png"), 300, 200);
  write_image(file("phone.heic"), 640, 480);
  write_file(file("logo.svg"),
             "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='150'><rect width='300' height='150' "
             "fill='#2a6'/></svg>");
  write_file(file("doc.pdf"), tiny_pdf());
  // Has the same PDF bytes as doc.pdf under another extension.
  write_file(file("art.ai"), tiny_pdf());
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", file("sans.ttf"));
  const std::vector<std::string> movie = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2",
                                          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
  ffmpeg("clip.mp4", movie);
  ffmpeg("clip.mov", movie);
  ffmpeg("clip.mkv", movie);
  // Input 0 is a two-second tone and input 1 the cover. The maps take the sound from one and the
  // picture from the other, and attached_pic marks that picture as cover art, not as a video
  // track.
  const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=2",
                                         "-i", file("cover.png").string(), "-map", "0:a", "-map", "1:v",
                                         "-disposition:v", "attached_pic"};
  auto with = [](std::vector<std::string> v, std::vector<std::string> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  ffmpeg("song.mp3", with(tone, {"-c:v", "mjpeg", "-c:a", "libmp3lame", "-id3v2_version", "3"}));
  ffmpeg("song.m4a", with(tone, {"-c:v", "png", "-c:a", "aac"}));
  fs::remove(file("cover.png"));

  auto scan = commands::dispatch(*env_, "scan_library", "{\"libraryId\":1}");
  ASSERT_TRUE(scan) << scan.error();

  // Durations from the tool for audio and the readable videos; none for mkv.
  for (const char* rel : {"clip.mp4", "clip.mov"}) EXPECT_NEAR(duration(rel).value_or(0), 2000, 100) << rel;
  // The tolerance leaves room for encoders that pad the sound to whole frames. A NULL duration
  // turns into 0 and fails.
  for (const char* rel : {"song.mp3", "song.m4a"}) EXPECT_NEAR(duration(rel).value_or(0), 2000, 100) << rel;
  EXPECT_EQ(duration("clip.mkv"), std::nullopt);
  {
    auto lock = state_->lock();
    // Clears one recorded duration so that the next command has a gap to fill. The block releases
    // the lock before that command is dispatched.
    ASSERT_TRUE((*lock)->conn().exec("UPDATE asset SET duration_ms = NULL WHERE rel_path = 'clip.mov'"));
  }
  ASSERT_TRUE(commands::dispatch(*env_, "ensure_video_durations", "{\"libraryId\":1}"));
  EXPECT_NEAR(duration("clip.mov").value_or(0), 2000, 100) << "back-filled";

  const fs::path thumbs = data() / "thumbnails/1";
  auto thumb = [&](const std::string& rel) { return thumbs / (models::asset_id(1, rel) + ".jpg"); };
  auto quoted = [](const fs::path& p) { return "\"" + p.string() + "\""; };

  // In-process: the longer side becomes 512, small images included.
  EXPECT_EQ(picture("ensure_thumbnail", "wide.png"), quoted(thumb("wide.png")));
  // The factor is 512 / 100 = 5.12, so the height of 50 becomes 256.
  EXPECT_EQ(jpeg_size(thumb("wide.png")), std::pair(512, 256));
  EXPECT_EQ(picture("ensure_thumbnail", "photo.jpg"), quoted(thumb("photo.jpg")));
  // The factor is 512 / 1600 = 0.32, so 1200 becomes 384.
  EXPECT_EQ(jpeg_size(thumb("photo.jpg")), std::pair(512, 384));

  // Through the tool: a JPEG that fits into 512 x 512.
  for (const char* rel : {"phone.heic", "logo.svg", "clip.mp4", "clip.mov", "doc.pdf", "art.ai", "sans.ttf"}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(picture("ensure_thumbnail", rel), quoted(thumb(rel)));
    auto size = jpeg_size(thumb(rel));
    ASSERT_TRUE(size);
    EXPECT_GT(size->first, 0);
    EXPECT_LE(std::max(size->first, size->second), 512);
  }
  EXPECT_EQ(jpeg_size(thumb("phone.heic")), std::pair(512, 384));
  // A kind without a thumbnail answers null as a successful reply; an error would already fail
  // inside picture.
  EXPECT_EQ(picture("ensure_thumbnail", "clip.mkv"), "null");
  EXPECT_EQ(picture("ensure_thumbnail", "song.mp3"), "null");

  for (const char* rel : {"song.mp3", "song.m4a"}) {
    SCOPED_TRACE(rel);
    const fs::path cover = thumbs / (models::asset_id(1, rel) + ".cover.jpg");
    EXPECT_EQ(picture("ensure_cover", rel), quoted(cover));
    EXPECT_EQ(jpeg_size(cover), std::pair(300, 200));  // the tool never enlarges
  }

  const fs::path previews = data() / "previews/1";
  for (const char* rel : {"phone.heic", "doc.pdf", "art.ai"}) {
    SCOPED_TRACE(rel);
    const fs::path p = previews / (models::asset_id(1, rel) + ".jpg");
    EXPECT_EQ(picture("ensure_preview_image", rel), quoted(p));
    auto size = jpeg_size(p);
    ASSERT_TRUE(size);
    EXPECT_LE(std::max(size->first, size->second), 1400);
  }
  // The page of 200 x 100 points is drawn at seven times its size to reach the 1400 limit on the
  // longer side.
  EXPECT_EQ(jpeg_size(previews / (models::asset_id(1, "doc.pdf") + ".jpg")), std::pair(1400, 700));
  for (const char* rel : {"wide.png", "photo.jpg", "logo.svg", "clip.mp4"})
    EXPECT_EQ(picture("ensure_preview_image", rel), "null") << rel;

  // The second round answers from the cache: nothing is written again.
  std::vector<std::pair<fs::path, fs::file_time_type>> written;
  for (const auto& dir : {thumbs, previews})
    for (const auto& e : fs::directory_iterator(dir)) written.emplace_back(e.path(), e.last_write_time());
  // Nine thumbnails (two made in-process, seven by the tool), two covers and three previews. The
  // exact count also shows that no temporary files remain and that the null replies left nothing
  // behind.
  EXPECT_EQ(written.size(), 9u + 2u + 3u);
  for (const char* rel : {"wide.png", "photo.jpg", "phone.heic", "logo.svg", "clip.mp4", "doc.pdf", "sans.ttf"})
    EXPECT_EQ(picture("ensure_thumbnail", rel), quoted(thumb(rel)));
  // The times were noted before the second round, so a thumbnail rendered again would show a newer
  // one.
  for (const auto& [path, when] : written) EXPECT_EQ(fs::last_write_time(path), when) << path;
}

}  // namespace
