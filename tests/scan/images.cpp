/*
 * Writes the pictures used by the decoder and scan tests through libvips. write_image fills a
 * pixel buffer from a callback, wraps it as an sRGB image and picks the saver from an explicit
 * format or else from the file name, so that name and bytes can disagree. write_solid goes through
 * it, while write_noise_jpeg builds its picture from libvips operations. Failures are thrown as
 * exceptions.
 */
#include "images.hpp"

#include <vips/vips8>

#include <stdexcept>
#include <vector>

namespace scan_fixtures {

namespace {
// extension() includes the dot, which substr(1) removes; a name without an extension falls back to
// PNG.
std::string ext_or(const std::filesystem::path& path, const std::string& format_ext) {
  if (!format_ext.empty()) return format_ext;
  std::string e = path.extension().string();
  return e.empty() ? "png" : e.substr(1);
}
}  // namespace

void write_image(const std::filesystem::path& path, int w, int h, const std::function<Rgba(int, int)>& pixel,
                 const std::string& format_ext, bool with_alpha) {
  if (vips_init("corvane-test") != 0) throw std::runtime_error("vips_init");
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  const int bands = with_alpha ? 4 : 3;
  std::vector<uint8_t> buf(std::size_t(w) * h * bands);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgba c = pixel(x, y);
      uint8_t* p = &buf[(std::size_t(y) * w + x) * bands];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      if (with_alpha) p[3] = c.a;
    }
  // new_from_memory does not copy the pixels, so buf has to live until the saver has run.
  vips::VImage img = vips::VImage::new_from_memory(buf.data(), buf.size(), w, h, bands, VIPS_FORMAT_UCHAR);
  img = img.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const std::string ext = ext_or(path, format_ext);
  if (ext == "jpg" || ext == "jpeg") {
    // JPEG has no alpha channel, so the colour bands alone are kept.
    if (with_alpha) img = img.extract_band(0, vips::VImage::option()->set("n", 3));
    img.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 95));
  } else if (ext == "png") {
    img.pngsave(path.c_str());
  } else if (ext == "webp") {
    img.webpsave(path.c_str(), vips::VImage::option()->set("lossless", true));
  } else if (ext == "tif" || ext == "tiff") {
    img.tiffsave(path.c_str());
  } else if (ext == "gif") {
    img.gifsave(path.c_str());
  } else if (ext == "bmp") {
    img.magicksave(path.c_str(), vips::VImage::option()->set("format", "bmp"));
  } else {
    throw std::runtime_error("unknown fixture format " + ext);
  }
}

void write_solid(const std::filesystem::path& path, int w, int h, Rgba c, const std::string& format_ext) {
  // Opaque colours are stored with three bands; any other alpha keeps the fourth.
  write_image(path, w, h, [c](int, int) { return c; }, format_ext, c.a != 255);
}

void write_noise_jpeg(const std::filesystem::path& path, int w, int h, unsigned seed) {
  if (vips_init("corvane-test") != 0) throw std::runtime_error("vips_init");
  vips::VImage noise = vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("mean", 128.0)->set("sigma", 40.0)->set("seed", int(seed)));
  // Band 0 of xyz holds x, so the ramp runs from 0 to just under 255 across the width.
  vips::VImage grad = vips::VImage::xyz(w, h).extract_band(0) * (255.0 / w);
  vips::VImage img = vips::VImage::bandjoin({noise, grad, (noise + grad) / 2}).cast(VIPS_FORMAT_UCHAR);
  img = img.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  img.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 85));
}

}  // namespace scan_fixtures
