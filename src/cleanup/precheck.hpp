// The four checks that decide whether a batch of duplicate files may go to
// the safe trash, the file digest they use, and the failure-simulation
// switch of the cleanup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/policy.hpp"
#include "util/json.hpp"

namespace cleanup {

// SHA-256 of the file's content as 64 lower-case hexadecimal characters;
// nothing when it cannot be opened or read to its end.
std::optional<std::string> sha256_file(const std::filesystem::path& path);

// CORVANE_CLEANUP_SIMULATE when set, valid UTF-8 and not blank, untrimmed;
// read anew on every call. "space_low", "manifest_fail" and "fail_second"
// have an effect, any other value none.
std::optional<std::string> simulate();

struct Check {
  std::string id;
  std::string label;
  bool ok = false;
  std::string detail;
};

struct Precheck {
  std::string trash_root;
  std::vector<Check> checks;  // files_exist, hashes_match, trash_writable, disk_space
  uint64_t free_bytes = 0;
  uint64_t needed_bytes = 0;
  bool ok = false;
  bool same_volume = false;
};

// {"checks", "free_bytes", "needed_bytes", "ok", "same_volume", "trash_root"};
// without "trash_root" when with_root is false.
util::Json precheck_json(const Precheck& p, bool with_root = true);

// Runs the checks on the files of items below library_root. Never fails;
// creates the safe-trash root when it is missing.
Precheck run_precheck(const std::string& library_root, const std::vector<PlanItem>& items);

}  // namespace cleanup
