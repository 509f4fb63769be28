// `pdf`: the first page of a PDF as a JPEG, its longer side exactly maxDim
// (small pages are enlarged). The page is rendered directly at the target
// size on white paper.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "../common/deadline.hpp"
#include "../common/exit_codes.hpp"
#include "../common/jpeg_out.hpp"
#include "../common/limits.hpp"
#include "../common/plugin_abi.hpp"
#include "../common/regular_file.hpp"
#include "../common/signatures.hpp"
#include "../common/sizing.hpp"

namespace thumb::pdf {
namespace {

void ignore_message(const std::string&, void*) {}

// Copies the rendered page (32-bit native-endian ARGB rows) into the centre
// of a white target, which absorbs the rounding of the page's own size.
RgbImage place_on_white(const poppler::image& page, int width, int height) {
  RgbImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 255)};
  int pw = std::min(page.width(), width), ph = std::min(page.height(), height);
  int ox = (width - pw) / 2, oy = (height - ph) / 2;
  const char* data = page.const_data();
  for (int y = 0; y < ph; ++y) {
    for (int x = 0; x < pw; ++x) {
      std::uint32_t argb;
      std::memcpy(&argb, data + static_cast<std::size_t>(y) * page.bytes_per_row() + x * 4, 4);
      std::uint8_t* d = &out.pixels[(static_cast<std::size_t>(oy + y) * width + ox + x) * 3];
      unsigned a = argb >> 24;  // over white
      d[0] = static_cast<std::uint8_t>(((argb >> 16) & 0xff) + (255 - a));
      d[1] = static_cast<std::uint8_t>(((argb >> 8) & 0xff) + (255 - a));
      d[2] = static_cast<std::uint8_t>((argb & 0xff) + (255 - a));
    }
  }
  return out;
}

// Opens the document and draws its first page; code holds what the run ends
// with should its time run out at the current stage.
int render_first_page(const RegularFile& file, const std::string& output, double max_dim, Guarded<int>& code) {
  poppler::set_debug_error_function(ignore_message, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file.descriptor_path()));
  if (!doc || doc->is_locked() || doc->pages() < 1) return kPdfUnreadable;
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  if (!page) return kPdfUnreadable;
  code.with([](int& c) { c = kRenderFailed; });

  poppler::rectf box = page->page_rect(poppler::media_box);
  double w = std::fabs(box.width()), h = std::fabs(box.height());
  auto target = covering_size(pdf_target(w, h, max_dim));
  if (!target || !pixels_allowed(target->width, target->height)) return kRenderFailed;
  int tw = static_cast<int>(target->width), th = static_cast<int>(target->height);

  // A page turned by a quarter is rendered turned; fit what is drawn.
  auto orientation = page->orientation();
  bool sideways = orientation == poppler::page::landscape || orientation == poppler::page::seascape;
  double rw = std::fmax(sideways ? h : w, 1e-6), rh = std::fmax(sideways ? w : h, 1e-6);
  double dpi = 72.0 * std::fmin(tw / rw, th / rh);
  if (!(dpi > 0) || !std::isfinite(dpi)) return kRenderFailed;

  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_paper_color(0xffffffff);
  poppler::image rendered = renderer.render_page(page.get(), dpi, dpi, 0, 0, tw, th);
  if (!rendered.is_valid() || rendered.format() != poppler::image::format_argb32) return kRenderFailed;
  const RgbImage picture = place_on_white(rendered, tw, th);
  return code.with([&](int& c) { return c = save_jpeg(picture, output) ? kOk : kRenderFailed; });
}

int render_pdf(const std::string& input, const std::string& output, double max_dim) {
  // The reader would search a file of another kind through for a PDF's
  // structure; such a file is refused on its first bytes instead.
  auto file = std::make_shared<RegularFile>(input);
  if (!file->is_open()) return kPdfUnreadable;
  std::array<std::uint8_t, kSignatureWindow> head{};
  const std::size_t n = file->reader()(0, head.data(), head.size());
  if (!pdf_signature(std::string_view(reinterpret_cast<const char*>(head.data()), n))) return kPdfUnreadable;
  // A damaged document is read through before it fails; the run does not wait for that.
  return exit_code_within(kPdfWait, kPdfUnreadable, [file, output, max_dim](Guarded<int>& code) {
    const int result = render_first_page(*file, output, max_dim, code);
    code.with([&](int& c) { c = result; });
  });
}

}  // namespace
}  // namespace thumb::pdf

extern "C" __attribute__((visibility("default"))) int corvane_thumb_run(const char* mode, const char* input,
                                                                         const char* output, double max_dim) {
  if (std::string_view(mode) != "pdf") return thumb::kUsage;
  return thumb::pdf::render_pdf(input, output, max_dim);
}
