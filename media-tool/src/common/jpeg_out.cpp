/*
 * Turns RGBA rows into packed RGB and writes RGB pictures as JPEG files. save_jpeg checks the
 * picture, lets encode compress it into memory, and hands the finished bytes to write_all. The
 * output path is opened only after encoding has succeeded, so a picture that fails to encode
 * leaves an existing file as it was.
 */
#include "jpeg_out.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace thumb {
namespace {

constexpr int kJpegQuality = 85;

struct ErrorManager {
  // Must stay the first member: on_error gets a pointer to base and casts it to the whole struct.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg's default handler exits the process, and a replacement must not return, hence the jump
// back into encode.
void on_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void on_message(j_common_ptr) {}

// Encodes into a malloc'ed buffer; false when libjpeg reports an error.
bool encode(const RgbImage& image, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.output_message = on_message;
  // Set before the first call that can fail, as on_error needs a valid place to jump to.
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPLE*>(image.pixels.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

bool write_all(const std::string& path, const unsigned char* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    // An interrupted write is repeated; a partial one continues with the remaining bytes.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close.
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

RgbImage rgb_over_black(const std::uint8_t* rgba, int width, int height, std::size_t stride) {
  RgbImage out{width, height, {}};
  out.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  std::uint8_t* dst = out.pixels.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = rgba + y * stride;
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
      unsigned a = src[3];
      // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100. Alpha 255 keeps
      // the value, alpha 0 gives 0.
      dst[0] = static_cast<std::uint8_t>((src[0] * a + 127) / 255);
      dst[1] = static_cast<std::uint8_t>((src[1] * a + 127) / 255);
      dst[2] = static_cast<std::uint8_t>((src[2] * a + 127) / 255);
    }
  }
  return out;
}

bool save_jpeg(const RgbImage& image, const std::string& path) {
  // encode computes row addresses from the width alone, so the buffer must match the stated size
  // exactly.
  if (image.width < 1 || image.height < 1 || image.width > 65500 || image.height > 65500 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3)
    return false;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool ok = encode(image, &buffer, &size) && write_all(path, buffer, size);
  std::free(buffer);
  return ok;
}

}  // namespace thumb
