/*
 * Creates, renames and deletes tags on the connection it is given. Names pass through
 * valid_tag_name before they are compared or stored, so lookups see the same trimmed form that the
 * table holds. The small readers count_of, text_of and find_by_name turn a failed query into
 * "nothing", and their callers then go on with a default or treat the row as absent. Each change
 * that goes through is followed by one log row.
 */
#include "commands/tags.hpp"

#include "db/db.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace commands {
namespace {

// The text must contain "{}": without it find gives npos, and replace throws std::out_of_range.
std::string name_taken(const std::string& name) {
  std::string text = texts::kTagNameTaken;
  text.replace(text.find("{}"), 2, name);
  return text;
}

// Trims and checks a tag name; the texts are the page's.
Result<std::string> valid_tag_name(std::string_view raw) {
  // Trimming comes first, so a name made only of spaces is refused as empty.
  std::string name = util::trim(raw);
  if (name.empty()) return fail(texts::kTagNameEmpty);
  if (name.find(',') != std::string::npos) return fail(texts::kTagNameComma);
  return name;
}

// A failed query looks the same as no match. create_tag then tries its insert, and the UNIQUE
// constraint on tag.name still refuses a duplicate.
std::optional<models::Tag> find_by_name(db::Conn& c, const std::string& name) {
  auto st = c.prepare("SELECT id, name, color, 0 FROM tag WHERE name = ?1");
  if (!st) return std::nullopt;
  st->bind(1, name);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto id = st->get_text(0);
  auto stored = st->get_text(1);
  auto color = st->get_opt_text(2);
  if (!id || !stored || !color) return std::nullopt;
  return models::Tag{*id, *stored, *color, 0};
}

// The single integer of a counting query, with an optional bound text;
// nothing on any failure.
std::optional<int64_t> count_of(db::Conn& c, std::string_view sql, std::optional<std::string_view> param = {}) {
  auto st = c.prepare(sql);
  if (!st) return std::nullopt;
  if (param) st->bind(1, *param);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto n = st->get_int(0);
  if (!n) return std::nullopt;
  return *n;
}

// The text of a one-column lookup by tag id; nothing for no row, NULL or
// any failure.
std::optional<std::string> text_of(db::Conn& c, std::string_view sql, std::string_view tag_id) {
  auto st = c.prepare(sql);
  if (!st) return std::nullopt;
  st->bind(1, tag_id);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto v = st->get_opt_text(0);
  if (!v) return std::nullopt;
  return *v;
}

std::optional<std::string> name_of(db::Conn& c, std::string_view tag_id) {
  return text_of(c, "SELECT name FROM tag WHERE id = ?1", tag_id);
}

}  // namespace

Result<models::Tag> create_tag(db::Conn& c, std::string_view raw_name, const std::optional<std::string>& color) {
  auto name = valid_tag_name(raw_name);
  if (!name) return fail(name.error());
  if (auto existing = find_by_name(c, *name)) return *existing;

  std::string chosen;
  if (color) {
    chosen = *color;
  } else {
    // The mask wraps the count over the eight palette entries: the tag made when 8 are stored gets
    // entry 0 again, with 10 stored it gets entry 2. A failed count gives entry 0. Deleting tags
    // lowers the count, so neighbours may share a colour.
    int64_t n = count_of(c, "SELECT COUNT(*) FROM tag").value_or(0);
    chosen = TAG_PALETTE[static_cast<std::size_t>(n) & 7];
  }
  auto id = util::uuid_v4();
  if (!id) return fail(id.error());
  const int64_t now = db::now_ms();

  auto st = c.prepare("INSERT INTO tag(id, name, color, created_at) VALUES(?1, ?2, ?3, ?4)");
  if (!st) return fail(st.error());
  st->bind(1, *id).bind(2, *name).bind(3, chosen).bind(4, now);
  if (auto r = st->run(); !r) return fail(r.error());

  db::log_op(c, "tag", *id, "add", util::Json{{"name", *name}});
  return models::Tag{*id, *name, chosen, 0};
}

Result<models::Tag> rename_tag_inner(db::Conn& c, std::string_view tag_id, std::string_view raw_name) {
  auto name = valid_tag_name(raw_name);
  if (!name) return fail(name.error());
  auto old_name = name_of(c, tag_id);
  if (!old_name) return fail(texts::kTagMissing);

  // Saving the same name again skips the check, the update and the log row, and goes straight to
  // the reply.
  if (*old_name != *name) {
    // Looking for another holder first gives the page its own message; the UNIQUE constraint alone
    // would answer with the database's text.
    auto st = c.prepare("SELECT COUNT(*) FROM tag WHERE name = ?1 AND id <> ?2");
    if (!st) return fail(st.error());
    st->bind(1, *name).bind(2, tag_id);
    auto row = st->step();
    if (!row) return fail(row.error());
    if (*row) {
      auto others = st->get_int(0);
      if (!others) return fail(others.error());
      if (*others > 0) return fail(name_taken(*name));
    }

    auto up = c.prepare("UPDATE tag SET name = ?1 WHERE id = ?2");
    if (!up) return fail(up.error());
    up->bind(1, *name).bind(2, tag_id);
    if (auto r = up->run(); !r) return fail(r.error());
    db::log_op(c, "tag", tag_id, "rename", util::Json{{"from", *old_name}, {"to", *name}});
  }

  // The new name is already stored here, so a failed read of count or colour leaves 0 or no colour
  // in the reply and does not report the rename as failed.
  models::Tag tag;
  tag.id = std::string(tag_id);
  tag.name = *name;
  tag.count = count_of(c, "SELECT COUNT(*) FROM asset_tag WHERE tag_id = ?1", tag_id).value_or(0);
  tag.color = text_of(c, "SELECT color FROM tag WHERE id = ?1", tag_id);
  return tag;
}

Status delete_tag(db::Conn& c, std::string_view tag_id) {
  // Both values go into the log row and must be read now, as the deletes remove the rows they come
  // from.
  const std::optional<std::string> name = name_of(c, tag_id);
  const int64_t affected = count_of(c, "SELECT COUNT(*) FROM asset_tag WHERE tag_id = ?1", tag_id).value_or(0);

  // Links and tag go together: a failing second delete must not leave the
  // tag behind without its links.
  auto txn = db::Txn::begin(c);
  if (!txn) return fail(txn.error());
  // The schema declares no foreign keys, so nothing cascades and the links need their own delete.
  for (const char* sql : {"DELETE FROM asset_tag WHERE tag_id = ?1", "DELETE FROM tag WHERE id = ?1"}) {
    auto st = c.prepare(sql);
    if (!st) return fail(st.error());
    st->bind(1, tag_id);
    if (auto r = st->run(); !r) return fail(r.error());
  }
  if (auto r = txn->commit(); !r) return fail(r.error());

  // This is reached for an unknown id too; its log row then carries a null name.
  util::Json payload = util::Json::object();
  payload["affected"] = affected;
  payload["name"] = name ? util::Json(*name) : util::Json(nullptr);
  db::log_op(c, "tag", tag_id, "remove", payload);
  return {};
}

}  // namespace commands
