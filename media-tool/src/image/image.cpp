// The libvips family: `image` (any still image the loaders read, fitted
// into maxDim x maxDim, never enlarged) and the full-reader half of `dims`
// for files whose header the tool does not read itself.
//
// Only picture loaders are used: a text file is never read as a matrix or
// CSV, and ImageMagick is reached only for the BMP, ICO/CUR and PSD files
// it is needed for, recognised by their signatures. The libraries get the
// input as /proc/self/fd/N, because both libvips ("x.png[page=2]") and
// ImageMagick ("msl:x", "x[0]") read options and coders out of file names.
#include <vips/vips.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "../common/deadline.hpp"
#include "../common/exit_codes.hpp"
#include "../common/image_header.hpp"
#include "../common/jpeg_out.hpp"
#include "../common/limits.hpp"
#include "../common/plugin_abi.hpp"
#include "../common/regular_file.hpp"
#include "../common/signatures.hpp"
#include "../common/sizing.hpp"

namespace thumb::image {
namespace {

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

void ignore_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

bool start_vips() {
  for (const char* domain : {"VIPS", "GLib", "GLib-GObject", "GModule"})
    g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      ignore_log, nullptr);
  if (VIPS_INIT("corvane-thumb") != 0) return false;
  vips_cache_set_max(0);
  return true;
}

bool signature_is(const RegularFile& file, std::initializer_list<std::string_view> signatures) {
  std::array<std::uint8_t, 4> head{};
  if (file.reader()(0, head.data(), head.size()) != head.size()) return false;
  for (auto sig : signatures)
    if (std::memcmp(head.data(), sig.data(), sig.size()) == 0) return true;
  return false;
}

// Whether the leading bytes are those of a format one of the allowed
// loaders reads. Asking libvips to find a loader lets every loader sniff the
// file, and some read a whole "line", which on gigabytes without a line
// feed means reading them all; this check decides from 1 KiB.
bool picture_signature(const RegularFile& file) {
  std::array<std::uint8_t, kSignatureWindow> head{};
  const std::size_t n = file.reader()(0, head.data(), head.size());
  const std::string_view h(reinterpret_cast<const char*>(head.data()), n);
  static constexpr std::string_view kAtStart[] = {
      "\xff\xd8\xff", "\x89PNG", "GIF8", "II*", "MM\0*", "II+", "MM\0+", "BM", "8BPS",
      "\xff\x4f\xff\x51", "\xff\x0a", "\x1f\x8b",
      std::string_view("\0\0\1\0", 4), std::string_view("\0\0\2\0", 4),
      std::string_view("\0\0\0\x0cjP  ", 8), std::string_view("\0\0\0\x0cJXL ", 8)};
  for (auto sig : kAtStart)
    if (h.starts_with(sig)) return true;
  if (h.size() >= 12 && h.starts_with("RIFF") && h.substr(8, 4) == "WEBP") return true;
  if (h.size() >= 8 && h.substr(4, 4) == "ftyp") return true;  // HEIF, AVIF
  return h.find("<svg") != std::string_view::npos || pdf_signature(h);
}

bool loader_allowed(const RegularFile& file) {
  if (!picture_signature(file)) return false;
  const char* loader = vips_foreign_find_load(file.descriptor_path().c_str());
  if (loader == nullptr) return false;
  std::string_view name(loader);
  static constexpr std::string_view kPictureLoaders[] = {
      "VipsForeignLoadJpegFile", "VipsForeignLoadPngFile", "VipsForeignLoadNsgifFile",
      "VipsForeignLoadWebpFile", "VipsForeignLoadTiffFile", "VipsForeignLoadHeifFile",
      "VipsForeignLoadSvgFile",  "VipsForeignLoadPdfFile", "VipsForeignLoadJp2kFile",
      "VipsForeignLoadJxlFile"};
  for (auto allowed : kPictureLoaders)
    if (name == allowed) return true;
  if (name == "VipsForeignLoadMagickFile")
    return signature_is(file, {"BM", std::string_view("\0\0\1\0", 4), std::string_view("\0\0\2\0", 4), "8BPS"});
  return false;
}

// The image's header, without decoding its pixels.
Image open_header(const RegularFile& file) {
  if (!file.is_open() || !loader_allowed(file)) return nullptr;
  return Image(vips_image_new_from_file(file.descriptor_path().c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
}

// The upright size in pixels (EXIF orientations 5 to 8 swap the sides).
PixelSize upright_size(VipsImage* image) {
  PixelSize size{vips_image_get_width(image), vips_image_get_height(image)};
  if (vips_image_get_orientation_swap(image)) std::swap(size.width, size.height);
  return size;
}

// sRGB, alpha flattened onto black, 8 bits, three bands.
std::optional<RgbImage> to_rgb(VipsImage* in) {
  VipsImage* step = nullptr;
  if (vips_colourspace(in, &step, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return std::nullopt;
  Image srgb(step);
  if (vips_image_hasalpha(srgb.get())) {
    if (vips_flatten(srgb.get(), &step, nullptr) != 0) return std::nullopt;
    srgb.reset(step);
  }
  if (vips_cast_uchar(srgb.get(), &step, nullptr) != 0) return std::nullopt;
  Image bytes(step);
  if (vips_image_get_bands(bytes.get()) != 3) {
    if (vips_extract_band(bytes.get(), &step, 0, "n", 3, nullptr) != 0) return std::nullopt;
    bytes.reset(step);
  }
  size_t size = 0;
  void* memory = vips_image_write_to_memory(bytes.get(), &size);
  if (memory == nullptr) return std::nullopt;
  RgbImage out{vips_image_get_width(bytes.get()), vips_image_get_height(bytes.get()), {}};
  auto* data = static_cast<std::uint8_t*>(memory);
  out.pixels.assign(data, data + size);
  g_free(memory);
  if (out.pixels.size() != static_cast<std::size_t>(out.width) * out.height * 3) return std::nullopt;
  return out;
}

// A run with a deadline passes its exit-code cell, under which the JPEG is
// written (see exit_code_within).
int render_image(const std::string& input, const std::string& output, double max_dim,
                 Guarded<int>* code = nullptr) {
  RegularFile file(input);
  Image header = open_header(file);
  if (!header) return kImageUnreadable;
  PixelSize source = upright_size(header.get());
  // A picture bomb is refused on its header, before any pixel is decoded.
  if (source.width < 1 || source.height < 1 || !pixels_allowed(source.width, source.height))
    return kImageUnreadable;
  header.reset();
  if (code) code->with([](int& c) { c = kRenderFailed; });  // read; what remains is the render
  auto target = image_target(static_cast<double>(source.width), static_cast<double>(source.height), max_dim);
  if (!target) return kRenderFailed;

  // Shrink-on-load where the format has it, then a Lanczos reduction to
  // exactly the target size; damaged pixel data fails the render.
  VipsImage* out = nullptr;
  if (vips_thumbnail(file.descriptor_path().c_str(), &out, static_cast<int>(target->width), "height",
                     static_cast<int>(target->height), "size", VIPS_SIZE_FORCE, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                     nullptr) != 0)
    return kRenderFailed;
  Image thumbnail(out);
  if (vips_image_get_width(out) != target->width || vips_image_get_height(out) != target->height)
    return kRenderFailed;
  auto rgb = to_rgb(thumbnail.get());
  if (!rgb) return kRenderFailed;
  if (code) return code->with([&](int& c) { return c = save_jpeg(*rgb, output) ? kOk : kRenderFailed; });
  return save_jpeg(*rgb, output) ? kOk : kRenderFailed;
}

bool starts_as_pdf(const std::string& input) {
  RegularFile file(input);
  std::array<std::uint8_t, kSignatureWindow> head{};
  const std::size_t n = file.is_open() ? file.reader()(0, head.data(), head.size()) : 0;
  return pdf_signature(std::string_view(reinterpret_cast<const char*>(head.data()), n));
}

// libvips reads a PDF with the same reader as the pdf mode, which reads a
// damaged document through before it fails: such a run gets the pdf mode's time.
int render_image_in_time(const std::string& input, const std::string& output, double max_dim) {
  if (!starts_as_pdf(input)) return render_image(input, output, max_dim);
  return exit_code_within(kPdfWait, kImageUnreadable, [input, output, max_dim](Guarded<int>& code) {
    const int result = render_image(input, output, max_dim, &code);
    code.with([&](int& c) { c = result; });
  });
}

// The full reader's answer for `dims`: the size of the loaded picture.
int print_dims(const std::string& input) {
  RegularFile file(input);
  Image header = open_header(file);
  if (!header) return kNoDims;
  PixelSize size = upright_size(header.get());
  if (size.width < 1 || size.height < 1) return kNoDims;
  std::printf("%lld %lld\n", static_cast<long long>(size.width), static_cast<long long>(size.height));
  return kOk;
}

}  // namespace
}  // namespace thumb::image

extern "C" __attribute__((visibility("default"))) int corvane_thumb_run(const char* mode, const char* input,
                                                                         const char* output, double max_dim) {
  using namespace thumb;
  std::string_view m(mode);
  bool dims = m == "dims";
  if (!image::start_vips()) return dims ? kNoDims : kImageUnreadable;
  if (dims) return image::print_dims(input);
  if (m == "image") return image::render_image_in_time(input, output, max_dim);
  return kUsage;
}
