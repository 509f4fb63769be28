/*
 * Keeps one library's failures in a map by path that mirrors its rows in measure_failure. After
 * load has filled the map, remembered answers from it alone, while record, forget and carry
 * consult it first to spare needless SQL. Where they write, the new state enters the map only once
 * the statement has succeeded.
 */
#include "scan/failures.hpp"

#include <utility>

namespace scan {
namespace {

// Indexed by the value of Measure, so the order must follow the enum. The texts are also stored in
// the table: after a renaming, load would skip the older rows.
constexpr const char* kMeasureNames[] = {"dims", "duration"};

const char* name_of(Measure m) { return kMeasureNames[static_cast<int>(m)]; }

std::optional<Measure> measure_named(const std::string& text) {
  for (int i = 0; i < 2; ++i)
    if (text == kMeasureNames[i]) return static_cast<Measure>(i);
  return std::nullopt;
}

}  // namespace

Result<FailureMemory> FailureMemory::load(db::Conn& c, int64_t library_id, std::string tool) {
  FailureMemory memory(c, library_id, std::move(tool));
  auto st = c.prepare("SELECT rel_path, measure, size, mtime, tool FROM measure_failure WHERE library_id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, library_id);
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto rel = st->get_text(0);
    auto name = st->get_text(1);
    auto size = st->get_int(2);
    auto mtime = st->get_int(3);
    auto tool_text = st->get_opt_text(4);
    if (!rel || !name || !size || !mtime || !tool_text) continue;  // unreadable: as if not known
    auto m = measure_named(*name);
    if (!m) continue;
    // A NULL tool becomes the empty text, which remembered does not accept, so the file is tried
    // again.
    memory.known_[std::move(*rel)][static_cast<int>(*m)] =
        Failure{FileStamp{*size, *mtime}, tool_text->value_or("")};
  }
  return memory;
}

bool FailureMemory::remembered(const std::string& rel_path, Measure m, FileStamp now) const {
  auto it = known_.find(rel_path);
  if (it == known_.end()) return false;
  const auto& failure = it->second[static_cast<int>(m)];
  // A failure recorded at size 10 and mtime 5 no longer counts once the mtime is 6, nor under
  // another tool digest.
  return failure && failure->stamp == now && !failure->tool.empty() && failure->tool == tool_;
}

Result<db::Stmt*> FailureMemory::statement(std::optional<db::Stmt>& slot, const char* sql) {
  if (!slot) {
    auto st = c_->prepare(sql);
    if (!st) return fail(st.error());
    slot = std::move(*st);
  }
  // A statement that has run must be reset before it is bound again.
  slot->reset();
  return &*slot;
}

Status FailureMemory::record(const std::string& rel_path, Measure m, FileStamp stamp) {
  auto& slot = known_[rel_path][static_cast<int>(m)];
  const Failure now{stamp, tool_};
  if (slot == now) return {};
  auto st = statement(upsert_,
                      "INSERT INTO measure_failure(library_id, rel_path, measure, size, mtime, tool) "
                      "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(library_id, rel_path, measure) "
                      "DO UPDATE SET size = excluded.size, mtime = excluded.mtime, tool = excluded.tool");
  if (!st) return fail(st.error());
  (*st)->bind(1, library_id_).bind(2, rel_path).bind(3, name_of(m)).bind(4, stamp.size).bind(5, stamp.mtime);
  if (tool_.empty()) (*st)->bind_null(6);
  else (*st)->bind(6, tool_);
  if (auto r = (*st)->run(); !r) return r;
  slot = now;
  return {};
}

Status FailureMemory::forget(const std::string& rel_path, Measure m) {
  auto it = known_.find(rel_path);
  if (it == known_.end() || !it->second[static_cast<int>(m)]) return {};
  auto st = statement(delete_, "DELETE FROM measure_failure WHERE library_id = ?1 AND rel_path = ?2 AND measure = ?3");
  if (!st) return fail(st.error());
  (*st)->bind(1, library_id_).bind(2, rel_path).bind(3, name_of(m));
  if (auto r = (*st)->run(); !r) return r;
  it->second[static_cast<int>(m)].reset();
  return {};
}

Status FailureMemory::carry(const std::string& old_path, const std::string& new_path) {
  auto it = known_.find(old_path);
  if (it == known_.end()) return {};
  // OR REPLACE drops a row the new path already has for the same measure, which would otherwise
  // break the unique key.
  auto st = statement(carry_,
                      "UPDATE OR REPLACE measure_failure SET rel_path = ?1 WHERE library_id = ?2 AND rel_path = ?3");
  if (!st) return fail(st.error());
  (*st)->bind(1, new_path).bind(2, library_id_).bind(3, old_path);
  if (auto r = (*st)->run(); !r) return r;
  // Copied, since the erase destroys the array that the iterator points to.
  const Stamps stamps = it->second;
  known_.erase(it);
  Stamps& into = known_[new_path];
  // Only filled slots overwrite, as in the table: a Duration failure carried onto a path with a
  // Dims failure leaves both.
  for (std::size_t i = 0; i < stamps.size(); ++i)
    if (stamps[i]) into[i] = stamps[i];
  return {};
}

}  // namespace scan
