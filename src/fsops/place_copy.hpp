// Copies that never show a half-written file under its final name. Every
// copy made in place of a rename (moves across file systems, into the trash,
// into and out of the safe trash) and every import copy goes through here.
//
// The copy is written under a hidden temporary name in the target's own
// folder, flushed to disk with its folders when asked, and only then renamed
// to the target, never replacing what is there. A copy cut short by a crash
// leaves just that temporary: it is hidden, so no scan indexes it, and a note
// of it in the data directory ("pending-copies") lets clean_copy_leftovers
// remove it at the next start.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace fsops {

namespace fs = std::filesystem;

struct PlaceOptions {
  // Entries whose names start with "." are copied too (a move takes
  // everything; an import leaves them out).
  bool include_hidden = false;
  // Flush every file and folder of the copy, and the target's folder after
  // the rename, before returning: required when the source goes next.
  bool durable = false;
};

// Why a copy failed: the operating system's error number and the message of
// the file-tree primitives ("复制失败 {}：{}" and the others).
struct CopyError {
  int err = 0;
  std::string text;
};

// Copies a file or a folder tree to target, which must not exist. The
// top-level source is followed when it is a symbolic link; links below it are
// copied as links; folder times are not carried over. Returns the bytes of
// the regular files copied. On failure nothing is left at target or under
// the temporary name.
std::expected<int64_t, CopyError> place_copy(const fs::path& source, const fs::path& target,
                                             PlaceOptions options = {});

// Hidden names of copies in progress start with this.
inline constexpr const char* kCopyTempPrefix = ".corvane-copy-";

// Removes the temporaries of copies whose process has ended, with their notes
// in journal_dir. A copy still running (its note locked) is left alone.
void clean_copy_leftovers(const fs::path& journal_dir);

// The notes' folder of a real run: "pending-copies" in the data directory.
fs::path copy_journal_dir();

}  // namespace fsops
