// The duplicate finder: groups the present files of a library by the SHA-256
// of their content. Only files whose recorded size occurs at least twice
// among the library's present, non-empty files are read; nothing is written.
#pragma once

#include <cstdint>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/result.hpp"

namespace query {

struct DuplicateOptions {
  // Files hashed at once; 0 picks one per core (at most 8). The report is the
  // same whatever the number.
  unsigned threads = 0;
};

// An unknown library fails with texts::kNoRows. Files that cannot be opened
// or read (or are not regular files) are left out of the groups but counted
// as candidates.
Result<models::DuplicatesReport> find_duplicates(db::Conn& c, int64_t library_id, DuplicateOptions options = {});

}  // namespace query
