// The maintenance thread of an interactive run: once per start it deletes old
// update downloads, wipes the update staging folder and, unless a recent check
// or a recent failure says otherwise, checks the update feed and tells the
// page when a package for this platform is offered. It never touches the
// database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "state/state.hpp"
#include "util/json.hpp"

namespace app {

inline constexpr int64_t kDownloadMaxAgeMs = 604'800'000;  // 7 days
inline constexpr int64_t kCheckFreshMs = 86'400'000;       // 24 hours
inline constexpr int64_t kErrorBackoffMs = 21'600'000;     // 6 hours

// What the maintenance pass needs to know of the last checks.
struct CheckCacheInfo {
  bool has_document = false;  // a cached feed document exists
  int64_t checked_at = 0;     // last successful check, 0 when never
  int64_t error_at = 0;       // last failed check, 0 when never
};

// Everything the pass touches, so tests can run it on their own folders with
// their own clock.
struct Maintenance {
  std::filesystem::path download_dir;
  std::filesystem::path stage_dir;
  std::function<int64_t()> now_ms;
  std::function<CheckCacheInfo()> load_cache;
  // The non-forced update check; empty means no check.
  std::function<util::Json()> check;
  std::function<void(const util::Json& result)> emit_available;
};

// The wiring of a real run: the update folders under the data directory, the
// wall clock, and "update-available" through the given sink.
Maintenance default_maintenance(state::EventSink& events);

// Whether the automatic check runs, given the cache and the current time.
bool check_due(const CheckCacheInfo& cache, int64_t now);

// One pass, in order; every failure is silent.
void run_maintenance(const Maintenance& m);

// Runs the pass on a detached thread. Fails only when
// the thread cannot be started.
Status start_maintenance_thread(Maintenance m);

}  // namespace app
