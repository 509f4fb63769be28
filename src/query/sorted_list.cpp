#include "query/sorted_list.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "query/lookup.hpp"
#include "query/row.hpp"

namespace query {
namespace {

// How SQLite's plan for the ordered statement orders rows of equal keys.
enum class Ties { RowidAscending, RowidDescending };

constexpr std::string_view kSorts = "USE TEMP B-TREE FOR ORDER BY";

// The one-column index that delivers a sort column's order, if there is one.
const char* index_of(SortColumn c) {
  switch (c) {
    case SortColumn::Mtime: return "SCAN a USING INDEX idx_asset_mtime";
    case SortColumn::Kind: return "SCAN a USING INDEX idx_asset_kind";
    default: return nullptr;
  }
}

// The tie order of the plan SQLite makes for ordered_sql, or nothing for a
// plan that orders rows some other way (another index chosen for the rows,
// say, whose order then decides ties).
Result<std::optional<Ties>> plan_ties(db::Conn& c, int64_t library_id, SortTerm term, std::string_view ordered_sql) {
  // rel_path is unique within a library (BINARY, like the sort), so there
  // are no ties whatever the plan.
  if (term.column == SortColumn::RelPath) return std::optional<Ties>(Ties::RowidAscending);
  auto st = c.prepare("EXPLAIN QUERY PLAN " + std::string(ordered_sql));
  if (!st) return std::optional<Ties>();
  // Bound as the statement is bound: with value-based statistics the value
  // can change the plan.
  st->bind(1, library_id);
  std::vector<std::string> steps;
  for (;;) {
    auto more = st->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto detail = st->get_text_view(3);
    if (!detail) return std::optional<Ties>();
    steps.emplace_back(*detail);
  }
  if (steps.size() == 2 && steps[1] == kSorts &&
      (steps[0] == "SCAN a" || steps[0] == "SEARCH a USING INDEX idx_asset_library (library_id=?)"))
    return std::optional<Ties>(Ties::RowidAscending);
  if (const char* walk = index_of(term.column); walk && steps.size() == 1 && steps[0] == walk)
    return std::optional<Ties>(term.asc ? Ties::RowidAscending : Ties::RowidDescending);
  return std::optional<Ties>();
}

// Rows in rowid order: a table scan when the library holds most present
// assets of the index, else its own entries of the library index. Also the
// library's count of present assets, as kept.
struct RowidOrder {
  std::string sql;
  int64_t present = 0;
};

Result<RowidOrder> rowid_order_statement(db::Conn& c, int64_t library_id) {
  bool scan = false;
  int64_t present = 0;
  auto st = c.prepare(
      "SELECT COALESCE(SUM(present), 0), COALESCE(SUM(CASE WHEN library_id = ?1 THEN present END), 0) "
      "FROM library_present_count");
  if (st) {
    st->bind(1, library_id);
    auto row = st->step();
    if (!row) return fail(row.error());
    auto all = st->get_int(0);
    auto own = st->get_int(1);
    scan = all && own && *own * 2 >= *all;
    if (own) present = *own;
  }
  return RowidOrder{std::string("SELECT ") + ASSET_COLUMNS +
                        (scan ? " FROM asset a NOT INDEXED" : " FROM asset a INDEXED BY idx_asset_library") +
                        " WHERE a.library_id = ?1 AND a.missing = 0",
                    present};
}

// Rows read before the room for the texts of the rest is set aside.
constexpr std::size_t kRowsBeforeRoom = 64;

// SQLite's comparisons of two texts: BINARY compares the bytes, a prefix
// first; NOCASE folds ASCII letters and stops at a NUL of the left text
// within the shorter length, then compares lengths.
int binary_compare(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (int r = n ? std::memcmp(a.data(), b.data(), n) : 0) return r;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

unsigned char fold(unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<unsigned char>(ch + ('a' - 'A')) : ch; }

int nocase_compare(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == 0 || fold(x) != fold(y)) {
      if (const int r = static_cast<int>(fold(x)) - static_cast<int>(fold(y))) return r;
      break;
    }
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A text key's first eight bytes (folded up to a NUL for NOCASE), padded
// with zeros, as a number that orders as the texts do wherever two numbers
// differ.
uint64_t text_lead(std::string_view s, bool nocase) {
  uint64_t lead = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    unsigned char ch = i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
    if (nocase) {
      if (ch == 0) s = s.substr(0, i);
      ch = fold(ch);
    }
    lead = lead << 8 | ch;
  }
  return lead;
}

uint64_t integer_lead(int64_t v) { return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63); }

enum Flag : uint8_t {
  kHasWidth = 1,
  kHasHeight = 2,
  kHasDuration = 4,
  kHasColor = 8,
  kHasColorFamily = 16,
  kFavorite = 32,
  kMissing = 64,
};

}  // namespace

std::string_view SortedList::text(const Row& r, Text t) const {
  std::size_t at = r.text_at;
  for (int i = 0; i < t; ++i) at += r.len[i];
  return std::string_view(text_).substr(at, r.len[t]);
}

bool SortedList::add(const models::Asset& a, std::string_view tags_json) {
  Row r;
  if (rows_.size() >= std::numeric_limits<uint32_t>::max() || text_.size() > std::numeric_limits<uint32_t>::max())
    return false;
  r.text_at = static_cast<uint32_t>(text_.size());
  const std::string_view texts[kTexts] = {a.id, a.rel_path, a.name, a.ext, a.kind,
                                         a.color ? std::string_view(*a.color) : std::string_view(),
                                         a.color_family ? std::string_view(*a.color_family) : std::string_view(),
                                         tags_json};
  for (int t = 0; t < kTexts; ++t) {
    if (texts[t].size() > std::numeric_limits<uint16_t>::max()) return false;
    r.len[t] = static_cast<uint16_t>(texts[t].size());
    text_.append(texts[t]);
  }
  r.size = a.size;
  r.mtime = a.mtime;
  r.ctime = a.ctime;
  r.created_at = a.created_at;
  r.width = a.width.value_or(0);
  r.height = a.height.value_or(0);
  r.duration_ms = a.duration_ms.value_or(0);
  r.flags = (a.width ? kHasWidth : 0) | (a.height ? kHasHeight : 0) | (a.duration_ms ? kHasDuration : 0) |
            (a.color ? kHasColor : 0) | (a.color_family ? kHasColorFamily : 0) | (a.favorite ? kFavorite : 0) |
            (a.missing ? kMissing : 0);
  rows_.push_back(r);
  return true;
}

void SortedList::sort(SortTerm term, bool ties_descending) {
  const bool nocase = term.column == SortColumn::Name;
  Text column = kId;
  bool textual = true;
  switch (term.column) {
    case SortColumn::Name: column = kName; break;
    case SortColumn::Kind: column = kKind; break;
    case SortColumn::Ext: column = kExt; break;
    case SortColumn::RelPath: column = kRelPath; break;
    default: textual = false; break;
  }
  order_.resize(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& r = rows_[i];
    uint64_t lead = 0;
    switch (term.column) {
      case SortColumn::Mtime: lead = integer_lead(r.mtime); break;
      case SortColumn::Size: lead = integer_lead(r.size); break;
      case SortColumn::CreatedAt: lead = integer_lead(r.created_at); break;
      default: lead = text_lead(text(r, column), nocase); break;
    }
    order_[i] = Key{lead, static_cast<uint32_t>(i)};
  }
  const bool asc = term.asc;
  std::sort(order_.begin(), order_.end(), [&](const Key& x, const Key& y) {
    if (x.lead != y.lead) return asc ? x.lead < y.lead : x.lead > y.lead;
    if (textual) {
      const std::string_view a = text(rows_[x.row], column), b = text(rows_[y.row], column);
      if (const int r = nocase ? nocase_compare(a, b) : binary_compare(a, b)) return asc ? r < 0 : r > 0;
    }
    return ties_descending ? x.row > y.row : x.row < y.row;
  });
}

Result<std::optional<SortedList>> SortedList::read(db::Conn& c, int64_t library_id, SortTerm term,
                                                   std::string_view ordered_sql) {
  auto ties = plan_ties(c, library_id, term, ordered_sql);
  if (!ties) return fail(ties.error());
  if (!*ties) return std::optional<SortedList>();
  auto order = rowid_order_statement(c, library_id);
  if (!order) return fail(order.error());
  auto st = c.prepare(order->sql);
  if (!st) return std::optional<SortedList>();
  st->bind(1, library_id);

  SortedList list;
  list.library_id_ = library_id;
  // Room for every present asset, set aside once: only address space until
  // it is written, and no copy of a long list into twice its room.
  const auto expected = static_cast<std::size_t>(std::max<int64_t>(order->present, 0));
  list.rows_.reserve(expected);
  AssetTags tags(c, library_id);
  models::Asset row;
  std::string tags_json;
  for (;;) {
    auto more = st->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    if (!read_asset_row(*st, row)) continue;
    if (auto ok = tags.fill_json(row, tags_json); !ok) return fail(ok.error());
    if (!list.add(row, tags_json)) return std::optional<SortedList>();
    if (list.rows_.size() == kRowsBeforeRoom && expected > kRowsBeforeRoom)
      list.text_.reserve(list.text_.size() / kRowsBeforeRoom * expected * 5 / 4 + 4096);
  }
  list.sort(term, **ties == Ties::RowidDescending);
  return std::optional<SortedList>(std::move(list));
}

Status SortedList::for_each(
    const std::function<Status(const models::AssetFields&, std::string_view tags_json)>& each_row) const {
  models::AssetFields a;
  a.library_id = library_id_;
  // The rows are visited out of their order in memory: each row is asked
  // for a few rows ahead, and its texts once the row itself is near.
  constexpr std::size_t kRowAhead = 16, kTextAhead = 8;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    if (i + kRowAhead < order_.size()) __builtin_prefetch(&rows_[order_[i + kRowAhead].row]);
    if (i + kTextAhead < order_.size()) __builtin_prefetch(text_.data() + rows_[order_[i + kTextAhead].row].text_at);
    const Row& r = rows_[order_[i].row];
    std::string_view texts[kTexts];
    for (std::size_t t = 0, at = r.text_at; t < kTexts; at += r.len[t], ++t)
      texts[t] = std::string_view(text_).substr(at, r.len[t]);
    a.id = texts[kId];
    a.rel_path = texts[kRelPath];
    a.name = texts[kName];
    a.ext = texts[kExt];
    a.kind = texts[kKind];
    a.size = r.size;
    a.mtime = r.mtime;
    a.ctime = r.ctime;
    a.created_at = r.created_at;
    a.width = r.flags & kHasWidth ? std::optional<int64_t>(r.width) : std::nullopt;
    a.height = r.flags & kHasHeight ? std::optional<int64_t>(r.height) : std::nullopt;
    a.duration_ms = r.flags & kHasDuration ? std::optional<int64_t>(r.duration_ms) : std::nullopt;
    a.favorite = r.flags & kFavorite;
    a.missing = r.flags & kMissing;
    a.color = r.flags & kHasColor ? std::optional<std::string_view>(texts[kColor]) : std::nullopt;
    a.color_family = r.flags & kHasColorFamily ? std::optional<std::string_view>(texts[kColorFamily]) : std::nullopt;
    if (auto ok = each_row(a, texts[kTags]); !ok) return ok;
  }
  return {};
}

}  // namespace query
