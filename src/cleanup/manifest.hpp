// The safe trash: where it lives, and the manifest that every cleanup batch
// keeps beside its files (the one record from which a batch is listed,
// checked and put back).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace cleanup {

namespace fs = std::filesystem;

// "safe-trash" in the data directory; never created here.
fs::path safe_trash_root();

struct ManifestItem {
  std::string asset_id;
  std::string rel_path;
  std::string orig_abs;
  std::string trash_name;
  int64_t size = 0;
  std::string hash;
};

struct Manifest {
  std::string batch_id;
  int64_t created_at = 0;
  std::string policy;
  std::string policy_label;
  int64_t library_id = 0;
  std::string library_root;
  int64_t total_bytes = 0;
  std::vector<ManifestItem> items;
  std::vector<util::Json> kept;
  bool restored = false;
  std::optional<int64_t> restored_at;
  bool rolled_back = false;
  std::optional<std::string> note;
};

// Pretty JSON (two spaces) in declared member order, no trailing line feed.
std::string manifest_text(const Manifest& m);
// Writes "manifest.json" in the batch folder in one write, flushed to disk;
// the operating system's text on failure (a short write included).
Status write_manifest(const fs::path& batch_dir, const Manifest& m);
// Reads "manifest.json" of a batch folder; nothing when it is missing,
// unreadable, not UTF-8, malformed, or lacks a required member. An item
// whose trash_name is not one plain file name, whose rel_path is absolute or
// climbs with "..", or whose orig_abs is not the (absolute) library_root
// joined with rel_path makes the manifest unreadable too: a restore only
// ever moves a file of the batch folder to its place inside the library.
std::optional<Manifest> read_manifest(const fs::path& batch_dir);
// Something named "manifest.json" is in the batch folder (readable or not).
bool manifest_present(const fs::path& batch_dir);

// "clean-" + now_ms + "-" + 6 random hexadecimal digits.
Result<std::string> new_batch_id();

// The last component of a "/"-separated path, empty segments and "." left
// out; empty when there is none or it is "..". Invalid UTF-8 is replaced.
std::string last_component(const std::string& rel_path);

// "NN-name": position from 1 with at least two digits, then the last
// component of rel_path ("file" when it has none).
std::string trash_name(std::size_t position, const std::string& rel_path);

// {"batches": [summaries, newest first], "trash_root": text}. Never fails.
// A folder whose manifest is present but unreadable is listed too, with
// "manifest_damaged": true.
util::Json list_batches();

}  // namespace cleanup
