/*
 * Performs one best-effort pass on a detached thread: clean the update folders, then decide from
 * the cached check times whether to query the feed, and emit an event if an update is offered. The
 * pass reaches clock, cache, feed and events only through the Maintenance object, which
 * default_maintenance fills for a real run.
 */
#include "app/maintenance.hpp"

#include <sys/stat.h>

#include <system_error>
#include <thread>

#include "db/locations.hpp"
#include "updater/check.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

// A missing or unreadable folder ends the pruning quietly. lstat reads a link's own age, not its
// target's.
void prune_downloads(const fs::path& dir, int64_t now) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    int64_t mtime = db::ms_from_timespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // A file exactly 7 days old stays; one millisecond more and it goes. A time in the future
    // gives a negative age and also stays.
    if (now - mtime <= kDownloadMaxAgeMs) continue;
    std::error_code fec;
    if (!fs::is_regular_file(entry.path(), fec)) continue;
    fs::remove(entry.path(), fec);
  }
}

}  // namespace

bool check_due(const CheckCacheInfo& cache, int64_t now) {
  // A recent success counts only with a cached document to go with it. With one, a check 23 hours
  // ago means not due; at exactly 24 hours the error time decides.
  if (cache.has_document && cache.checked_at > 0 && now - cache.checked_at < kCheckFreshMs) return false;
  // A failure 5 hours ago still blocks the check, one exactly 6 hours ago no longer does.
  return cache.error_at < 1 || now - cache.error_at >= kErrorBackoffMs;
}

void run_maintenance(const Maintenance& m) {
  try {
    int64_t now = m.now_ms();
    prune_downloads(m.download_dir, now);
    std::error_code ec;
    fs::remove_all(m.stage_dir, ec);  // does not follow links out of the folder

    if (!m.check) return;
    CheckCacheInfo cache = m.load_cache ? m.load_cache() : CheckCacheInfo{};
    if (!check_due(cache, m.now_ms())) return;
    util::Json result = m.check();
    if (!result.is_object()) return;
    auto err = result.find("error");
    // Only a text counts as an error; a null "error" lets the result through.
    if (err != result.end() && err->is_string()) return;
    auto has = result.find("has_update");
    if (has == result.end() || !has->is_boolean() || !has->get<bool>()) return;
    if (m.emit_available) m.emit_available(result);
  } catch (...) {
    // Maintenance is best effort: nothing it meets may end the process.
  }
}

Maintenance default_maintenance(state::EventSink& events) {
  Maintenance m;
  fs::path update = db::data_dir() / "update";
  m.download_dir = update / "download";
  m.stage_dir = update / "stage";
  m.now_ms = [] { return db::now_ms(); };
  m.load_cache = [] {
    updater::CacheFile c = updater::load_cache();
    return CheckCacheInfo{c.manifest.has_value(), c.checked_at, c.error_at};
  };
  m.check = [] { return updater::check_impl(false); };
  // The sink is captured by reference, so it must outlive the detached thread that calls this.
  m.emit_available = [&events](const util::Json& result) { events.emit("update-available", result); };
  return m;
}

Status start_maintenance_thread(Maintenance m) {
  try {
    // The thread owns the moved settings, as nothing joins it.
    std::thread([m = std::move(m)] { run_maintenance(m); }).detach();
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return {};
}

}  // namespace app
