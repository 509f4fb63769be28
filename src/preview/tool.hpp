// Calls of the media tool that the index and the commands make. Every
// function gives nothing when the tool is absent or cannot answer, so callers
// simply leave the measurement absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "db/sqlite.hpp"
#include "util/json.hpp"

namespace preview {

namespace fs = std::filesystem;

// The installed media tool ("bin/corvane-thumb" in the data directory), or
// nothing when this build carries no tool or installing it failed.
std::optional<fs::path> helper_path();

// What tells this media tool from another: the SHA-256 of its content, the
// same for every installed copy of it, taken when the build embedded it (so
// asking costs nothing); empty when the build carries none.
std::string tool_digest();

// Renders one mode ("video", "pdf", "image", "audio", "font") of input into
// output (a JPEG) at most max_dim pixels on its longest side, through a
// temporary file beside output. True when output exists afterwards; an
// existing output is kept without starting the tool.
bool run_helper(const std::string& mode, const fs::path& input, const fs::path& output, uint32_t max_dim);
// The same for an opened file, which the tool inherits and reads through its
// descriptor: a library file is never handed over by name.
bool run_helper(const std::string& mode, int input_fd, const fs::path& output, uint32_t max_dim);

// The JSON object a query mode ("meta", "fontinfo") prints, or nothing.
std::optional<util::Json> helper_json(const std::string& mode, const fs::path& input);
std::optional<util::Json> helper_json(const std::string& mode, int input_fd);

// The reply of a query, told apart from no reply: `asked` is false when
// there was no tool or it could not be started, so that nothing is known
// about the file; true when the tool ran and gave `value` or refused.
template <class T>
struct ToolAnswer {
  bool asked = false;
  std::optional<T> value;
};

// Pixel size of an image from the tool's "dims" query.
ToolAnswer<std::pair<int64_t, int64_t>> ask_dims(const fs::path& image);
ToolAnswer<std::pair<int64_t, int64_t>> ask_dims(int image_fd);
std::optional<std::pair<int64_t, int64_t>> dims_via_helper(const fs::path& image);

// Duration in milliseconds from the tool's "duration" query.
ToolAnswer<int64_t> ask_duration(const fs::path& media);
// The same for an opened file, which the tool reads through its descriptor.
ToolAnswer<int64_t> ask_duration(int media_fd);
std::optional<int64_t> probe_video_duration(const fs::path& media);

// Representative colour and family of an image the in-process decoder could
// not read: the tool renders it small, and the colour is taken from that.
// Calls from several threads at once use probe files of their own.
std::optional<std::pair<std::string, std::string>> color_via_helper(const fs::path& image);
std::optional<std::pair<std::string, std::string>> color_via_helper(int image_fd);

// Absolute path of an asset's file (library root joined with rel_path), or
// nothing when the asset or its library is unknown. Never touches the file.
std::optional<fs::path> asset_abs_path(db::Conn& c, const std::string& asset_id);

}  // namespace preview
