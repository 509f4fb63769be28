// The library scan: brings one library's asset rows into line with its folder
// on disk. It walks the root (hidden entries skipped, symbolic links not
// followed, regular files only), compares the walk with the stored rows,
// recognises files that moved, measures what the index does not know yet,
// and writes every row of the run in one transaction. It never changes
// anything inside the library folder.
#pragma once

#include <cstdint>
#include <functional>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/result.hpp"

namespace scan {

// Called with a number of walked files: after each written row whose walk
// position (counted from 1) is a multiple of 100, and once with the total
// after the commit.
using Progress = std::function<void(uint64_t)>;

struct ScanOptions {
  // Threads that walk the folder and measure files (decoding and media-tool
  // runs); 0 means one per hardware thread. The result does not depend on it
  // (1 gives the serial baseline the benchmark uses).
  unsigned workers = 0;
};

// The caller holds the connection exclusively for the whole run. Appends no
// performance line and no operation-log row (the scan command does).
Result<models::ScanResult> scan_library(db::Conn& c, int64_t library_id, const Progress& progress,
                                        const ScanOptions& options = {});

}  // namespace scan
