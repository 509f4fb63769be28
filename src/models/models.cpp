/*
 * Turns the model records into JSON in two ways and reads one record back. The write_json
 * overloads append text to a JsonWriter, and the to_json overloads build a Json value for tags,
 * assets, libraries and scan results; a field changed in one form must be changed in the other
 * too. An Asset is first reduced to AssetFields and then written as literal text, with its tags
 * handed over as finished JSON. node_pos_update_from_json goes the other way and reports the first
 * problem it meets as a message.
 */
#include "models/models.hpp"

#include <charconv>

namespace models {

void write_json(util::JsonWriter& w, const Tag& v) {
  w.begin_object().field("id", v.id).field("name", v.name).field("color", v.color).field("count", v.count);
  w.end_object();
}

namespace {

// The longest value, -9223372036854775808, takes 20 characters, so 24 bytes suffice and to_chars
// cannot run out of room. It writes no terminator, hence the append up to r.ptr.
void append_int(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// An absent value is written as null and its key stays, so readers find the same keys in each
// asset.
void append_opt_int(std::string& out, const std::optional<int64_t>& v) {
  if (v) append_int(out, *v);
  else out.append("null");
}

void append_opt_text(std::string& out, const std::optional<std::string_view>& v) {
  if (v) util::append_json_string(out, *v);
  else out.append("null");
}

}  // namespace

// Whole lists are made of these records, so they are written straight into
// the text, keys as literals: the same bytes as the generic writer gives.
void write_json(util::JsonWriter& w, const Asset& v) {
  // The tags are rendered in a writer of their own because the record writer below takes them as
  // finished JSON text.
  util::JsonWriter tags;
  write_json(tags, v.tags);
  write_json(w, v, tags.str());
}

// The members are filled by position, so this order must match the declaration of AssetFields; two
// swapped integers such as mtime and ctime would still compile. The color views point into v,
// which must outlive the result.
AssetFields fields_of(const Asset& v) {
  auto view = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  return AssetFields{v.id,    v.library_id,  v.rel_path,    v.name,     v.ext,        v.kind,
                     v.size,  v.mtime,       v.ctime,       v.width,    v.height,     v.duration_ms,
                     v.favorite, v.missing,  v.created_at,  view(v.color), view(v.color_family)};
}

void write_json(util::JsonWriter& w, const Asset& v, std::string_view tags_json) {
  write_json(w, fields_of(v), tags_json);
}

// tags_json goes in as it is, unescaped, so it must be one complete JSON value: "[]" for an asset
// without tags. Empty text would leave "tags": without a value and spoil the whole document.
void write_json(util::JsonWriter& w, const AssetFields& v, std::string_view tags_json) {
  // From here on the commas and braces are this function's own work. The first key opens the
  // object and each later literal brings its leading comma, so a new member must do the same.
  std::string& out = w.value_text();
  out.append("{\"id\":");
  util::append_json_string(out, v.id);
  out.append(",\"library_id\":");
  append_int(out, v.library_id);
  out.append(",\"rel_path\":");
  util::append_json_string(out, v.rel_path);
  out.append(",\"name\":");
  util::append_json_string(out, v.name);
  out.append(",\"ext\":");
  util::append_json_string(out, v.ext);
  out.append(",\"kind\":");
  util::append_json_string(out, v.kind);
  out.append(",\"size\":");
  append_int(out, v.size);
  out.append(",\"mtime\":");
  append_int(out, v.mtime);
  out.append(",\"ctime\":");
  append_int(out, v.ctime);
  out.append(",\"width\":");
  append_opt_int(out, v.width);
  out.append(",\"height\":");
  append_opt_int(out, v.height);
  out.append(",\"duration_ms\":");
  append_opt_int(out, v.duration_ms);
  // The whole member is picked as one literal, which saves a separate step for the value.
  out.append(v.favorite ? ",\"favorite\":true" : ",\"favorite\":false");
  out.append(v.missing ? ",\"missing\":true" : ",\"missing\":false");
  out.append(",\"created_at\":");
  append_int(out, v.created_at);
  out.append(",\"tags\":");
  out.append(tags_json);
  out.append(",\"color\":");
  append_opt_text(out, v.color);
  out.append(",\"color_family\":");
  append_opt_text(out, v.color_family);
  out.push_back('}');
}

void write_json(util::JsonWriter& w, const Library& v) {
  w.begin_object()
      .field("id", v.id)
      .field("path", v.path)
      .field("name", v.name)
      .field("added_at", v.added_at)
      .field("last_scanned_at", v.last_scanned_at)
      .field("active", v.active)
      .field("asset_count", v.asset_count)
      .end_object();
}

void write_json(util::JsonWriter& w, const SmartFolder& v) {
  w.begin_object()
      .field("id", v.id)
      .field("name", v.name)
      .field("icon", v.icon)
      .field("rules_json", v.rules_json)
      .field("enabled", v.enabled)
      .field("created_at", v.created_at)
      .field("updated_at", v.updated_at)
      .end_object();
}

namespace {
void write_strings(util::JsonWriter& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.value(s);
  w.end_array();
}
}  // namespace

// The asset list is written here and the remaining members by write_search_members, so those can
// also be added to an object whose assets were written in another way.
void write_json(util::JsonWriter& w, const SearchResult& v) {
  w.begin_object();
  w.key("assets");
  write_json(w, v.assets);
  write_search_members(w, v);
  w.end_object();
}

// Writes members without braces: the caller must have an object open and must close it afterwards.
void write_search_members(util::JsonWriter& w, const SearchResult& v) {
  w.field("total", v.total).field("elapsed_ms", v.elapsed_ms).field("elapsed_us", v.elapsed_us);
  w.field("query", v.query);
  w.key("kinds");
  write_strings(w, v.kinds);
  w.key("tag_ids");
  write_strings(w, v.tag_ids);
}

void write_json(util::JsonWriter& w, const ScanResult& v) {
  w.begin_object()
      .field("total", v.total)
      .field("added", v.added)
      .field("updated", v.updated)
      .field("unchanged", v.unchanged)
      .field("moved", v.moved)
      .field("missing", v.missing);
  // A nested object with one member per kind, in the map's own order; with no kinds it is {}. The
  // two end_object calls below close by_kind first and then the record.
  w.key("by_kind").begin_object();
  for (const auto& [k, n] : v.by_kind) w.field(k, n);
  w.end_object().end_object();
}

void write_json(util::JsonWriter& w, const DupGroup& v) {
  w.begin_object().field("hash", v.hash).field("size", v.size).field("count", v.count).field("wasted", v.wasted);
  w.key("items");
  write_json(w, v.items);
  w.end_object();
}

void write_json(util::JsonWriter& w, const DuplicatesReport& v) {
  w.begin_object()
      .field("library_id", v.library_id)
      .field("candidate_files", v.candidate_files)
      .field("group_count", v.group_count)
      .field("duplicate_files", v.duplicate_files)
      .field("total_wasted", v.total_wasted)
      .field("elapsed_ms", v.elapsed_ms);
  // Each group writes its own items in turn, so the report nests three levels deep: groups, items,
  // and the fields of an item.
  w.key("groups");
  write_json(w, v.groups);
  w.end_object();
}

void write_json(util::JsonWriter& w, const FolderInfo& v) {
  w.begin_object()
      .field("rel_path", v.rel_path)
      .field("name", v.name)
      .field("depth", v.depth)
      .field("has_children", v.has_children)
      .end_object();
}

void write_json(util::JsonWriter& w, const CanvasNodeState& v) {
  w.begin_object().field("node_key", v.node_key).field("x", v.x).field("y", v.y).field("collapsed", v.collapsed);
  w.end_object();
}

namespace {
// Both branches are made Json explicitly, since the conditional needs one common type; an empty
// optional becomes null.
template <class T>
util::Json opt(const std::optional<T>& v) {
  return v ? util::Json(*v) : util::Json(nullptr);
}
}  // namespace

// The JSON library finds these overloads by argument type, which is what lets the Asset overload
// below push a Tag straight into an array.
void to_json(util::Json& j, const Tag& v) {
  j = util::Json{{"id", v.id}, {"name", v.name}, {"color", opt(v.color)}, {"count", v.count}};
}

void to_json(util::Json& j, const Asset& v) {
  // Started as an array, because a default Json value is null: an asset without tags must give [].
  util::Json tags = util::Json::array();
  for (const auto& t : v.tags) tags.push_back(t);
  j = util::Json{{"id", v.id},
                 {"library_id", v.library_id},
                 {"rel_path", v.rel_path},
                 {"name", v.name},
                 {"ext", v.ext},
                 {"kind", v.kind},
                 {"size", v.size},
                 {"mtime", v.mtime},
                 {"ctime", v.ctime},
                 {"width", opt(v.width)},
                 {"height", opt(v.height)},
                 {"duration_ms", opt(v.duration_ms)},
                 {"favorite", v.favorite},
                 {"missing", v.missing},
                 {"created_at", v.created_at},
                 {"tags", tags},
                 {"color", opt(v.color)},
                 {"color_family", opt(v.color_family)}};
}

void to_json(util::Json& j, const Library& v) {
  j = util::Json{{"id", v.id},
                 {"path", v.path},
                 {"name", v.name},
                 {"added_at", v.added_at},
                 {"last_scanned_at", opt(v.last_scanned_at)},
                 {"active", v.active},
                 {"asset_count", v.asset_count}};
}

void to_json(util::Json& j, const ScanResult& v) {
  // Started as an object for the same reason, so that a scan without kinds gives {}.
  util::Json kinds = util::Json::object();
  for (const auto& [k, n] : v.by_kind) kinds[k] = n;
  j = util::Json{{"total", v.total},     {"added", v.added},         {"updated", v.updated},
                 {"unchanged", v.unchanged}, {"moved", v.moved},     {"missing", v.missing},
                 {"by_kind", kinds}};
}

namespace {

// Supplies the words for the type messages. The library keeps signed and unsigned integers as
// separate types; both reach the default branch and read "integer".
const char* type_word(const util::Json& j) {
  switch (j.type()) {
    case util::Json::value_t::null: return "null";
    case util::Json::value_t::boolean: return "boolean";
    case util::Json::value_t::string: return "string";
    case util::Json::value_t::array: return "sequence";
    case util::Json::value_t::object: return "map";
    case util::Json::value_t::number_float: return "floating point";
    default: return "integer";
  }
}

// An array where a text belongs reads "invalid type: sequence, expected a string".
std::string invalid_type(const util::Json& j, const char* expected) {
  return std::string("invalid type: ") + type_word(j) + ", expected " + expected;
}

Result<std::string> key_of(const util::Json& j) {
  if (!j.is_string()) return fail(invalid_type(j, "a string"));
  return j.get<std::string>();
}

// Integers are accepted as well, so 3 becomes 3.0; beyond 2^53 they may be rounded. The text "3"
// and the value true are refused.
Result<double> number_of(const util::Json& j) {
  if (!j.is_number()) return fail(invalid_type(j, "f64"));
  return j.get<double>();
}

}  // namespace

// Accepts two shapes with the same result: ["a", 1, 2] and {"node_key": "a", "x": 1, "y": 2}. In
// an object a repeated field is reported first, then a missing one, then a wrong type, so {"x":
// "1"} fails with the missing node_key and not with the type of x. Other keys are ignored.
Result<NodePosUpdate> node_pos_update_from_json(const util::Json& j) {
  NodePosUpdate u;
  if (j.is_array()) {
    // Checked before any element is read, because indexing a const array past its end is undefined
    // in the JSON library.
    if (j.size() != 3)
      return fail("invalid length " + std::to_string(j.size()) + ", expected struct NodePosUpdate with 3 elements");
    auto k = key_of(j[0]);
    if (!k) return fail(k.error());
    auto x = number_of(j[1]);
    if (!x) return fail(x.error());
    auto y = number_of(j[2]);
    if (!y) return fail(y.error());
    return NodePosUpdate{*k, *x, *y};
  }
  if (!j.is_object()) return fail(invalid_type(j, "struct NodePosUpdate"));
  // The value stored under the marker key is the name of the repeated field, which goes into the
  // message.
  if (auto d = j.find(util::kDuplicateMarker); d != j.end())
    return fail("duplicate field `" + d->get<std::string>() + "`");
  // The [] reads below need this check: on a const object the library does not allow asking for an
  // absent key. A key present with null passes here and fails as "invalid type: null".
  for (const char* name : {"node_key", "x", "y"})
    if (!j.contains(name)) return fail(std::string("missing field `") + name + "`");
  auto k = key_of(j["node_key"]);
  if (!k) return fail(k.error());
  auto x = number_of(j["x"]);
  if (!x) return fail(x.error());
  auto y = number_of(j["y"]);
  if (!y) return fail(y.error());
  return NodePosUpdate{*k, *x, *y};
}

}  // namespace models
