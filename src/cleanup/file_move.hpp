// Moving single files into and out of the safe trash. A move never replaces
// anything at its destination; across file systems it copies, checks the
// copy and only then removes the source, and a failed move leaves the file
// where it was, with no partial copy behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace cleanup {

// One file moved by a batch: where it lived and where it lies in the batch.
struct MoveRecord {
  std::filesystem::path original;
  std::filesystem::path in_batch;
};

// Moves one file. An existing destination (a dangling link included) fails
// with the operating system's "exists" text.
Status move_file(const std::filesystem::path& source, const std::filesystem::path& destination);

// Moves every recorded file back to its original path, last first; one text
// per file that could not go back (empty when all did).
std::vector<std::string> rollback_moves(const std::vector<MoveRecord>& records);

}  // namespace cleanup
