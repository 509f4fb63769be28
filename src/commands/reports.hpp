// Small reports of the backend: the client error log, the portable-mode
// report and the performance report.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "util/json.hpp"

namespace commands {

// Appends {"message","stack","ts"} to "client-errors.log"; never fails.
void log_client_error(const std::string& message, const std::string& stack);

// Where the application runs from and which folders it uses.
util::Json portable_info_value();

// Every parseable line of a JSON-lines file, in file order; empty when the
// file is missing, unreadable or not UTF-8.
std::vector<util::Json> read_jsonl(const std::filesystem::path& path);

// Start-up, scan and search timings, the benchmark summary, database counts
// and the safe trash's size. Reads only; never fails.
util::Json perf_report_inner(db::Conn& c);

}  // namespace commands
