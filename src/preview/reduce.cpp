#include "preview/reduce.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <vips/vips.h>

#include "color/decoder.hpp"
#include "util/fd.hpp"

namespace preview {

namespace fs = std::filesystem;

namespace {

using color::ImageFormat;

bool vips_ready() {
  // vips_init is idempotent; the static makes the first call thread-safe.
  static const bool ok = [] {
    if (vips_init("corvane") != 0) return false;
    // Images are reduced on pools with one thread per core already, so
    // libvips' own threads per operation only compete with them (a grid's
    // thumbnails come about a quarter faster without). VIPS_CONCURRENCY,
    // when set, still decides.
    if (std::getenv("VIPS_CONCURRENCY") == nullptr) vips_concurrency_set(1);
    return true;
  }();
  return ok;
}

std::optional<ImageFormat> format_of_ext(std::string_view ext) {
  if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
  if (ext == "png") return ImageFormat::Png;
  if (ext == "webp") return ImageFormat::WebP;
  if (ext == "gif") return ImageFormat::Gif;
  if (ext == "bmp") return ImageFormat::Bmp;
  if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
  return std::nullopt;
}

// Largest BMP read into memory (BMP has no streaming reader here).
constexpr off_t kMaxBmpBytes = off_t(512) << 20;


// Owns one reference of a GObject (image, source).
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  void reset() {
    if (p_) g_object_unref(p_);
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T** out() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

using Image = Ref<VipsImage>;

// Target size: ratio = min(max/w, max/h), each side the rounded product, at least 1.
std::pair<int, int> fit_size(int w, int h, int max_side) {
  double r = std::min(double(max_side) / w, double(max_side) / h);
  int tw = std::max(1, static_cast<int>(std::lround(w * r)));
  int th = std::max(1, static_cast<int>(std::lround(h * r)));
  return {tw, th};
}

// 8-bit grey or 8-bit sRGB without alpha, as the JPEG writer takes it.
Image to_jpeg_bands(Image in) {
  if (vips_image_hasalpha(in.get())) {
    Image x;
    if (vips_extract_band(in.get(), x.out(), 0, "n", in.get()->Bands - 1, nullptr) != 0) return {};
    in = std::move(x);
  }
  bool grey = in.get()->Bands < 3;
  if (grey && in.get()->Bands == 2) {  // two bands without an alpha flag: keep the first
    Image x;
    if (vips_extract_band(in.get(), x.out(), 0, nullptr) != 0) return {};
    in = std::move(x);
  }
  VipsInterpretation want = grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (vips_image_guess_interpretation(in.get()) != want || in.get()->BandFmt != VIPS_FORMAT_UCHAR) {
    Image x;
    if (vips_colourspace(in.get(), x.out(), want, nullptr) != 0) return {};
    in = std::move(x);
  }
  if (in.get()->BandFmt != VIPS_FORMAT_UCHAR) {
    Image x;
    if (vips_cast(in.get(), x.out(), VIPS_FORMAT_UCHAR, nullptr) != 0) return {};
    in = std::move(x);
  }
  if (!grey && in.get()->Bands > 3) {
    Image x;
    if (vips_extract_band(in.get(), x.out(), 0, "n", 3, nullptr) != 0) return {};
    in = std::move(x);
  }
  return in;
}

std::optional<std::string> read_whole(int fd, off_t size) {
  if (size <= 0 || size > kMaxBmpBytes) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// The scaled image, or nothing. The file is read through fd only.
Image scaled(int fd, off_t size, ImageFormat format, int max_side) {
  if (format == ImageFormat::Bmp) {
    char head[26];
    if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return {};
    auto dims = color::bmp_dims(std::string_view(head, sizeof head));
    if (!dims || !color::decodable_size(dims->first, dims->second)) return {};
    auto bytes = read_whole(fd, size);
    if (!bytes) return {};
    Image full;
    if (vips_magickload_buffer(bytes->data(), bytes->size(), full.out(), nullptr) != 0) return {};
    auto [tw, th] = fit_size(full.get()->Xsize, full.get()->Ysize, max_side);
    Image out;
    if (vips_thumbnail_image(full.get(), out.out(), tw, "height", th, "size", VIPS_SIZE_FORCE, "no_rotate", TRUE,
                             nullptr) != 0)
      return {};
    return out;
  }
  // Each source reads from the descriptor's shared offset: start both at 0.
  (void)::lseek(fd, 0, SEEK_SET);
  Ref<VipsSource> head_src(vips_source_new_from_descriptor(fd));
  if (!head_src) return {};
  Image header(vips_image_new_from_source(head_src.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!header) return {};
  int w = header.get()->Xsize, h = header.get()->Ysize;
  header.reset();
  head_src.reset();
  // A picture bomb is refused on its header, before any pixel is decoded.
  if (!color::decodable_size(w, h)) return {};
  auto [tw, th] = fit_size(w, h, max_side);
  (void)::lseek(fd, 0, SEEK_SET);
  Ref<VipsSource> src(vips_source_new_from_descriptor(fd));
  if (!src) return {};
  Image out;
  if (vips_thumbnail_source(src.get(), out.out(), tw, "height", th, "size", VIPS_SIZE_FORCE, "no_rotate", TRUE,
                            nullptr) != 0)
    return {};
  return out;
}

bool write_file(const fs::path& path, const void* data, std::size_t size) {
  util::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd.get(), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool encode_and_store(VipsImage* img, const fs::path& out) {
  void* buf = nullptr;
  size_t len = 0;
  if (vips_jpegsave_buffer(img, &buf, &len, "Q", 75, "interlace", FALSE, "strip", TRUE, nullptr) != 0) return false;
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  // The temporary name carries the process id: another process rendering the
  // same picture never writes into this file.
  fs::path tmp = out;
  tmp.replace_extension(".tmp-" + std::to_string(::getpid()) + ".jpg");
  fs::remove(tmp, ec);
  bool ok = write_file(tmp, buf, len);
  g_free(buf);
  if (ok) {
    fs::rename(tmp, out, ec);
    ok = !ec;
  }
  if (!ok) fs::remove(tmp, ec);
  return ok;
}

}  // namespace

bool reducible_in_process(std::string_view ext) { return format_of_ext(ext).has_value(); }

bool reduce_to_jpeg(int image_fd, std::string_view ext, const fs::path& out, int max_side) {
  auto format = format_of_ext(ext);
  if (!format || max_side <= 0 || !vips_ready()) return false;
  struct stat st {};
  if (::fstat(image_fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char head[64];
  ssize_t n = ::pread(image_fd, head, sizeof head, 0);
  if (n <= 0) return false;
  // Decoded as the extension says: a file holding another format fails here.
  if (color::sniff_format(std::string_view(head, static_cast<std::size_t>(n))) != format) return false;

  Image img = scaled(image_fd, st.st_size, *format, max_side);
  bool ok = false;
  if (img) {
    Image ready = to_jpeg_bands(std::move(img));
    ok = ready && encode_and_store(ready.get(), out);
  }
  if (!ok) vips_error_clear();
  return ok;
}

}  // namespace preview
