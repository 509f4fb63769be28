// Shared set-up of the preview tests: a data directory and a library of one
// folder per test, asset rows written directly, the command Env, and image
// files made with libvips.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "commands/dispatch.hpp"
#include "state/state.hpp"
#include "support/support.hpp"

namespace preview_test {

namespace fs = std::filesystem;

// The tool image this test binary carries (tool_image.cpp).
void carry_tool(std::string bytes);
bool carry_real_tool();  // false when the build made no tool

// A stub tool: a shell script with the given body. The tool's arguments are
// $1 mode, $2 input, $3 output or nothing, $4 size.
inline std::string stub(const std::string& body) { return "#!/bin/sh\n" + body + "\n"; }

// A w x h picture in the format the extension of path names (png, jpg, webp,
// gif, tif, bmp, heic), or in `format` when given (so a name can lie).
void write_image(const fs::path& path, int w, int h, const std::string& format = "");
// Width and height of a JPEG file; nothing when it is not one.
std::optional<std::pair<int, int>> jpeg_size(const fs::path& path);

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Inserts an asset row of library 1 and gives its id.
  std::string add_asset(const std::string& rel_path, const std::string& kind);
  // Runs a command with {"assetId": id}.
  Result<std::string> call(const std::string& name, const std::string& id);
  fs::path data() const { return tmp_.path() / "data"; }
  fs::path file(const std::string& rel) const { return root_ / rel; }
  fs::path thumb_path(const std::string& id) const { return data() / "thumbnails" / "1" / (id + ".jpg"); }

  testing_support::TempDir tmp_;
  testing_support::ScopedEnv data_env_{"CORVANE_DATA_DIR", (tmp_.path() / "data").string()};
  fs::path root_ = tmp_.path() / "lib";
  testing_support::RecordingSink sink_;
  std::optional<state::AppState> state_;
  std::optional<commands::Env> env_;
};

}  // namespace preview_test
