// In-process image decoding on libvips. Every reader goes through
// open_image(): the file is opened without following a link and without
// blocking, must be a regular file, and its leading bytes decide the loader.
#include "color/decoder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <utility>

#include <vips/vips8>

#include "media-tool/src/common/limits.hpp"

namespace color {
namespace {

bool vips_ready() {
  // vips_init is idempotent; the static makes the first call thread-safe.
  static const bool ok = vips_init("corvane") == 0;
  return ok;
}

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr std::size_t kHeadBytes = 64;

// An opened image file: its descriptor (blocking again, at offset 0, closed
// with the object), its size, its leading bytes and its format.
class OpenImage {
 public:
  static std::optional<OpenImage> open(const std::filesystem::path& path);
  // Takes an opened regular file (a library file opened below its root).
  static std::optional<OpenImage> adopt(int fd);
  // The same on a copy of the descriptor, which stays the caller's.
  static std::optional<OpenImage> borrow(int fd) {
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return std::nullopt;
    return adopt(own);
  }
  OpenImage(OpenImage&& o) noexcept
      : fd(std::exchange(o.fd, -1)), size(o.size), format(o.format), head(std::move(o.head)) {}
  OpenImage(const OpenImage&) = delete;
  OpenImage& operator=(const OpenImage&) = delete;
  ~OpenImage() {
    if (fd >= 0) ::close(fd);
  }

  int fd = -1;
  off_t size = 0;
  ImageFormat format = ImageFormat::Jpeg;
  std::string head;

 private:
  OpenImage() = default;
};

std::optional<OpenImage> OpenImage::open(const std::filesystem::path& path) {
  // Only a regular file is opened at all (opening a device can act on it);
  // O_NONBLOCK and the second check cover a swap in between.
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) != 0 || !S_ISREG(lst.st_mode)) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  return adopt(fd);
}

std::optional<OpenImage> OpenImage::adopt(int fd) {
  OpenImage img;
  img.fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  char buf[kHeadBytes];
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n <= 0) return std::nullopt;
  img.size = st.st_size;
  img.head.assign(buf, static_cast<std::size_t>(n));
  auto f = sniff_format(img.head);
  if (!f) return std::nullopt;
  img.format = *f;
  return img;
}

bool bmp_header_ok(std::string_view head) {
  if (head.size() < 26 || head[0] != 'B' || head[1] != 'M') return false;
  uint32_t dib = le32(reinterpret_cast<const unsigned char*>(head.data()) + 14);
  switch (dib) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: return true;
    default: return false;
  }
}

}  // namespace

bool decodable_size(int64_t width, int64_t height) { return thumb::pixels_allowed(width, height); }

std::optional<std::pair<int64_t, int64_t>> bmp_dims(std::string_view head) {
  if (!bmp_header_ok(head)) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(head.data());
  int64_t w, h;
  if (le32(p + 14) == 12) {
    w = le16(p + 18);
    h = le16(p + 20);
  } else {
    w = static_cast<int32_t>(le32(p + 18));
    h = static_cast<int32_t>(le32(p + 22));
    if (h < 0) h = -h;  // top-down rows
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  return std::pair{w, h};
}

namespace {

const char* source_loader(ImageFormat f) {
  switch (f) {
    case ImageFormat::Jpeg: return "jpegload_source";
    case ImageFormat::Png: return "pngload_source";
    case ImageFormat::Gif: return "gifload_source";
    case ImageFormat::WebP: return "webpload_source";
    case ImageFormat::Tiff: return "tiffload_source";
    case ImageFormat::Bmp: return nullptr;  // read through ImageMagick from memory
  }
  return nullptr;
}

// Largest BMP accepted for decoding; the whole file is read into memory.
constexpr off_t kMaxBmpBytes = off_t(512) << 20;

// Builds one loader operation directly, bypassing the operation cache: a
// loader is never reused, and the cache's global lock is what many images
// decoding side by side would otherwise queue on.
vips::VImage build_loader(const char* name, const std::function<void(VipsOperation*)>& set_args) {
  VipsOperation* op = vips_operation_new(name);
  if (!op) throw vips::VError();
  set_args(op);
  if (vips_object_build(VIPS_OBJECT(op)) != 0) {
    vips_object_unref_outputs(VIPS_OBJECT(op));
    g_object_unref(op);
    throw vips::VError();
  }
  VipsImage* out = nullptr;
  g_object_get(op, "out", &out, nullptr);  // a reference of our own
  vips_object_unref_outputs(VIPS_OBJECT(op));
  g_object_unref(op);
  if (!out) throw vips::VError();
  return vips::VImage(out);  // takes over that reference
}

// Loads the image lazily (header now, pixels on demand). shrink > 1 asks
// JPEG and WebP to reduce while decoding.
vips::VImage load(const OpenImage& img, vips::VSource& src, int shrink = 1) {
  if (img.format == ImageFormat::Bmp) {
    if (img.size <= 0 || img.size > kMaxBmpBytes) throw vips::VError("bmp too large");
    std::string bytes(static_cast<std::size_t>(img.size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::pread(img.fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    VipsBlob* blob = vips_blob_copy(bytes.data(), bytes.size());
    try {
      vips::VImage out = build_loader("magickload_buffer", [&](VipsOperation* op) { g_object_set(op, "buffer", blob, nullptr); });
      vips_area_unref(VIPS_AREA(blob));
      return out;
    } catch (...) {
      vips_area_unref(VIPS_AREA(blob));
      throw;
    }
  }
  VipsSource* source = src.get_source();
  return build_loader(source_loader(img.format), [&](VipsOperation* op) {
    g_object_set(op, "source", source, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (shrink > 1 && img.format == ImageFormat::Jpeg) g_object_set(op, "shrink", shrink, nullptr);
    if (shrink > 1 && img.format == ImageFormat::WebP) g_object_set(op, "scale", 1.0 / shrink, nullptr);
  });
}

}  // namespace

std::optional<ImageFormat> sniff_format(std::string_view h) {
  auto starts = [&](std::string_view magic) { return h.substr(0, magic.size()) == magic; };
  if (starts("\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts("\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
  if (starts("GIF87a") || starts("GIF89a")) return ImageFormat::Gif;
  if (h.size() >= 12 && starts("RIFF") && h.substr(8, 4) == "WEBP") return ImageFormat::WebP;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
      starts(std::string_view("II+\0", 4)) || starts(std::string_view("MM\0+", 4)))
    return ImageFormat::Tiff;
  if (bmp_header_ok(h)) return ImageFormat::Bmp;
  return std::nullopt;
}

namespace {

// Box-averages rows of 8-bit RGBA into a grid of cells, weighting colour by
// alpha (premultiplied), so transparent pixels do not tint their neighbours.
class AreaReducer {
 public:
  AreaReducer(int src_w, int src_h, int cells_w, int cells_h)
      : sw_(src_w), sh_(src_h), cw_(cells_w), ch_(cells_h), sums_(std::size_t(cells_w) * cells_h * 5, 0.0) {
    col_cell_.resize(std::size_t(src_w));
    for (int x = 0; x < src_w; ++x) col_cell_[std::size_t(x)] = int(int64_t(x) * cells_w / src_w);
  }

  void add_row(int y, const uint8_t* rgba) {
    const int cy = int(int64_t(y) * ch_ / sh_);
    double* row = &sums_[std::size_t(cy) * cw_ * 5];
    for (int x = 0; x < sw_; ++x, rgba += 4) {
      double* cell = row + std::size_t(col_cell_[std::size_t(x)]) * 5;
      const double a = rgba[3];
      cell[0] += rgba[0] * a;
      cell[1] += rgba[1] * a;
      cell[2] += rgba[2] * a;
      cell[3] += a;
      cell[4] += 1;
    }
  }

  // The cells as straight (not premultiplied) RGBA, scaled up by repetition
  // to out_w x out_h when the source was smaller than the target.
  RgbaImage result(int out_w, int out_h) const {
    std::vector<uint8_t> cells(std::size_t(cw_) * ch_ * 4, 0);
    for (std::size_t i = 0; i < std::size_t(cw_) * ch_; ++i) {
      const double* c = &sums_[i * 5];
      if (c[4] <= 0) continue;
      const double a = c[3] / c[4];
      cells[i * 4 + 3] = uint8_t(std::lround(std::clamp(a, 0.0, 255.0)));
      if (c[3] > 0)
        for (int k = 0; k < 3; ++k) cells[i * 4 + k] = uint8_t(std::lround(std::clamp(c[k] / c[3], 0.0, 255.0)));
    }
    RgbaImage out;
    out.width = out_w;
    out.height = out_h;
    out.pixels.resize(std::size_t(out_w) * out_h * 4);
    for (int y = 0; y < out_h; ++y) {
      const int cy = int(int64_t(y) * ch_ / out_h);
      for (int x = 0; x < out_w; ++x) {
        const int cx = int(int64_t(x) * cw_ / out_w);
        std::memcpy(&out.pixels[(std::size_t(y) * out_w + x) * 4], &cells[(std::size_t(cy) * cw_ + cx) * 4], 4);
      }
    }
    return out;
  }

 private:
  int sw_, sh_, cw_, ch_;
  std::vector<double> sums_;  // per cell: r*a, g*a, b*a, a, count
  std::vector<int> col_cell_;
};

// Brings any decoded layout to 8-bit sRGB with alpha. The common layouts
// (grey or RGB, with or without alpha, 8 or 16 bits) are converted while
// reading; others go through libvips first.
vips::VImage normalise(vips::VImage in) {
  const auto interp = in.interpretation();
  const bool simple_format = in.format() == VIPS_FORMAT_UCHAR || in.format() == VIPS_FORMAT_USHORT;
  const bool simple_space = interp == VIPS_INTERPRETATION_sRGB || interp == VIPS_INTERPRETATION_B_W ||
                            interp == VIPS_INTERPRETATION_RGB16 || interp == VIPS_INTERPRETATION_GREY16 ||
                            interp == VIPS_INTERPRETATION_MULTIBAND;
  if (simple_format && simple_space && in.bands() <= 4) return in;
  in = in.colourspace(VIPS_INTERPRETATION_sRGB);
  if (in.bands() > 4) in = in.extract_band(0, vips::VImage::option()->set("n", 4));
  if (in.format() == VIPS_FORMAT_USHORT) return in;
  return in.cast(VIPS_FORMAT_UCHAR);
}

// Expands one row of a normalised image (1-4 bands, 8 or 16 bits) to RGBA.
void row_to_rgba(const uint8_t* src, int width, int bands, bool wide, uint8_t* out) {
  if (!wide && bands == 4) {
    std::memcpy(out, src, std::size_t(width) * 4);
    return;
  }
  if (!wide && bands == 3) {
    for (int x = 0; x < width; ++x, src += 3, out += 4) {
      out[0] = src[0];
      out[1] = src[1];
      out[2] = src[2];
      out[3] = 255;
    }
    return;
  }
  for (int x = 0; x < width; ++x, out += 4) {
    uint8_t v[4] = {0, 0, 0, 255};
    for (int b = 0; b < bands; ++b) {
      if (wide) {
        uint16_t w;
        std::memcpy(&w, src + (std::size_t(x) * bands + b) * 2, 2);
        v[b] = uint8_t((w + 128) / 257);
      } else {
        v[b] = src[std::size_t(x) * bands + b];
      }
    }
    if (bands <= 2) {  // grey (+ alpha)
      out[0] = out[1] = out[2] = v[0];
      out[3] = bands == 2 ? v[1] : 255;
    } else {
      std::memcpy(out, v, 4);
      if (bands == 3) out[3] = 255;
    }
  }
}

struct Probe {
  std::optional<std::pair<int64_t, int64_t>> dims;
  std::optional<RgbaImage> reduced;
};

// Reads the header and, when max_side > 0, the image reduced to fit the box.
Probe probe(std::optional<OpenImage> img, int max_side) {
  Probe out;
  if (!img) return out;
  if (img->format == ImageFormat::Bmp) {
    out.dims = bmp_dims(img->head);
    if (!out.dims || max_side <= 0 || !decodable_size(out.dims->first, out.dims->second)) return out;
  }
  if (!vips_ready()) return out;
  try {
    vips::VSource src = vips::VSource::new_from_descriptor(img->fd);
    // Building a loader reads the header only; pixels are decoded on demand.
    vips::VImage in = load(*img, src);
    const int w0 = in.width(), h0 = in.height();
    if (w0 <= 0 || h0 <= 0) return out;
    if (img->format != ImageFormat::Bmp) out.dims = std::pair<int64_t, int64_t>{w0, h0};
    // A picture bomb is measured from its header but never decoded.
    if (max_side <= 0 || !decodable_size(w0, h0)) return out;

    // The largest size that fits within the box, aspect kept.
    const double scale = std::min(double(max_side) / w0, double(max_side) / h0);
    const int tw = std::clamp(int(std::lround(w0 * scale)), 1, max_side);
    const int th = std::clamp(int(std::lround(h0 * scale)), 1, max_side);
    if (img->format == ImageFormat::Jpeg || img->format == ImageFormat::WebP) {
      // Shrink while decoding, staying at or above the target size.
      int shrink = 1;
      while (shrink < 8 && w0 / (shrink * 2) >= tw && h0 / (shrink * 2) >= th) shrink *= 2;
      if (shrink > 1) in = load(*img, src, shrink);
    }
    in = normalise(in);

    // Pixels are computed on this thread, strip by strip, through a region:
    // no vips worker threads and few vips operations per image, so many
    // images can decode side by side; memory stays bounded by the strip.
    const int w = in.width(), h = in.height(), bands = in.bands();
    const bool wide = in.format() == VIPS_FORMAT_USHORT;
    AreaReducer reducer(w, h, std::min(w, tw), std::min(h, th));
    VipsRegion* region = vips_region_new(in.get_image());
    if (!region) throw vips::VError();
    std::vector<uint8_t> rgba(std::size_t(w) * 4);
    constexpr int kStrip = 64;
    for (int y0 = 0; y0 < h; y0 += kStrip) {
      VipsRect strip{0, y0, w, std::min(kStrip, h - y0)};
      if (vips_region_prepare(region, &strip) != 0) {
        g_object_unref(region);
        throw vips::VError();
      }
      for (int y = y0; y < y0 + strip.height; ++y) {
        row_to_rgba(reinterpret_cast<const uint8_t*>(VIPS_REGION_ADDR(region, 0, y)), w, bands, wide, rgba.data());
        reducer.add_row(y, rgba.data());
      }
    }
    g_object_unref(region);
    out.reduced = reducer.result(tw, th);
  } catch (const std::exception&) {
    vips_error_clear();  // the text is not used; keep the shared buffer small
  }
  return out;
}

}  // namespace

std::optional<std::pair<int64_t, int64_t>> decoder_dims(const std::filesystem::path& path) {
  return probe(OpenImage::open(path), 0).dims;
}

std::optional<RgbaImage> decode_reduced(const std::filesystem::path& path, int max_side) {
  if (max_side < 1) return std::nullopt;
  return probe(OpenImage::open(path), max_side).reduced;
}

std::optional<RgbaImage> decode_reduced(int fd, int max_side) {
  if (max_side < 1) return std::nullopt;
  return probe(OpenImage::borrow(fd), max_side).reduced;
}

std::optional<std::pair<int64_t, int64_t>> decoder_dims(int fd) { return probe(OpenImage::borrow(fd), 0).dims; }

ImageProbe probe_image(int fd, int max_side) {
  Probe p = probe(OpenImage::borrow(fd), max_side);
  return {p.dims, std::move(p.reduced)};
}

ImageProbe probe_image(const std::filesystem::path& path, int max_side) {
  Probe p = probe(OpenImage::open(path), max_side);
  return {p.dims, std::move(p.reduced)};
}

}  // namespace color
