// The update download: the package the feed offers for this platform is
// streamed into "update/download/<name>.part" while its SHA-256 is computed,
// with throttled progress and cancellation at every chunk, and kept under its
// final name only when its length and digest are right.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "state/state.hpp"
#include "updater/feed.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace updater {

// A verified package on disk.
struct Downloaded {
  std::string path;
  std::string sha256;
  uint64_t size = 0;
  std::string version;
  std::string format;
};

// {"format", "path", "sha256", "size", "version"} (keys ascending).
util::Json downloaded_json(const Downloaded& d);
// Pretty JSON in declared member order (the command line prints this).
std::string downloaded_pretty(const Downloaded& d);

// The one running background download, its cancel request, and the last
// successful download of this process.
inline std::atomic<bool> BUSY{false};
inline std::atomic<bool> CANCEL{false};
struct LastDownload {
  std::mutex mu;
  std::optional<Downloaded> value;
};
inline LastDownload LAST_DL;

std::optional<Downloaded> last_download();

// Every character outside ASCII letters, digits and "+-._" becomes "_".
std::string sanitize_name(std::string_view name);
// The file name a package URL is saved under.
std::string package_file_name(std::string_view url, std::string_view version);
// Progress in whole percent: 0 for an unknown total, halves rounded up, at most 100.
int percent(uint64_t done, uint64_t total);

using Progress = std::function<void(uint64_t done, uint64_t total)>;

// Downloads and verifies one package. Stops with "CANCELLED" when CANCEL is
// set before the first read or after a chunk. Touches neither BUSY nor LAST_DL.
Result<Downloaded> download_sync(const Asset& package, const std::string& version, const Progress& progress);

// The package and version named by a check result, if it offers one.
std::optional<Asset> asset_of_result(const util::Json& result);
std::string version_of_result(const util::Json& result);

// The background download: an unforced check, the download with
// "update-progress" events, then "update-done". Clears BUSY before its final
// events. Runs on the calling thread.
void run_background_download(state::EventSink& events);

}  // namespace updater
