// The rescan that file operations run after changing a library folder.
#include "fsops/fsops.hpp"
#include "scan/scan.hpp"

namespace fsops {

Result<models::ScanResult> rescan(db::Conn& c, int64_t library_id) {
  return scan::scan_library(c, library_id, [](uint64_t) {});
}

}  // namespace fsops
