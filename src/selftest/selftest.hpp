// The self-test and benchmark modes: command-line runs without a window that
// drive the backend end to end on their own database connection in the normal
// data directory and print a JSON report.
//
// The self-test works on the folder it is given and on fixture folders that
// it generates in the data directory ("selftest-*"). Its report holds measured
// values and one boolean per check; a failing check is only reported, while a
// failure of an operation the later steps depend on ends the run with that
// operation's error text. Everything a run writes stays in the index, so runs
// are meant for a fresh data directory.
#pragma once

#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace selftest {

// The whole self-test: its report as pretty JSON (two-space indentation,
// members ascending at every level), or the error text that ended it.
Result<std::string> run(const std::string& folder);

// Fingerprint of the regular files below a folder (hidden ones included,
// symbolic links neither followed nor counted): {"digest", "file_count",
// "size_sum"}. A missing or unreadable folder counts as empty; a file whose
// metadata cannot be read fails with the operating system's text. Only reads.
Result<util::Json> snapshot(const std::string& folder);

// The search benchmark on a library of at least 2,000 files: eight search
// shapes timed 30 times each, plus scans, the duplicate finder and a cleanup
// plan. The report as pretty JSON, or the error text.
Result<std::string> run_search_bench(const std::string& folder);

// Registers one folder as the active library and scans it; the summary
// {"data_dir", "library", "ok", "scan"} as pretty JSON, or the error text.
Result<std::string> run_add_library(const std::string& folder);

// Order statistics of timed runs, as the benchmark reports them.
struct RunStats {
  double min_ms = 0;
  double max_ms = 0;
  double median_ms = 0;  // t[n / 2] of the sorted times
  double p95_ms = 0;     // t[ceil(n * 0.95) - 1], held within the list
  double avg_ms = 0;     // mean, two decimals
};
// Nothing meaningful for an empty list (all zero).
RunStats run_stats(std::vector<double> times);

}  // namespace selftest
