// This test binary carries its own media tool image in place of the built
// one, so each test chooses what "the tool" is: a shell-script stub or the
// real corvane-thumb. The library's generated definition is then not linked.
#include <deque>
#include <fstream>
#include <iterator>
#include <string>

#include "fixture.hpp"
#include "preview/embedded_tool.hpp"
#include "util/sha256.hpp"

namespace {
// Every image keeps its own storage, as a built-in image would: the installer
// tells images apart by where they lie. Its digest is taken when it is put
// in, as the build takes the built tool's.
struct Image {
  std::string bytes;
  std::string digest;
};
std::deque<Image> g_images(1);
}  // namespace

namespace preview {
std::span<const unsigned char> embedded_tool_image() {
  const std::string& image = g_images.back().bytes;
  return {reinterpret_cast<const unsigned char*>(image.data()), image.size()};
}
std::string_view embedded_tool_digest() { return g_images.back().digest; }
}  // namespace preview

namespace preview_test {

void carry_tool(std::string bytes) {
  std::string digest = bytes.empty() ? "" : util::sha256_hex(bytes);
  g_images.push_back({std::move(bytes), std::move(digest)});
}

bool carry_real_tool() {
  std::ifstream in(std::string(CORVANE_BINARY_DIR) + "/media-tool/corvane-thumb", std::ios::binary);
  if (!in) return false;
  carry_tool(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  return !g_images.back().bytes.empty();
}

}  // namespace preview_test
