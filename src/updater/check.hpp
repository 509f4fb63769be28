// The update check: the feed fetched over HTTPS, revalidated with its entity
// tag, kept in the check cache "update/check-cache.json", and turned into the
// check result. A failed check never fails its caller: the failure is the
// result's "error", next to whatever the cache still knows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "updater/feed.hpp"
#include "util/json.hpp"

namespace updater {

namespace fs = std::filesystem;

// "update" in the data directory and the files and folders inside it. Pure
// look-ups; nothing is created.
fs::path update_dir();
fs::path cache_path();
fs::path dl_dir();
fs::path stage_root();

// The feed address: CORVANE_UPDATE_URL trimmed, when set and not blank, else
// the built-in address.
std::string feed_url();

struct CacheFile {
  std::optional<std::string> etag;
  int64_t checked_at = 0;  // last usable answer (a document or 304)
  int64_t error_at = 0;    // last failure, 0 after a success
  std::optional<std::string> last_error;
  std::optional<Manifest> manifest;
};

// The cache file's text: pretty, declared member order, no final line feed.
std::string cache_text(const CacheFile& c);
// Nothing when the text is not a cache of this shape.
std::optional<CacheFile> parse_cache(std::string_view text);

// The default cache when the file is missing, unreadable or invalid.
CacheFile load_cache();
// Creates the update folder and writes the whole file; failures are ignored.
void save_cache(const CacheFile& c);

// The last check result of this process, from any caller.
struct LastCheck {
  std::mutex mu;
  std::optional<util::Json> result;
};
inline LastCheck LAST_CHECK;

void set_last_check(const util::Json& result);
std::optional<util::Json> last_check();

// Records a failed check in the cache and returns (and remembers) its result.
util::Json record_check_error(CacheFile& cache, int64_t now, const std::string& message);

// One check; with force false a document cached less than 24 hours ago
// answers without any network work. Never fails; blocks for the exchange.
util::Json check_impl(bool force);

// The answer of update_last_check: the remembered result, else one built
// from the cache file without network work.
util::Json last_check_or_cache();

}  // namespace updater
