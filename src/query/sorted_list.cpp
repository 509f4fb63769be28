#include "query/sorted_list.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <atomic>

#include "db/read_group.hpp"
#include "query/lookup.hpp"
#include "query/row.hpp"
#include "util/pool.hpp"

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

// Lists of fewer keys are sorted on one thread.
constexpr std::size_t kParallelSortFrom = 16384;

// Each reader takes the next of these stretches of the library's rowids, so
// a reader held up, or a stretch holding more rows, does not hold the others.
constexpr std::size_t kRangesPerReader = 4;

}  // namespace

std::string_view SortedList::text(const Chunk& chunk, const Row& r, Text t) {
  if (t == kTags) return std::string_view(chunk.tags).substr(r.tags_at, r.len[kTags]);
  std::size_t at = r.text_at;
  for (int i = 0; i < t; ++i) at += r.len[i];
  return std::string_view(chunk.texts).substr(at, r.len[t]);
}

bool SortedList::add(Chunk& into, const models::AssetFields& a, const std::string_view* tags_json) {
  Row r;
  std::string& out = into.texts;
  if (into.rows.size() >= std::numeric_limits<uint32_t>::max() || out.size() > std::numeric_limits<uint32_t>::max())
    return false;
  r.text_at = static_cast<uint32_t>(out.size());
  const std::string_view texts[kTags] = {a.id, a.rel_path, a.name, a.ext, a.kind,
                                         a.color ? *a.color : std::string_view(),
                                         a.color_family ? *a.color_family : std::string_view()};
  for (int t = 0; t < kTags; ++t) {
    if (texts[t].size() > std::numeric_limits<uint16_t>::max()) return false;
    r.len[t] = static_cast<uint16_t>(texts[t].size());
    out.append(texts[t]);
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
  into.rows.push_back(r);
  if (into.rows.size() == kRowsBeforeRoom && into.expected > kRowsBeforeRoom)
    out.reserve(out.size() / kRowsBeforeRoom * into.expected * 5 / 4 + 4096);
  return !tags_json || add_tags(into, into.rows.size() - 1, *tags_json);
}

bool SortedList::add_tags(Chunk& into, std::size_t row, std::string_view tags_json) {
  Row& r = into.rows[row];
  std::string& out = into.tags;
  if (tags_json.size() > std::numeric_limits<uint16_t>::max() || out.size() > std::numeric_limits<uint32_t>::max())
    return false;
  r.tags_at = static_cast<uint32_t>(out.size());
  r.len[kTags] = static_cast<uint16_t>(tags_json.size());
  out.append(tags_json);
  // Room for the rest of the chunk's tags, from the first rows' share.
  const std::size_t rows = std::max(into.rows.size(), into.expected);
  if (row + 1 == kRowsBeforeRoom && rows > kRowsBeforeRoom)
    out.reserve(out.size() / kRowsBeforeRoom * rows * 5 / 4 + 4096);
  return true;
}

void SortedList::take(std::vector<Chunk> chunks) {
  std::size_t n = 0;
  for (auto& chunk : chunks) {
    chunk.first = static_cast<uint32_t>(n);
    n += chunk.rows.size();
  }
  chunks_ = std::move(chunks);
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
  std::size_t n = 0;
  for (const Chunk& chunk : chunks_) n += chunk.rows.size();
  order_.resize(n);
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    const Chunk& chunk = chunks_[c];
    for (std::size_t i = 0; i < chunk.rows.size(); ++i) {
      const Row& r = chunk.rows[i];
      Key& k = order_[chunk.first + i];
      k = Key{0, nullptr, static_cast<uint32_t>(chunk.first + i), 0, static_cast<uint16_t>(c)};
      switch (term.column) {
        case SortColumn::Mtime: k.lead = integer_lead(r.mtime); break;
        case SortColumn::Size: k.lead = integer_lead(r.size); break;
        case SortColumn::CreatedAt: k.lead = integer_lead(r.created_at); break;
        default: {
          const std::string_view t = text(chunk, r, column);
          k.lead = text_lead(t, nocase);
          k.text = t.data();
          k.len = static_cast<uint16_t>(t.size());
        }
      }
    }
  }
  const bool asc = term.asc;
  auto before = [&](const Key& x, const Key& y) {
    if (x.lead != y.lead) return asc ? x.lead < y.lead : x.lead > y.lead;
    if (textual) {
      const std::string_view a(x.text, x.len), b(y.text, y.len);
      if (const int r = nocase ? nocase_compare(a, b) : binary_compare(a, b)) return asc ? r < 0 : r > 0;
    }
    return ties_descending ? x.row > y.row : x.row < y.row;
  };
  // A long list is sorted in quarters at once, then merged: no two keys
  // are equal (ties go by place), so the order is the one a single sort gives.
  if (n < kParallelSortFrom) {
    std::sort(order_.begin(), order_.end(), before);
    return;
  }
  const std::size_t parts = 4;
  auto at = [&](std::size_t p) { return order_.begin() + static_cast<std::ptrdiff_t>(n * p / parts); };
  util::parallel_for(parts, parts, [&](std::size_t p) { std::sort(at(p), at(p + 1), before); });
  util::parallel_for(2, 2, [&](std::size_t h) { std::inplace_merge(at(2 * h), at(2 * h + 1), at(2 * h + 2), before); });
  std::inplace_merge(at(0), at(2), at(4), before);
}

Result<std::optional<bool>> ties_descending(db::Conn& c, int64_t library_id, SortTerm term,
                                            std::string_view ordered_sql) {
  auto ties = plan_ties(c, library_id, term, ordered_sql);
  if (!ties) return fail(ties.error());
  if (!*ties) return std::optional<bool>();
  return std::optional<bool>(**ties == Ties::RowidDescending);
}

Result<std::optional<SortedList>> SortedList::read(db::Conn& c, int64_t library_id, SortTerm term,
                                                   std::string_view ordered_sql, const GroupRead& group) {
  auto ties = plan_ties(c, library_id, term, ordered_sql);
  if (!ties) return fail(ties.error());
  if (!*ties) return std::optional<SortedList>();
  auto order = rowid_order_statement(c, library_id);
  if (!order) return fail(order.error());

  std::optional<SortedList> out;
  // A connection with writes of its own not yet committed sees what the
  // group cannot: the list is then read on it alone.
  const std::string file = c.filename();
  if (order->present >= group.from_assets && !c.writing() && !file.empty()) {
    bool fits = true;
    auto on_group = read_on_group(file, library_id, group, fits);
    if (!on_group) return fail(on_group.error());
    if (!fits) return std::optional<SortedList>();
    out = std::move(*on_group);
  }
  if (!out) {
    auto st = c.prepare(order->sql);
    if (!st) return std::optional<SortedList>();
    st->bind(1, library_id);
    out.emplace(SortedList());
    SortedList& list = *out;
    list.library_id_ = library_id;
    std::vector<Chunk> chunks(1);
    Chunk& chunk = chunks[0];
    // Room for every present asset, set aside once: only address space until
    // it is written, and no copy of a long list into twice its room.
    chunk.expected = static_cast<std::size_t>(std::max<int64_t>(order->present, 0));
    chunk.rows.reserve(chunk.expected);
    AssetTags tags(c, library_id);
    tags.expect(order->present);
    models::Asset row;
    std::string tags_json;
    for (;;) {
      auto more = st->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      if (!read_asset_row(*st, row)) continue;
      if (auto ok = tags.fill_json(row, tags_json); !ok) return fail(ok.error());
      const std::string_view tags_view(tags_json);
      if (!add(chunk, models::fields_of(row), &tags_view)) return std::optional<SortedList>();
    }
    list.take(std::move(chunks));
  }
  out->sort(term, **ties == Ties::RowidDescending);
  if (!out->lay_out()) return std::optional<SortedList>();
  return out;
}

Result<std::optional<SortedList>> SortedList::read_on_group(const std::string& file, int64_t library_id,
                                                            const GroupRead& group, bool& fits) {
  constexpr unsigned kReaders = GroupRead::kGroupReaders;
  auto opened = db::ReadGroup::open(file, kReaders + 1);
  if (!opened || !*opened) return std::optional<SortedList>();  // read on the caller's connection
  db::ReadGroup& g = **opened;
  if (group.formed) group.formed();
  db::Conn& tag_member = g.member(kReaders);

  // The count, the choice of statement and the stretch of rowids, all of
  // the group's state.
  auto order = rowid_order_statement(tag_member, library_id);
  if (!order) return fail(order.error());
  int64_t first = 0, last = -1;
  {
    auto st = tag_member.prepare(
        "SELECT (SELECT rowid FROM asset INDEXED BY idx_asset_library WHERE library_id = ?1 ORDER BY rowid LIMIT 1), "
        "(SELECT rowid FROM asset INDEXED BY idx_asset_library WHERE library_id = ?1 ORDER BY rowid DESC LIMIT 1)");
    if (!st) return std::optional<SortedList>();
    st->bind(1, library_id);
    auto row = st->step();
    if (!row) return fail(row.error());
    if (*row && !st->is_null(0) && !st->is_null(1)) {
      first = *st->get_int(0);
      last = *st->get_int(1);
    }
  }
  const std::size_t ranges = kReaders * kRangesPerReader;
  const auto span = static_cast<uint64_t>(last - first) + 1;  // 0 when the library has no rows
  auto bound = [&](std::size_t k) {
    return first + static_cast<int64_t>(static_cast<unsigned __int128>(span) * k / ranges);
  };
  const std::string range_sql = order->sql + " AND a.rowid >= ?2 AND a.rowid < ?3";

  std::vector<Chunk> chunks(ranges);
  for (auto& chunk : chunks) chunk.expected = static_cast<std::size_t>(std::max<int64_t>(order->present, 0)) / ranges;
  // Each task's outcome; one that threw keeps its "not read".
  enum class Outcome { NotRead, Done, DoesNotFit, Failed };
  struct Task {
    Outcome outcome = Outcome::NotRead;
    std::string error;
  };
  // Whether every task was done (true), or one found a row that does not
  // fit (false, and the list is left to SQLite), or the first error.
  auto all_done = [&fits](const std::vector<Task>& all) -> Result<bool> {
    for (const Task& task : all) {
      if (task.outcome == Outcome::Failed) return fail(task.error);
      if (task.outcome == Outcome::NotRead) return fail("a part of the list could not be read");
      if (task.outcome == Outcome::DoesNotFit) return fits = false;
    }
    return true;
  };
  std::vector<Task> tasks(kReaders + 1);
  AssetTags tags(tag_member, library_id);
  std::atomic<std::size_t> next_range{0};
  util::parallel_for(kReaders + 1, kReaders + 1, [&](std::size_t t) {
    Task& task = tasks[t];
    if (t == kReaders) {
      auto ok = tags.load_for_list(order->present);
      task = ok ? Task{Outcome::Done, {}} : Task{Outcome::Failed, ok.error()};
      return;
    }
    auto st = g.member(static_cast<unsigned>(t)).prepare(range_sql);
    if (!st) {
      task = Task{Outcome::Failed, st.error()};
      return;
    }
    models::AssetFields fields;
    for (std::size_t k; (k = next_range.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
      Chunk& chunk = chunks[k];
      chunk.rows.reserve(chunk.expected + chunk.expected / 8);
      st->bind(1, library_id).bind(2, bound(k)).bind(3, k + 1 == ranges ? last + 1 : bound(k + 1));
      for (;;) {
        auto more = st->step();
        if (!more) {
          task = Task{Outcome::Failed, more.error()};
          return;
        }
        if (!*more) break;
        if (!read_asset_fields(*st, fields)) continue;
        if (!add(chunk, fields, nullptr)) {
          task.outcome = Outcome::DoesNotFit;
          return;
        }
      }
      (void)st->reset();
    }
    task.outcome = Outcome::Done;
  });
  if (auto done = all_done(tasks); !done) return fail(done.error());
  else if (!*done) return std::optional<SortedList>();

  // Every row's tags, once the tags are in: from memory, or looked up on
  // each reader's own connection.
  tasks.assign(kReaders, Task{});
  std::atomic<std::size_t> next_chunk{0};
  util::parallel_for(kReaders, kReaders, [&](std::size_t t) {
    Task& task = tasks[t];
    std::optional<db::Stmt> one;
    std::vector<uint32_t> scratch;
    std::string json;
    for (std::size_t k; (k = next_chunk.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
      Chunk& chunk = chunks[k];
      for (std::size_t i = 0; i < chunk.rows.size(); ++i) {
        if (!one) {
          auto st = g.member(static_cast<unsigned>(t)).prepare(AssetTags::kTagsOfAsset);
          if (!st) {
            task = Task{Outcome::Failed, st.error()};
            return;
          }
          one.emplace(std::move(*st));
        }
        if (auto ok = tags.tags_json(text(chunk, chunk.rows[i], kId), *one, scratch, json); !ok) {
          task = Task{Outcome::Failed, ok.error()};
          return;
        }
        if (!add_tags(chunk, i, json)) {
          task.outcome = Outcome::DoesNotFit;
          return;
        }
      }
    }
    task.outcome = Outcome::Done;
  });
  if (auto done = all_done(tasks); !done) return fail(done.error());
  else if (!*done) return std::optional<SortedList>();
  SortedList list;
  list.library_id_ = library_id;
  list.take(std::move(chunks));
  return std::optional<SortedList>(std::move(list));
}

bool SortedList::lay_out() {
  size_ = order_.size();
  const std::size_t blocks = (size_ + kBlockRows - 1) / kBlockRows;
  auto row_bytes = [](const Row& r) {
    std::size_t n = 0;
    for (uint16_t len : r.len) n += len;
    return n;
  };
  // Where each block's texts start.
  std::vector<std::size_t> text_at(blocks + 1, 0);
  util::parallel_for(blocks, 4, [&](std::size_t b) {
    std::size_t bytes = 0;
    for (std::size_t i = b * kBlockRows; i < std::min(size_, (b + 1) * kBlockRows); ++i)
      bytes += row_bytes(row_of(order_[i]));
    text_at[b + 1] = bytes;
  });
  for (std::size_t b = 0; b < blocks; ++b) text_at[b + 1] += text_at[b];
  if (size_ == 0) return true;
  sorted_rows_ = util::MappedBytes(size_ * sizeof(Row));
  sorted_text_ = util::MappedBytes(std::max<std::size_t>(text_at[blocks], 1));
  if (!sorted_rows_.ok() || !sorted_text_.ok()) return false;
  auto* out_rows = reinterpret_cast<Row*>(sorted_rows_.data());
  // Block by block, several at once: the copying and the fresh pages it
  // touches are shared out.
  util::parallel_for(blocks, 4, [&](std::size_t b) {
    std::size_t at = text_at[b];
    const std::size_t end = std::min(size_, (b + 1) * kBlockRows);
    for (std::size_t i = b * kBlockRows; i < end; ++i) {
      if (i + 8 < end) {
        const Key& ahead = order_[i + 8];
        __builtin_prefetch(chunks_[ahead.chunk].texts.data() + row_of(ahead).text_at);
      }
      const Chunk& chunk = chunks_[order_[i].chunk];
      Row r = row_of(order_[i]);
      const std::size_t n = row_bytes(r) - r.len[kTags];
      std::memcpy(sorted_text_.data() + at, chunk.texts.data() + r.text_at, n);
      std::memcpy(sorted_text_.data() + at + n, chunk.tags.data() + r.tags_at, r.len[kTags]);
      r.text_at = static_cast<uint32_t>(at);
      r.tags_at = static_cast<uint32_t>(at + n);
      out_rows[i] = r;
      at += n + r.len[kTags];
    }
  });
  std::vector<Chunk>().swap(chunks_);
  std::vector<Key>().swap(order_);
  return true;
}

void SortedList::release_before(std::size_t end) {
  if (size_ == 0) return;
  end = std::min(end, size_);
  sorted_rows_.release_prefix(end * sizeof(Row));
  sorted_text_.release_prefix(end < size_ ? sorted()[end].text_at : sorted_text_.size());
}

Status SortedList::for_range(
    std::size_t begin, std::size_t end,
    const std::function<Status(const models::AssetFields&, std::string_view tags_json)>& each_row) const {
  models::AssetFields a;
  a.library_id = library_id_;
  end = std::min(end, size_);
  for (std::size_t i = begin; i < end; ++i) {
    const Row& r = sorted()[i];
    std::string_view texts[kTexts];
    for (std::size_t t = 0, at = r.text_at; t < kTexts; at += r.len[t], ++t)
      texts[t] = std::string_view(sorted_text_.data() + at, r.len[t]);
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
