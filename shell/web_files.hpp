// The page's files, compressed with Brotli at build time and compiled into the
// executable. A lookup answers the decompressed bytes and the content type;
// a path that is not in the table is simply not found.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct EmbeddedFile {
  std::string_view path;  // absolute inside the origin: "/index.html"
  std::string_view content_type;
  const unsigned char* data;  // Brotli stream
  std::size_t stored_size;
  std::size_t size;  // decompressed
};

struct ServedFile {
  std::string content_type;
  std::string bytes;
};

class WebFiles {
 public:
  explicit WebFiles(std::span<const EmbeddedFile> files) : files_(files) {}

  // Looks up a request path ("/" means "/index.html"; a query or fragment is
  // ignored). Nothing when the path is unknown or its data cannot be decoded.
  std::optional<ServedFile> get(std::string_view request_path) const;

  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

// The product's page: the interface build, or the built-in fallback page when
// the interface was not built when the project was configured.
std::span<const EmbeddedFile> product_web_files();

}  // namespace shell
