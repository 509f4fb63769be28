// The small command-line mode of the module: adding one library from a script.
#include <system_error>

#include "commands/libraries.hpp"
#include "db/db.hpp"
#include "db/locations.hpp"
#include "scan/scan.hpp"
#include "selftest/selftest.hpp"
#include "selftest/steps.hpp"
#include "util/texts.hpp"

namespace selftest {

// Adds a folder as a library, scans it and returns both results as pretty JSON. An empty path or
// one that is not a directory is refused before the database is opened, and a later step that
// fails returns its error instead of a report.
Result<std::string> run_add_library(const std::string& folder) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return fail(texts::kAddLibraryNoFolder + folder);
  ST_LET(conn, db::open());
  ST_LET(library, commands::add_library_inner(conn, folder));
  ST_LET(scanned, scan::scan_library(conn, library.id, detail::ignore_progress));
  util::Json lib;
  models::to_json(lib, library);
  util::Json report = {{"data_dir", detail::path_text(db::data_dir())},
                       {"library", lib},
                       {"ok", true},
                       {"scan", detail::to_json_value(scanned)}};
  // Turns an exception from serialising into a failed Result, like the other errors here.
  try {
    return util::dump_pretty(report);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace selftest
