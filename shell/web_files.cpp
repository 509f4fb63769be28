/*
 * Finds an embedded file by exact path and decompresses it afresh for each request, so the caller
 * owns the bytes.
 */
#include "shell/web_files.hpp"

#include <brotli/decode.h>

namespace shell {

std::optional<ServedFile> WebFiles::get(std::string_view request_path) const {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& f : files_) {
    if (f.path != path) continue;
    ServedFile out{std::string(f.content_type), std::string(f.size, '\0')};
    std::size_t decoded = f.size;
    if (f.size > 0) {
      // decoded goes in as the buffer's capacity and comes back as the bytes written, which must
      // equal the recorded size.
      auto rc = BrotliDecoderDecompress(f.stored_size, f.data, &decoded,
                                        reinterpret_cast<uint8_t*>(out.bytes.data()));
      if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != f.size) return std::nullopt;
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace shell
