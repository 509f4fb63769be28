// Shared test helpers: temporary folders, environment overrides, and an
// event sink that records what it receives.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/state.hpp"
#include "util/json.hpp"

namespace testing_support {

namespace fs = std::filesystem;

// A fresh folder under the system temp dir, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable; restores it when destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Writes bytes to a file, creating parent folders.
void write_file(const fs::path& p, std::string_view bytes);
std::string read_file(const fs::path& p);

// Runs fn in a forked child with CORVANE_KILL_POINT set to point; true when
// the child died there by SIGKILL (false when it got past the point). Close
// every database connection before the call (a connection must not cross a
// fork), let fn open its own, and reopen afterwards, as a restart would.
bool killed_at(const std::string& point, const std::function<void()>& fn);

class RecordingSink final : public state::EventSink {
 public:
  void emit(std::string_view event, const util::Json& payload) override;
  std::vector<std::pair<std::string, util::Json>> events() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, util::Json>> events_;
};

}  // namespace testing_support
