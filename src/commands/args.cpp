/*
 * Turns a command's JSON arguments into typed C++ values, or into an error text that names the key
 * and the command. A public reader expands REQUIRED or OPTIONAL, which looks the key up with find,
 * passes the value to a converter and wraps the converter's error with error_for. The converters
 * know nothing of keys or commands, so they also serve as item readers for as_list. Nothing here
 * changes the stored object.
 */
#include "commands/args.hpp"

#include <cmath>

namespace commands {

namespace {

// Strings and numbers go through dump_compact, so the message shows them as JSON: the text abc
// appears with its quotes and escapes. Arrays and objects give just their kind, which keeps a
// large argument out of the error text.
std::string describe(const util::Json& v) {
  using T = util::Json::value_t;
  switch (v.type()) {
    case T::null: return "null";
    case T::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case T::string: return "string " + util::dump_compact(v);
    case T::array: return "sequence";
    case T::object: return "map";
    case T::number_float: return "floating point `" + util::dump_compact(v) + "`";
    case T::number_unsigned: return "integer `" + util::dump_compact(v) + "`";
    case T::number_integer: return "integer `" + util::dump_compact(v) + "`";
    default: return "value";
  }
}

}  // namespace

std::string invalid_type_text(const util::Json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string Args::error_for(std::string_view key, std::string_view detail) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(detail);
}

// The result is already wrapped by error_for, so callers return it as it is. A missing policy
// reads: invalid args `policy` for command `plan_duplicate_cleanup`: command
// plan_duplicate_cleanup missing required key policy.
std::string Args::missing(std::string_view key) const {
  return error_for(key, "command " + command_ + " missing required key " + std::string(key));
}

// The pointer leads into obj_ and is good only as long as this Args lives. If obj_ is no object,
// each key counts as missing.
const util::Json* Args::find(std::string_view key) const {
  if (!obj_.is_object()) return nullptr;
  auto it = obj_.find(std::string(key));
  return it == obj_.end() ? nullptr : &*it;
}

namespace {

Result<int64_t> as_i64(const util::Json& v) {
  if (v.is_number_integer()) {
    // The unsigned case is checked before the conversion, because get<int64_t> would wrap a larger
    // value silently: 9223372036854775807 passes, 9223372036854775808 fails. A float such as 3.0
    // is refused too, even though it is whole.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      return fail("invalid value: integer `" + util::dump_compact(v) + "`, expected i64");
    return v.get<int64_t>();
  }
  return fail(invalid_type_text(v, "i64"));
}

Result<uint64_t> as_count(const util::Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  // is_number_integer is also true for unsigned values, so the order of these two tests matters.
  // What arrives here is stored as signed, such as -1, and gets the "invalid value" text; floats
  // and other types get "invalid type".
  if (v.is_number_integer()) {
    return fail("invalid value: integer `" + util::dump_compact(v) + "`, expected usize");
  }
  return fail(invalid_type_text(v, "usize"));
}

Result<std::string> as_str(const util::Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return fail(invalid_type_text(v, "a string"));
}

}  // namespace

// Expands to a whole function body and expects a parameter called key. A null is not caught here
// but handed to the converter, which lets as_any accept it while the others refuse it.
#define REQUIRED(conv)                                     \
  const util::Json* v = find(key);                         \
  if (!v) return fail(missing(key));                       \
  auto r = conv(*v);                                       \
  if (!r) return fail(error_for(key, r.error()));          \
  return *r;

// Null is answered before the converter runs, so a converter sees only real values. A value of the
// wrong type is still an error, not an absent argument.
#define OPTIONAL(T, conv)                                  \
  const util::Json* v = find(key);                         \
  if (!v || v->is_null()) return std::optional<T>();       \
  auto r = conv(*v);                                       \
  if (!r) return fail(error_for(key, r.error()));          \
  return std::optional<T>(std::move(*r));

Result<int64_t> Args::i64(std::string_view key) const { REQUIRED(as_i64) }
Result<uint64_t> Args::count(std::string_view key) const { REQUIRED(as_count) }
Result<std::string> Args::str(std::string_view key) const { REQUIRED(as_str) }

Result<double> Args::f64(std::string_view key) const {
  auto conv = [](const util::Json& v) -> Result<double> {
    // Integers are accepted as well, so 3 gives 3.0; beyond 2^53 a whole number may be rounded to
    // the nearest double.
    if (v.is_number()) return v.get<double>();
    return fail(invalid_type_text(v, "f64"));
  };
  REQUIRED(conv)
}

Result<bool> Args::boolean(std::string_view key) const {
  auto conv = [](const util::Json& v) -> Result<bool> {
    if (v.is_boolean()) return v.get<bool>();
    return fail(invalid_type_text(v, "a boolean"));
  };
  REQUIRED(conv)
}

namespace {
template <class T, class F>
Result<std::vector<T>> as_list(const util::Json& v, F each) {
  // Conversion stops at the first bad item, and no partial list is returned. The error describes
  // that item without its position: ["a", 5] read as strings gives "invalid type: integer `5`,
  // expected a string".
  if (!v.is_array()) return fail(invalid_type_text(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto r = each(item);
    if (!r) return fail(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}
Result<std::vector<std::string>> as_str_list(const util::Json& v) { return as_list<std::string>(v, as_str); }
Result<std::vector<int64_t>> as_i64_list(const util::Json& v) { return as_list<int64_t>(v, as_i64); }
// The parser marks objects that repeated a key (for the typed readers); a
// value handed on as plain JSON must not carry the mark.
util::Json without_marks(const util::Json& v) {
  // Rebuilds the value recursively, since a mark can sit in an object at any depth, including
  // objects inside arrays. The input stays untouched.
  if (v.is_object()) {
    util::Json out = util::Json::object();
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it.key() != util::kDuplicateMarker) out[it.key()] = without_marks(it.value());
    return out;
  }
  if (v.is_array()) {
    util::Json out = util::Json::array();
    for (const auto& item : v) out.push_back(without_marks(item));
    return out;
  }
  return v;
}
Result<util::Json> as_value(const util::Json& v) {
  // This test matters for the required reader only; OPTIONAL has already turned null into nothing.
  if (v.is_null()) return fail(invalid_type_text(v, "a value"));
  return without_marks(v);
}
Result<util::Json> as_any(const util::Json& v) { return without_marks(v); }
// Items are passed on with their marks still in place, unlike in as_value and as_any, because this
// is a typed reader.
Result<std::vector<models::NodePosUpdate>> as_updates(const util::Json& v) {
  return as_list<models::NodePosUpdate>(v, models::node_pos_update_from_json);
}
}  // namespace

Result<std::vector<std::string>> Args::str_list(std::string_view key) const { REQUIRED(as_str_list) }
Result<std::vector<int64_t>> Args::i64_list(std::string_view key) const { REQUIRED(as_i64_list) }
Result<util::Json> Args::value(std::string_view key) const { REQUIRED(as_value) }
Result<util::Json> Args::any(std::string_view key) const { REQUIRED(as_any) }
Result<std::vector<models::NodePosUpdate>> Args::node_pos_updates(std::string_view key) const {
  REQUIRED(as_updates)
}

Result<std::optional<int64_t>> Args::opt_i64(std::string_view key) const { OPTIONAL(int64_t, as_i64) }
Result<std::optional<uint64_t>> Args::opt_count(std::string_view key) const { OPTIONAL(uint64_t, as_count) }
Result<std::optional<std::string>> Args::opt_str(std::string_view key) const { OPTIONAL(std::string, as_str) }
Result<std::optional<std::vector<std::string>>> Args::opt_str_list(std::string_view key) const {
  OPTIONAL(std::vector<std::string>, as_str_list)
}
Result<std::optional<util::Json>> Args::opt_value(std::string_view key) const { OPTIONAL(util::Json, as_value) }

Result<std::optional<bool>> Args::opt_boolean(std::string_view key) const {
  auto conv = [](const util::Json& v) -> Result<bool> {
    if (v.is_boolean()) return v.get<bool>();
    return fail(invalid_type_text(v, "a boolean"));
  };
  OPTIONAL(bool, conv)
}

#undef REQUIRED
#undef OPTIONAL

}  // namespace commands
