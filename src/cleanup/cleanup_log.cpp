// The cleanup log: one compact line per cleanup or restore outcome.
#include "cleanup/batch.hpp"
#include "db/db.hpp"

namespace cleanup {

void tail_log(const util::Json& line) {
  const util::Json& obj = line.is_object() ? line : util::Json::object();
  db::append_log(db::diagnostics_dir() / "cleanup-log.jsonl", util::dump_compact(obj));
}

}  // namespace cleanup
