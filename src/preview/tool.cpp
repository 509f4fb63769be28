// Calls of the media tool. Each one asks helper_path() for the installed
// tool first and gives nothing without it; the tool is always started from an
// argument list and a run counts only when it exits normally with code 0.
#include "preview/tool.hpp"

#include <unistd.h>

#include <system_error>

#include "color/color.hpp"
#include "db/locations.hpp"
#include "preview/embedded_tool.hpp"
#include "preview/install.hpp"
#include "preview/lookup.hpp"
#include "preview/tool_replies.hpp"
#include "util/process.hpp"

namespace preview {

namespace {

// Process-wide: it remembers which installed copy it has already compared.
ToolInstaller& installer() {
  static ToolInstaller one;
  return one;
}

}  // namespace

std::optional<fs::path> helper_path() {
  auto image = embedded_tool_image();
  if (image.empty()) return std::nullopt;  // this build carries no media tool
  std::error_code ec;
  fs::path data = fs::absolute(db::data_dir(), ec);
  if (ec) return std::nullopt;
  return installer().ensure(data / "bin" / "corvane-thumb", image);
}

std::string tool_digest() { return std::string(embedded_tool_digest()); }

namespace {

// Runs a query mode on one file and reads a successful reply with `parse`.
// The file is named by input, or, when input_fd is an open file, passed as
// that descriptor (input is then kPassedFdPath).
template <class Parse>
auto ask(const char* mode, const std::string& input, int input_fd, Parse parse)
    -> ToolAnswer<typename decltype(parse(""))::value_type> {
  auto tool = helper_path();
  if (!tool) return {};
  util::ProcessOptions opts;
  opts.pass_fd = input_fd;
  auto run = util::run_process({tool->string(), mode, input}, opts);
  if (!run) return {};
  if (!run->ok()) return {.asked = true, .value = std::nullopt};
  return {.asked = true, .value = parse(run->out)};
}

}  // namespace

ToolAnswer<std::pair<int64_t, int64_t>> ask_dims(const fs::path& image) {
  return ask("dims", image.string(), -1, preview::parse_dims_reply);
}

ToolAnswer<std::pair<int64_t, int64_t>> ask_dims(int image_fd) {
  return ask("dims", util::kPassedFdPath, image_fd, preview::parse_dims_reply);
}

std::optional<std::pair<int64_t, int64_t>> dims_via_helper(const fs::path& image) { return ask_dims(image).value; }

ToolAnswer<int64_t> ask_duration(const fs::path& media) {
  return ask("duration", media.string(), -1, preview::parse_duration_reply);
}

ToolAnswer<int64_t> ask_duration(int media_fd) {
  return ask("duration", util::kPassedFdPath, media_fd, preview::parse_duration_reply);
}

std::optional<int64_t> probe_video_duration(const fs::path& media) { return ask_duration(media).value; }

namespace {

std::optional<std::pair<std::string, std::string>> color_by_render(const std::string& image, int image_fd) {
  auto tool = helper_path();
  if (!tool) return std::nullopt;
  std::error_code ec;
  const fs::path tmp = db::data_dir() / "tmp";
  fs::create_directories(tmp, ec);
  // One name per process and thread: a thread makes one call at a time.
  const fs::path probe =
      tmp / ("color-" + std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + ".jpg");
  fs::remove(probe, ec);
  util::ProcessOptions opts;
  opts.pass_fd = image_fd;
  auto run = util::run_process({tool->string(), "image", image, probe.string(), "256"}, opts);
  if (!run) return std::nullopt;
  std::optional<std::pair<std::string, std::string>> result;
  if (run->ok() && fs::exists(probe, ec)) result = color::extract_color(probe);
  fs::remove(probe, ec);
  return result;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> color_via_helper(const fs::path& image) {
  return color_by_render(image.string(), -1);
}

std::optional<std::pair<std::string, std::string>> color_via_helper(int image_fd) {
  return color_by_render(util::kPassedFdPath, image_fd);
}

std::optional<fs::path> asset_abs_path(db::Conn& c, const std::string& asset_id) {
  auto row = asset_row(c, asset_id);
  if (!row) return std::nullopt;
  auto root = library_root(c, row->library_id);
  if (!root) return std::nullopt;
  return join_root(*root, row->rel_path);
}

}  // namespace preview
