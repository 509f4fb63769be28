// Running the media tool: render modes into a temporary file that is renamed
// over the output, and query modes that print one JSON object.
#include <system_error>

#include "preview/tool.hpp"
#include "util/process.hpp"
#include "util/utf8.hpp"

namespace preview {

namespace {

// The output with its last extension replaced by "tmp.jpg":
// a.jpg -> a.tmp.jpg, a.cover.jpg -> a.cover.tmp.jpg.
fs::path render_temp(const fs::path& output) {
  fs::path t = output;
  t.replace_extension(".tmp.jpg");
  return t;
}

// The input as the tool is told it: a path, or the inherited descriptor.
struct Input {
  std::string arg;
  int fd = -1;
};

Input by_path(const fs::path& p) { return {p.string(), -1}; }
Input by_fd(int fd) { return {util::kPassedFdPath, fd}; }

util::ProcessOptions options_for(const Input& in) {
  util::ProcessOptions opts;
  opts.pass_fd = in.fd;
  return opts;
}

bool render(const std::string& mode, const Input& input, const fs::path& output, uint32_t max_dim) {
  auto tool = helper_path();
  if (!tool) return false;
  std::error_code ec;
  if (fs::exists(output, ec)) return true;
  fs::create_directories(output.parent_path(), ec);
  const fs::path tmp = render_temp(output);
  fs::remove(tmp, ec);
  auto run = util::run_process({tool->string(), mode, input.arg, tmp.string(), std::to_string(max_dim)},
                               options_for(input));
  if (run && run->ok() && fs::exists(tmp, ec)) {
    fs::rename(tmp, output, ec);
    return !ec;
  }
  fs::remove(tmp, ec);
  return false;
}

std::optional<util::Json> query(const std::string& mode, const Input& input) {
  auto tool = helper_path();
  if (!tool) return std::nullopt;
  auto run = util::run_process({tool->string(), mode, input.arg}, options_for(input));
  if (!run) return std::nullopt;
  if (run->signaled || run->timed_out) return std::nullopt;
  if (run->exit_code != 0 && run->out.empty()) return std::nullopt;
  auto parsed = util::parse_json(util::trim(util::lossy_utf8(run->out)));
  if (!parsed || !parsed->is_object() || parsed->empty()) return std::nullopt;
  return parsed;
}

}  // namespace

bool run_helper(const std::string& mode, const fs::path& input, const fs::path& output, uint32_t max_dim) {
  return render(mode, by_path(input), output, max_dim);
}

bool run_helper(const std::string& mode, int input_fd, const fs::path& output, uint32_t max_dim) {
  return render(mode, by_fd(input_fd), output, max_dim);
}

std::optional<util::Json> helper_json(const std::string& mode, const fs::path& input) {
  return query(mode, by_path(input));
}

std::optional<util::Json> helper_json(const std::string& mode, int input_fd) { return query(mode, by_fd(input_fd)); }

}  // namespace preview
