/*
 * Turns a JSON rule query into SQL over the asset table and runs it. build_where_at walks the tree
 * of rules, leaf makes a Condition of a single rule, and sort_term with sort_sql gives the order.
 * Values from the query are bound as parameters and not written into the SQL, so a fragment and
 * its parameters must be added together and in the same order. statement_of checks the nesting
 * depth before it builds anything, and the reading functions at the end start from its statement.
 * A rule that cannot be used is dropped without an error.
 */
#include "query/rules.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "db/locations.hpp"
#include "query/lookup.hpp"
#include "query/row.hpp"
#include "util/numbers.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace query {
namespace {

constexpr int64_t kDayMs = 86'400'000;

// The kind decides in leaf which function builds the SQL. Date shares number_leaf with Number but
// also takes older_than and within_days.
enum class FieldKind { Tag, List, ColorFamily, Favorite, Untagged, Name, Number, Date };

// column goes into the SQL as it stands, so it must be fixed text and never come from a query.
// lower_values lowers the rule's values, not the column: "JPG" is looked for as "jpg", which finds
// only extensions stored in lower case.
struct Field {
  std::string_view name;
  FieldKind kind;
  const char* column;
  bool lower_values;
};

// The whole vocabulary of fields. Column texts come only from here.
constexpr Field kFields[] = {
    {"tag", FieldKind::Tag, "t.name", false},
    {"tag_id", FieldKind::Tag, "t.id", false},
    {"kind", FieldKind::List, "a.kind", false},
    {"ext", FieldKind::List, "a.ext", true},
    {"color", FieldKind::ColorFamily, "a.color_family", true},
    {"color_family", FieldKind::ColorFamily, "a.color_family", true},
    {"favorite", FieldKind::Favorite, "a.favorite", false},
    {"untagged", FieldKind::Untagged, "", false},
    {"name", FieldKind::Name, "a.name", false},
    {"size", FieldKind::Number, "a.size", false},
    {"width", FieldKind::Number, "a.width", false},
    {"height", FieldKind::Number, "a.height", false},
    {"mtime", FieldKind::Date, "a.mtime", false},
    {"date_taken", FieldKind::Date, "a.mtime", false},
    {"date_added", FieldKind::Date, "a.created_at", false},
    {"created_at", FieldKind::Date, "a.created_at", false},
};

// Names match exactly, case included. The pointer leads into the constant table, so it stays good.
const Field* find_field(std::string_view name) {
  for (const auto& f : kFields)
    if (f.name == name) return &f;
  return nullptr;
}

// Comparison operators of number and date fields.
const char* comparison(std::string_view op) {
  if (op == "gt") return ">";
  if (op == "lt") return "<";
  if (op == "eq") return "=";
  if (op == "gte") return ">=";
  if (op == "lte") return "<=";
  // Null tells number_leaf to try its other operators.
  return nullptr;
}

// Leaves a bracket open: the caller adds a test on t and closes it. Like kHasTags, it needs the
// outer query to call the asset table "a".
constexpr std::string_view kTagExistsHead =
    "EXISTS (SELECT 1 FROM asset_tag at JOIN tag t ON t.id = at.tag_id WHERE at.asset_id = a.id AND ";
constexpr std::string_view kHasTags = "EXISTS (SELECT 1 FROM asset_tag x WHERE x.asset_id = a.id)";

// The member alone decides, so an object with both "field" and "rules" is a group and its field is
// ignored.
bool is_group(const util::Json& element) { return element.is_object() && element.contains("rules"); }

// A JSON boolean as itself; otherwise true for a non-zero number.
bool truthy(const util::Json& v) {
  // Numbers go through to_num first: the text "1" is true, while 0.5 is cut to 0 and is false, as
  // is anything that is not a number.
  if (v.is_boolean()) return v.get<bool>();
  auto n = to_num(v);
  return n && *n != 0;
}

Params text_params(std::vector<std::string> values) {
  Params p;
  p.reserve(values.size());
  for (auto& v : values) p.emplace_back(std::move(v));
  return p;
}

// An operator other than has_all, not_in and has_none means "has at least one of the values".
// Without values the rule is dropped, not turned into one that matches nothing.
std::optional<Condition> tag_leaf(const Field& f, std::string_view op, std::vector<std::string> values) {
  if (values.empty()) return std::nullopt;
  const std::size_t n = values.size();
  std::string sql;
  if (op == "has_all") {
    sql.push_back('(');
    // One EXISTS per value, because a link row carries a single tag and no one row could equal two
    // values. Two values give two tests joined by AND and two parameters.
    for (std::size_t i = 0; i < n; ++i) {
      if (i) sql.append(" AND ");
      sql.append(kTagExistsHead).append(f.column).append(" = ?)");
    }
    sql.push_back(')');
  } else {
    // Negating the whole EXISTS keeps assets without tags, which carry none of the values either.
    if (op == "not_in" || op == "has_none") sql.append("NOT ");
    // The two closing brackets end the IN list and then the EXISTS.
    sql.append(kTagExistsHead).append(f.column).append(" IN (").append(placeholders(n)).append("))");
  }
  return Condition{std::move(sql), text_params(std::move(values))};
}

std::optional<Condition> list_leaf(const Field& f, std::string_view op, std::vector<std::string> values) {
  if (values.empty()) return std::nullopt;
  std::string sql;
  // The family can be NULL, and NULL NOT IN (...) is not true in SQL, so without the IS NULL test
  // "not_in" would lose the assets without a color family.
  if (f.kind == FieldKind::ColorFamily) {
    if (op == "not_in")
      sql = std::string("(") + f.column + " IS NULL OR " + f.column + " NOT IN (" + placeholders(values.size()) + "))";
    else
      sql = std::string(f.column) + " IN (" + placeholders(values.size()) + ")";
  } else if (op == "eq" && values.size() == 1) {
    sql = std::string(f.column) + " = ?";
  } else {
    // Also takes "eq" with several values, which then means any of them, and operators not known
    // here.
    sql = std::string(f.column) + (op == "not_in" ? " NOT IN (" : " IN (") + placeholders(values.size()) + ")";
  }
  return Condition{std::move(sql), text_params(std::move(values))};
}

std::optional<Condition> name_leaf(std::string_view op, const util::Json& value) {
  // A value that is not a string counts as empty text and does not drop the rule.
  std::string text = value.is_string() ? value.get<std::string>() : std::string();
  if (op == "contains")
    return Condition{"a.name LIKE ? ESCAPE '\\'", {"%" + escape_like(text) + "%"}};
  // The ESCAPE clause makes the backslash the mark for a literal character in the pattern, so
  // escape_like has to use the same one. The percent signs are added after escaping; otherwise
  // they would be escaped too.
  if (op == "not_contains")
    return Condition{"a.name NOT LIKE ? ESCAPE '\\'", {"%" + escape_like(text) + "%"}};
  if (op == "starts_with") return Condition{"a.name LIKE ? ESCAPE '\\'", {escape_like(text) + "%"}};
  // Any other operator asks for the exact name.
  return Condition{"a.name = ?", {std::move(text)}};
}

std::optional<Condition> number_leaf(const Field& f, std::string_view op, const util::Json& value) {
  if (const char* cmp = comparison(op)) {
    auto n = to_num(value);
    if (!n) return std::nullopt;
    return Condition{std::string(f.column) + " " + cmp + " ?", {*n}};
  }
  if (op == "between") {
    // Elements after the second are ignored. BETWEEN includes both ends, and bounds given the
    // wrong way round, such as 10 and 5, match nothing.
    if (!value.is_array() || value.size() < 2) return std::nullopt;
    auto lo = to_num(value[0]);
    auto hi = to_num(value[1]);
    if (!lo || !hi) return std::nullopt;
    return Condition{std::string(f.column) + " BETWEEN ? AND ?", {*lo, *hi}};
  }
  if (f.kind == FieldKind::Date && (op == "older_than" || op == "within_days")) {
    auto days = to_num(value);
    if (!days) return std::nullopt;
    // Saturating: an absurd day count gives a cutoff at the end of the range
    // rather than wrapping around.
    const int64_t cutoff = util::sat_sub(db::now_ms(), util::sat_mul(*days, kDayMs));
    // The two operators split the assets at one cutoff, and a time equal to it belongs to
    // within_days. With 30 days the cutoff lies 30 * 86,400,000 = 2,592,000,000 ms before now.
    return Condition{std::string(f.column) + (op == "older_than" ? " < ?" : " >= ?"), {cutoff}};
  }
  return std::nullopt;
}

void append_params(Params& to, Params&& from) {
  for (auto& p : from) to.push_back(std::move(p));
}

Condition build_where_at(const util::Json& query, int64_t library_id, int depth) {
  // The library condition stands first in the text, so its parameter must be first in the list;
  // each rule's parameters follow in the order of the rules.
  Condition out{std::string(kLibraryPresent), {library_id}};
  if (!query.is_object()) return out;
  auto rules = query.find("rules");
  if (rules == query.end() || !rules->is_array() || rules->empty()) return out;
  auto match = query.find("match");
  // Anything but the exact text "any" joins the rules with AND.
  const bool any = match != query.end() && match->is_string() && match->get_ref<const std::string&>() == "any";
  const std::string_view join = any ? " OR " : " AND ";

  std::string parts;
  bool first = true;
  for (const auto& element : *rules) {
    std::optional<Condition> part;
    if (is_group(element)) {
      // Only reachable past kMaxGroupDepth when a caller skipped check_depth;
      // such a group is then left out like any rule that cannot be used.
      if (depth >= kMaxGroupDepth) continue;
      // The group brings its own copy of the library condition and one more library_id parameter.
      // The brackets around it keep its OR or AND apart from those of its neighbours.
      auto inner = build_where_at(element, library_id, depth + 1);
      part = Condition{"(" + inner.sql + ")", std::move(inner.params)};
    } else {
      part = leaf(element);
    }
    // A dropped rule leaves neither text nor joining word behind.
    if (!part) continue;
    if (!first) parts.append(join);
    first = false;
    parts.append(part->sql);
    append_params(out.params, std::move(part->params));
  }
  // Without the brackets, OR would bind more loosely than the library condition and let in other
  // libraries' assets. Two rules under "any" give: library AND (a.kind = ? OR a.size > ?). When
  // all rules were dropped, nothing is added and the whole library matches.
  if (!first) out.sql.append(" AND (").append(parts).append(")");
  return out;
}

// depth is that of query itself, 0 at the top, as in build_where_at.
bool deeper_than(const util::Json& query, int depth) {
  if (!query.is_object()) return false;
  auto rules = query.find("rules");
  if (rules == query.end() || !rules->is_array()) return false;
  for (const auto& element : *rules) {
    if (!is_group(element)) continue;
    // Answers before going into the group that is too deep, so the recursion stays within
    // kMaxGroupDepth however deep the input is.
    if (depth + 1 > kMaxGroupDepth) return true;
    if (deeper_than(element, depth + 1)) return true;
  }
  return false;
}

}  // namespace

// A single string counts as a list of one. Elements that are not strings are skipped, and other
// types give an empty list, which makes tag_leaf and list_leaf drop the rule.
std::vector<std::string> to_strs(const util::Json& v) {
  std::vector<std::string> out;
  if (v.is_string()) {
    out.push_back(v.get<std::string>());
  } else if (v.is_array()) {
    for (const auto& e : v)
      if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

// JSON numbers outside the range are clamped to its ends, but digit text outside it gives nothing.
// Fractions are cut towards zero, 2.9 to 2 and -2.9 to -2. Text must be all digits after an
// optional sign, so "5.0" and " 5" give nothing.
std::optional<int64_t> to_num(const util::Json& v) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Tested before the signed branch, so that a value above the int64_t maximum is clamped instead
  // of converted.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    return u > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // NaN compares false with both limits below and would otherwise reach the conversion.
    if (std::isnan(d)) return std::nullopt;
    // 2^63 is exactly representable; compare before converting, since an
    // out-of-range conversion is undefined.
    if (d >= 9223372036854775808.0) return kMax;
    // Strict, unlike the upper test, because -2^63 itself fits.
    if (d < -9223372036854775808.0) return kMin;
    return static_cast<int64_t>(d);
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::string_view digits = s;
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a plus. A second sign, as
    // in "+-5", then fails the digit test.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char ch : digits)
      if (ch < '0' || ch > '9') return std::nullopt;
    // Parse with the sign attached so that the minimum is in range.
    std::string text = negative ? "-" + std::string(digits) : std::string(digits);
    int64_t n = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

std::optional<Condition> leaf(const util::Json& rule) {
  if (!rule.is_object()) return std::nullopt;
  auto fi = rule.find("field");
  auto oi = rule.find("op");
  if (fi == rule.end() || !fi->is_string() || oi == rule.end() || !oi->is_string()) return std::nullopt;
  const Field* f = find_field(fi->get_ref<const std::string&>());
  if (!f) return std::nullopt;
  const std::string& op = oi->get_ref<const std::string&>();
  // Stands in for a missing "value". A null gives no strings and no number, so list, tag and
  // number rules are dropped, while a favorite rule without a value asks for assets that are not
  // favorites.
  static const util::Json kNull;
  auto vi = rule.find("value");
  const util::Json& value = vi == rule.end() ? kNull : *vi;

  switch (f->kind) {
    case FieldKind::Tag:
      return tag_leaf(*f, op, to_strs(value));
    case FieldKind::List:
    case FieldKind::ColorFamily: {
      auto values = to_strs(value);
      if (f->lower_values)
        for (auto& s : values) s = util::to_lower(s);
      return list_leaf(*f, op, std::move(values));
    }
    case FieldKind::Favorite:
      // The operator must be present as a string, but what it says is not looked at, here or for
      // untagged.
      return Condition{"a.favorite = ?", {int64_t{truthy(value) ? 1 : 0}}};
    case FieldKind::Untagged:
      return Condition{truthy(value) ? "NOT " + std::string(kHasTags) : std::string(kHasTags), {}};
    case FieldKind::Name:
      return name_leaf(op, value);
    case FieldKind::Number:
    case FieldKind::Date:
      return number_leaf(*f, op, value);
  }
  return std::nullopt;
}

Condition build_where(const util::Json& query, int64_t library_id) { return build_where_at(query, library_id, 0); }

SortTerm sort_term(const util::Json& query) {
  SortTerm term;
  if (!query.is_object()) return term;
  auto si = query.find("sort");
  // Without a usable "sort" object the term keeps SortTerm's own defaults, direction included.
  if (si == query.end() || !si->is_object()) return term;
  // A field name not listed below also leaves the column at its default and is no error.
  std::string field = "mtime";
  if (auto f = si->find("field"); f != si->end() && f->is_string()) field = f->get<std::string>();
  if (field == "name")
    term.column = SortColumn::Name;
  else if (field == "size")
    term.column = SortColumn::Size;
  else if (field == "kind")
    term.column = SortColumn::Kind;
  else if (field == "ext")
    term.column = SortColumn::Ext;
  else if (field == "rel_path")
    term.column = SortColumn::RelPath;
  else if (field == "date_added" || field == "created_at")
    term.column = SortColumn::CreatedAt;
  auto d = si->find("dir");
  // Once there is a sort object, anything but the exact text "asc" means descending.
  term.asc = d != si->end() && d->is_string() && d->get_ref<const std::string&>() == "asc";
  return term;
}

// Picks from fixed texts, so no part of the query reaches the ORDER BY.
std::string sort_sql(SortTerm term) {
  const char* column = "a.mtime";
  switch (term.column) {
    case SortColumn::Mtime: column = "a.mtime"; break;
    case SortColumn::Name: column = "a.name COLLATE NOCASE"; break;
    case SortColumn::Size: column = "a.size"; break;
    case SortColumn::Kind: column = "a.kind"; break;
    case SortColumn::Ext: column = "a.ext"; break;
    case SortColumn::RelPath: column = "a.rel_path"; break;
    case SortColumn::CreatedAt: column = "a.created_at"; break;
  }
  return std::string(column) + (term.asc ? " ASC" : " DESC");
}

std::string build_sort(const util::Json& query) { return sort_sql(sort_term(query)); }

// Call this before build_where, which leaves groups that are too deep out without saying so and
// would give a different list.
Status check_depth(const util::Json& query) {
  if (deeper_than(query, 0)) return fail(texts::kRulesTooDeep);
  return {};
}

// Adds no parameters of its own, so those that belong to where still fit the finished statement.
std::string ordered_statement(std::string_view where, SortTerm term) {
  return std::string("SELECT ") + ASSET_COLUMNS + " FROM asset a WHERE " + std::string(where) + " ORDER BY " +
         sort_sql(term);
}

// Does not check the depth itself; that is left to the caller.
Condition build_statement(const util::Json& query, int64_t library_id) {
  Condition where = build_where(query, library_id);
  where.sql = ordered_statement(where.sql, sort_term(query));
  return where;
}

namespace {

struct ListStatement {
  Condition statement;
  std::optional<SortTerm> whole_library;  // set when no rule narrows the list
};

Result<ListStatement> statement_of(int64_t library_id, const std::optional<util::Json>& query) {
  static const util::Json kEmpty = util::Json::object();
  const util::Json& q = query ? *query : kEmpty;
  if (auto ok = check_depth(q); !ok) return fail(ok.error());
  Condition where = build_where(q, library_id);
  // Compared before the text is wrapped into a statement. A query whose rules were all dropped
  // counts as the whole library too, since its condition is the same.
  const bool whole_library = where.sql == kLibraryPresent;
  const SortTerm term = sort_term(q);
  where.sql = ordered_statement(where.sql, term);
  return ListStatement{std::move(where), whole_library ? std::optional<SortTerm>(term) : std::nullopt};
}

}  // namespace

Result<std::vector<models::Asset>> query_assets(db::Conn& c, int64_t library_id,
                                                const std::optional<util::Json>& query) {
  auto stmt = statement_of(library_id, query);
  if (!stmt) return fail(stmt.error());
  auto assets = read_assets(c, stmt->statement.sql, stmt->statement.params);
  if (!assets) return fail(assets.error());
  if (auto ok = attach_tags(c, library_id, *assets); !ok) return fail(ok.error());
  return assets;
}

Result<int64_t> write_query_assets(db::Conn& c, int64_t library_id, const std::optional<util::Json>& query,
                                   util::JsonWriter& w) {
  auto stmt = statement_of(library_id, query);
  if (!stmt) return fail(stmt.error());
  return write_assets(c, library_id, stmt->statement.sql, stmt->statement.params, w, stmt->whole_library);
}

namespace {

// The first rows of the list are looked for among this many of the newest
// entries of the time index per row asked for, and only for short reads.
constexpr int64_t kNewestPerRow = 8;
// At this limit the window is 4096 * 8 = 32,768 entries.
constexpr int64_t kNewestMaxRows = 4096;

// A statement for the first count rows of the library's whole list (newest
// first), read from the newest entries of the time index instead of sorting
// every row of the library. Every present asset of the library that is newer
// than the oldest of those entries is among them, ties included; when there
// are at least count such assets, they hold the list's first count rows,
// ordered here as the whole list orders equal times. Nothing when the window
// does not settle it: the library's newest assets are older than many of
// other libraries', the table is small, or the list's plan orders ties in a
// way not known here.
Result<std::optional<Condition>> newest_rows_statement(db::Conn& c, int64_t library_id, int64_t count,
                                                       std::string_view whole_sql) {
  if (count <= 0 || count > kNewestMaxRows) return std::optional<Condition>();
  // The default SortTerm must describe the order of whole_sql, which holds because the caller
  // builds that statement without a query.
  auto ties = ties_descending(c, library_id, SortTerm{}, whole_sql);
  if (!ties) return fail(ties.error());
  if (!*ties) return std::optional<Condition>();

  auto edge = c.prepare("SELECT mtime FROM asset INDEXED BY idx_asset_mtime ORDER BY mtime DESC LIMIT 1 OFFSET ?1");
  if (!edge) return std::optional<Condition>();
  // OFFSET counts from 0: for 100 rows the window is 800 entries, and offset 799 gives the time of
  // the 800th newest.
  edge->bind(1, count * kNewestPerRow - 1);
  auto at_edge = edge->step();
  if (!at_edge) return fail(at_edge.error());
  if (!*at_edge) return std::optional<Condition>();  // fewer entries than the window
  auto oldest = edge->get_int(0);
  if (!oldest) return std::optional<Condition>();

  // Strictly newer, because entries with the edge's own time may go on beyond the window. The same
  // text serves the count and the read, so both speak of the same rows.
  const std::string newer = " FROM asset a INDEXED BY idx_asset_mtime WHERE " + std::string(kLibraryPresent) +
                            " AND a.mtime > ?";
  auto counted = c.prepare("SELECT count(*)" + newer);
  if (!counted) return std::optional<Condition>();
  counted->bind(1, library_id).bind(2, *oldest);
  auto row = counted->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<Condition>();
  auto found = counted->get_int(0);
  // With too few rows in the window, the rest of the first count would lie outside it.
  if (!found || *found < count) return std::optional<Condition>();

  return std::optional<Condition>(Condition{
      std::string("SELECT ") + ASSET_COLUMNS + newer + " ORDER BY a.mtime DESC, a.rowid " +
          (**ties ? "DESC" : "ASC") + " LIMIT ?",
      {library_id, *oldest, count}});
}

}  // namespace

Result<int64_t> write_first_assets(db::Conn& c, int64_t library_id, int64_t count, util::JsonWriter& w) {
  auto stmt = statement_of(library_id, std::nullopt);
  if (!stmt) return fail(stmt.error());
  auto newest = newest_rows_statement(c, library_id, count, stmt->statement.sql);
  if (!newest) return fail(newest.error());
  if (*newest) {
    stmt->statement = std::move(**newest);
  } else {
    // With a LIMIT, SQLite's sorter keeps the first rows of the same order,
    // ties included, so these are a prefix of the whole list.
    stmt->statement.sql += " LIMIT ?";
    // Goes last, as LIMIT is the last question mark. A count of 0 or less also ends up here: 0
    // writes an empty array, and SQLite takes a negative limit as none.
    stmt->statement.params.emplace_back(count);
  }
  w.begin_array();
  // The whole-library term is not passed on here, unlike in write_query_assets, as the statement
  // gives only a prefix of that list.
  auto n = for_each_asset(c, library_id, stmt->statement.sql, stmt->statement.params,
                          [&](const models::AssetFields& a, std::string_view tags) -> Status {
    models::write_json(w, a, tags);
    return {};
  });
  // Returns with the array still open in w, so what was written by then is not complete JSON.
  if (!n) return fail(n.error());
  w.end_array();
  return n;
}

Result<int64_t> for_each_query_asset(db::Conn& c, int64_t library_id, const std::optional<util::Json>& query,
                                     const std::function<Status(const models::AssetFields&, std::string_view)>& each_row) {
  // The same statement as for write_query_assets, so the callback gets the same rows in the same
  // order.
  auto stmt = statement_of(library_id, query);
  if (!stmt) return fail(stmt.error());
  return for_each_asset(c, library_id, stmt->statement.sql, stmt->statement.params, each_row,
                        stmt->whole_library);
}

}  // namespace query
