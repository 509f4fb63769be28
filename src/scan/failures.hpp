// Measurements that failed, remembered per file (table measure_failure) with
// the size and modification time the file had when the media tool could not
// read it, and the digest of that tool. Such a measurement is not tried again
// until the file or the tool changes, also in a later run of the
// application: an unreadable file costs one tool run per tool, not one per
// scan. A colour that failed needs no entry here, the asset row itself keeps
// it as the family "unknown".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "db/sqlite.hpp"
#include "util/result.hpp"

namespace scan {

enum class Measure { Dims, Duration };

// What identifies the state of a file's content without reading it.
struct FileStamp {
  int64_t size = 0;
  int64_t mtime = 0;
  bool operator==(const FileStamp&) const = default;
};

class FailureMemory {
 public:
  // The remembered failures of one library, told against `tool`, the digest
  // of the media tool that would be asked now (preview::tool_digest).
  static Result<FailureMemory> load(db::Conn& c, int64_t library_id, std::string tool);

  // True when this tool failed the measurement for this path at exactly
  // this stamp.
  bool remembered(const std::string& rel_path, Measure m, FileStamp now) const;

  // The writes below touch the table only when it changes, so a run whose
  // failures are all known writes nothing here.
  Status record(const std::string& rel_path, Measure m, FileStamp stamp);
  Status forget(const std::string& rel_path, Measure m);
  // A file that moved keeps what is known about it under its new path.
  Status carry(const std::string& old_path, const std::string& new_path);

 private:
  struct Failure {
    FileStamp stamp;
    std::string tool;  // empty: not known
    bool operator==(const Failure&) const = default;
  };
  using Stamps = std::array<std::optional<Failure>, 2>;  // by Measure
  FailureMemory(db::Conn& c, int64_t library_id, std::string tool)
      : c_(&c), library_id_(library_id), tool_(std::move(tool)) {}
  Result<db::Stmt*> statement(std::optional<db::Stmt>& slot, const char* sql);

  db::Conn* c_;
  int64_t library_id_;
  std::string tool_;
  std::unordered_map<std::string, Stamps> known_;
  std::optional<db::Stmt> upsert_, delete_, carry_;
};

}  // namespace scan
