/*
 * Builds each test's input files in a folder of its own and measures the pictures the tool writes.
 * SetUp must have set dir_ before a maker runs, because path() puts every file below it. Makers
 * return the full path, so one can feed another, as when a cover from image() goes into song().
 * Pictures are made in this process by libvips, which the functions using it start themselves,
 * while movies and audio come from a separate ffmpeg process.
 */
#include "fixtures.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <vips/vips.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace thumb_test {
namespace {

void start_vips() {
  // A static local is initialised once per process, so every helper that needs libvips can call
  // this first.
  static bool started = [] {
    VIPS_INIT("test_media_tool");
    vips_cache_set_max(0);  // tests rewrite the same output names
    return true;
  }();
  (void)started;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  // The size test comes first because the subtraction would wrap round for a string shorter than
  // the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A gradient, so scaled pictures are not all one colour.
VipsImage* gradient(int width, int height) {
  VipsImage *x = nullptr, *rgb = nullptr;
  // Each pixel of this two-band picture holds its own x and y, which become the first two colour
  // bands.
  vips_xyz(&x, width, height, nullptr);
  VipsImage* bands[3] = {nullptr, nullptr, nullptr};
  vips_extract_band(x, &bands[0], 0, nullptr);
  vips_extract_band(x, &bands[1], 1, nullptr);
  // The third band is x * 0.5 + 40, so x = 100 gives 90.
  vips_linear1(bands[0], &bands[2], 0.5, 40, nullptr);
  vips_bandjoin(bands, &rgb, 3, nullptr);
  VipsImage* out = nullptr;
  // The cast clips at 255: the first band is flat from x = 255 on, the third from x = 430.
  vips_cast_uchar(rgb, &out, nullptr);
  // libvips operations hold references to their inputs, so these can be dropped here; the caller
  // owns only the returned picture.
  for (auto* b : bands) g_object_unref(b);
  g_object_unref(rgb);
  g_object_unref(x);
  return out;
}

}  // namespace

void MediaTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "media-tool-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void MediaTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string MediaTest::image(const std::string& name, int width, int height) {
  start_vips();
  std::string file = path(name);
  VipsImage* picture = gradient(width, height);
  int failed;
  // These two formats are named to ImageMagick explicitly; for the others libvips picks the writer
  // from the suffix.
  if (ends_with(name, ".ico") || ends_with(name, ".psd"))
    failed = vips_magicksave(picture, file.c_str(), "format", ends_with(name, ".ico") ? "ico" : "psd", nullptr);
  else
    failed = vips_image_write_to_file(picture, file.c_str(), nullptr);
  g_object_unref(picture);
  vips_error_clear();
  // The size is asked for only after a successful write, since file_size throws when there is no
  // file. An empty file also counts as a format that cannot be written.
  return failed == 0 && std::filesystem::file_size(file) > 0 ? file : std::string();
}

std::string MediaTest::noisy_png(const std::string& name, int width, int height) {
  start_vips();
  std::string file = path(name);
  VipsImage *noise = nullptr, *bytes = nullptr;
  vips_gaussnoise(&noise, width, height, "sigma", 60.0, nullptr);
  vips_cast_uchar(noise, &bytes, nullptr);
  EXPECT_EQ(vips_image_write_to_file(bytes, file.c_str(), nullptr), 0);
  g_object_unref(bytes);
  g_object_unref(noise);
  return file;
}

std::string MediaTest::pdf(const std::string& name, double width, double height) {
  std::string file = path(name);
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
  // On a 612x792 page this is a 306 x 237.6 point rectangle, starting at 61.2, 79.2.
  cairo_rectangle(cr, width * 0.1, height * 0.1, width * 0.5, height * 0.3);
  cairo_fill(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  // Finishing the surface completes the PDF on disk before its path is handed out.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return file;
}

std::string MediaTest::text_file(const std::string& name, const std::string& content) {
  std::string file = path(name);
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the caller uses the path.
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

std::string MediaTest::ffmpeg(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string file = path(name);
  // ffmpeg applies options to the file that follows them, so the output name must come last.
  argv.push_back(file);
  RunResult r = run_program(argv);
  EXPECT_EQ(r.exit_code, 0) << "ffmpeg failed making " << name;
  return file;
}

std::string MediaTest::truncated(const std::string& source, const std::string& name, std::size_t bytes) {
  std::ifstream in(source, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text_file(name, data.substr(0, std::min(bytes, data.size())));
}

std::string MediaTest::movie() {
  // Both generated sources are endless; -t 3 is what ends the clip.
  return ffmpeg("clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=44100", "-t", "3", "-c:v", "libx264", "-preset",
                             "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k"});
}

std::string MediaTest::split_movie() {
  return ffmpeg("split.mp4", {"-f", "lavfi", "-i",
                              "color=c=red:s=320x240:r=10:d=2,drawbox=x=160:y=0:w=160:h=240:color=blue:t=fill",
                              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

std::string MediaTest::song(const std::string& name, const std::string& cover) {
  std::vector<std::string> args{"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=2"};
  if (!cover.empty()) {
    // The disposition marks the picture as cover art instead of an ordinary video stream.
    args.insert(args.end(), {"-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v",
                             "attached_pic"});
  }
  return ffmpeg(name, args);
}

std::optional<Size> MediaTest::jpeg_size(const std::string& file) {
  start_vips();
  // The loader is chosen by content, so a PNG named .jpg gives nothing here.
  const char* loader = vips_foreign_find_load(file.c_str());
  if (loader == nullptr || std::string(loader) != "VipsForeignLoadJpegFile") {
    vips_error_clear();
    return std::nullopt;
  }
  VipsImage* image = vips_image_new_from_file(file.c_str(), nullptr);
  if (image == nullptr) return std::nullopt;
  Size size{vips_image_get_width(image), vips_image_get_height(image)};
  g_object_unref(image);
  return size;
}

std::array<int, 3> MediaTest::pixel(const std::string& file, int x, int y) {
  start_vips();
  // No channel can be -1, so this value tells a failed read from black.
  std::array<int, 3> rgb{-1, -1, -1};
  VipsImage* image = vips_image_new_from_file(file.c_str(), nullptr);
  if (image == nullptr) return rgb;
  double* values = nullptr;
  int n = 0;
  if (vips_getpoint(image, &values, &n, x, y, nullptr) == 0 && n >= 3) {
    rgb = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2])};
    g_free(values);
  }
  g_object_unref(image);
  return rgb;
}

}  // namespace thumb_test
