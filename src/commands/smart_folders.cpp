/*
 * Stores, lists, switches and deletes smart folders, whose rules are kept as JSON text. A save
 * checks the name and the rules before any write, then inserts or updates depending on whether the
 * id already exists. Writes are followed by an operation-log entry, and saving and switching read
 * the row back so that the caller gets what is stored. save_smart_folder takes the state's lock
 * itself; the other functions work on a connection their caller supplies.
 */
#include "commands/smart_folders.hpp"

#include "db/db.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace commands {
namespace {

// The column order is what row_to_smart_folder reads by index, so this list, the one in
// list_smart_folders and the indexes there must change together.
constexpr const char* kSelectById =
    "SELECT id, name, icon, rules_json, enabled, created_at, updated_at FROM smart_folder WHERE id = ?1";

// Puts the name in place of the first {} in the message. The text must contain that marker, as the
// result of find is used without a check.
std::string name_taken(const std::string& name) {
  std::string_view text = texts::kSmartFolderNameTaken;
  std::size_t at = text.find("{}");
  return std::string(text.substr(0, at)) + name + std::string(text.substr(at + 2));
}

// Checks that a text is one well-formed JSON value nested no deeper than
// kMaxRulesDepth. Streams through the text without building a tree.
class RulesChecker final : public nlohmann::json_sax<util::Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Returning false makes sax_parse stop and report failure, so the parse ends at the first
  // bracket that goes one level too deep. A bare number has depth 0 and [[1]] reaches 2.
  bool enter() { return ++depth_ <= kMaxRulesDepth; }
  // Gives the level back, so siblings do not add up: [[],[]] reaches depth 2, not 3.
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

// Strict mode requires the whole text to be used up, so {} followed by another value is refused,
// as are comments. Only form and depth are checked, not whether the rules mean anything.
bool rules_acceptable(std::string_view text) {
  RulesChecker checker;
  return util::Json::sax_parse(text.begin(), text.end(), &checker, nlohmann::detail::input_format_t::json,
                               /*strict=*/true, /*ignore_comments=*/false);
}

Result<models::SmartFolder> read_one(db::Conn& c, std::string_view id) {
  auto st = c.prepare(kSelectById);
  if (!st) return fail(st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(texts::kNoRows);
  return row_to_smart_folder(*st);
}

// b is bound only when given, so it must be present exactly when the statement has a ?2.
Result<int64_t> count_one(db::Conn& c, std::string_view sql, std::string_view a, std::optional<std::string_view> b) {
  auto st = c.prepare(sql);
  if (!st) return fail(st.error());
  st->bind(1, a);
  if (b) st->bind(2, *b);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return 0;
  return st->get_int(0);
}

// Expects the caller to hold the database lock, which keeps others that share it from slipping in
// between the checks and the write.
Result<models::SmartFolder> save_locked(db::Conn& c, const std::optional<std::string>& given_id,
                                        std::string_view raw_name, std::string_view rules_json,
                                        std::optional<bool> enabled) {
  // The trimmed name is the one checked, compared and stored, so " Red " clashes with "Red" and a
  // name of blanks counts as empty.
  const std::string name = util::trim(raw_name);
  if (name.empty()) return fail(texts::kSmartFolderNameEmpty);
  if (!rules_acceptable(rules_json)) return fail(texts::kRulesInvalid);
  const int64_t now = db::now_ms();

  std::string id;
  // A given id is used as it stands, even when no row has it; the insert below then creates the
  // folder under that id.
  if (given_id) {
    id = *given_id;
  } else {
    auto uuid = util::uuid_v4();
    if (!uuid) return fail(uuid.error());
    id = "sf_" + *uuid;
  }

  auto existing = count_one(c, "SELECT COUNT(*) FROM smart_folder WHERE id = ?1", id, std::nullopt);
  if (!existing) return fail(existing.error());
  // The folder's own row is left out of the comparison, so saving it again under its present name
  // is no clash.
  auto clash = count_one(c, "SELECT COUNT(*) FROM smart_folder WHERE name = ?1 AND id <> ?2", name, id);
  if (!clash) return fail(clash.error());
  if (*clash > 0) return fail(name_taken(name));

  if (*existing == 0) {
    auto st = c.prepare(
        "INSERT INTO smart_folder(id, name, icon, rules_json, enabled, created_at, updated_at) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!st) return fail(st.error());
    // A new folder is enabled unless the caller says otherwise, and both of its timestamps get the
    // same value.
    st->bind(1, id).bind(2, name).bind(3, kSmartFolderIcon).bind(4, rules_json).bind(5, enabled.value_or(true));
    st->bind(6, now).bind(7, now);
    if (auto r = st->run(); !r) return fail(r.error());
  } else {
    // Reads the stored flag so that a save without enabled leaves it as it was; a folder switched
    // off stays off when only its rules change.
    auto cur = c.prepare("SELECT enabled FROM smart_folder WHERE id = ?1");
    if (!cur) return fail(cur.error());
    cur->bind(1, id);
    auto row = cur->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(texts::kNoRows);
    auto flag = cur->get_int(0);
    if (!flag) return fail(flag.error());
    const bool new_flag = enabled.value_or(*flag != 0);

    // icon and created_at are not in the list, so an update keeps both.
    auto st = c.prepare("UPDATE smart_folder SET name = ?1, rules_json = ?2, enabled = ?3, updated_at = ?4 WHERE id = ?5");
    if (!st) return fail(st.error());
    st->bind(1, name).bind(2, rules_json).bind(3, new_flag).bind(4, now).bind(5, id);
    if (auto r = st->run(); !r) return fail(r.error());
  }

  util::Json payload = util::Json::object();
  // Logs what the caller asked for, not the outcome: null means that enabled was not given.
  payload["enabled"] = enabled ? util::Json(*enabled) : util::Json(nullptr);
  payload["name"] = name;
  db::log_op(c, "smart_folder", id, "set", payload);
  return read_one(c, id);
}

}  // namespace

Result<models::SmartFolder> row_to_smart_folder(const db::Stmt& row) {
  models::SmartFolder f;
  auto id = row.get_text(0);
  if (!id) return fail(id.error());
  auto name = row.get_text(1);
  if (!name) return fail(name.error());
  auto icon = row.get_opt_text(2);
  if (!icon) return fail(icon.error());
  auto rules = row.get_text(3);
  if (!rules) return fail(rules.error());
  auto enabled = row.get_int(4);
  if (!enabled) return fail(enabled.error());
  auto created = row.get_int(5);
  if (!created) return fail(created.error());
  auto updated = row.get_int(6);
  if (!updated) return fail(updated.error());
  // Fields are filled only after all seven columns have been read, so a failure returns the error
  // and no half-filled folder.
  f.id = std::move(*id);
  f.name = std::move(*name);
  f.icon = std::move(*icon);
  f.rules_json = std::move(*rules);
  f.enabled = *enabled != 0;
  f.created_at = *created;
  f.updated_at = *updated;
  return f;
}

Result<std::vector<models::SmartFolder>> list_smart_folders(db::Conn& c) {
  auto st = c.prepare(
      "SELECT id, name, icon, rules_json, enabled, created_at, updated_at FROM smart_folder ORDER BY created_at ASC");
  if (!st) return fail(st.error());
  std::vector<models::SmartFolder> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // A row that cannot be converted is passed over and the rest are still listed, whereas a
    // failing step above ends the whole call with an error.
    if (auto f = row_to_smart_folder(*st)) out.push_back(std::move(*f));
  }
  return out;
}

Result<models::SmartFolder> save_smart_folder(state::AppState& state, const std::optional<std::string>& id,
                                              std::string_view name, std::string_view rules_json,
                                              std::optional<bool> enabled) {
  auto lock = state.lock();
  if (!lock) return fail(lock.error());
  return save_locked((*lock)->conn(), id, name, rules_json, enabled);
}

Result<models::SmartFolder> set_smart_folder_enabled(db::Conn& c, std::string_view id, bool enabled) {
  const int64_t now = db::now_ms();
  auto st = c.prepare("UPDATE smart_folder SET enabled = ?1, updated_at = ?2 WHERE id = ?3");
  if (!st) return fail(st.error());
  st->bind(1, enabled).bind(2, now).bind(3, id);
  if (auto r = st->run(); !r) return fail(r.error());
  // SQLite counts the rows matched, even if the value was already the same, so 0 means an unknown
  // id and enabling twice succeeds. The count must be read before another write on this connection
  // replaces it.
  if (c.changes() == 0) return fail(texts::kSmartFolderMissing);
  db::log_op(c, "smart_folder", id, enabled ? "enable" : "disable", util::Json::object());
  return read_one(c, id);
}

Status delete_smart_folder(db::Conn& c, std::string_view id) {
  // The name is wanted only for the log entry and has to be fetched before the row is gone. A
  // failure here is ignored and does not hold up the delete.
  std::optional<std::string> name;
  if (auto st = c.prepare("SELECT name FROM smart_folder WHERE id = ?1")) {
    st->bind(1, id);
    if (auto row = st->step(); row && *row)
      if (auto n = st->get_text(0)) name = std::move(*n);
  }
  auto st = c.prepare("DELETE FROM smart_folder WHERE id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, id);
  // Deleting an id that has no row is not an error: the call succeeds and still logs a removal,
  // with a null name.
  if (auto r = st->run(); !r) return fail(r.error());
  util::Json payload = util::Json::object();
  payload["name"] = name ? util::Json(*name) : util::Json(nullptr);
  db::log_op(c, "smart_folder", id, "remove", payload);
  return {};
}

}  // namespace commands
