// Cleanup batches: carrying out a confirmed cleanup as one all-or-nothing
// batch into the safe trash, putting a whole batch back, and the cleanup
// log both write to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cleanup/manifest.hpp"
#include "db/sqlite.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace cleanup {

// Moves the files of the listed assets into a new batch folder with its
// manifest and marks their rows missing; when any step after the folder's
// creation fails, every moved file goes back and the index stays as it was.
// The reply is the outcome object naming the stage reached. Fails only on an
// unknown policy, an empty id list, an unknown library and a failed
// duplicate search.
Result<util::Json> execute(db::Conn& c, int64_t library_id, const std::string& policy,
                           const std::vector<std::string>& remove_ids);

// Puts every file of a batch back at its original path, verified against its
// SHA-256, and marks the rows present; nothing is overwritten, and when any
// file fails the files already put back return to the batch. Fails only on
// an invalid batch id and a missing or unreadable manifest.
Result<util::Json> restore(db::Conn& c, const std::string& batch_id);

// Sets the missing flag of every item's asset in one transaction; all or nothing.
Status set_missing(db::Conn& c, const std::vector<ManifestItem>& items, bool missing);

// Appends an object as one line to "cleanup-log.jsonl" in the diagnostics
// folder (any other value as {}); errors are ignored.
void tail_log(const util::Json& line);

}  // namespace cleanup
