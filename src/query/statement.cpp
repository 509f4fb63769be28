#include "query/statement.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include <sqlite3.h>

#include "query/row.hpp"
#include "util/pool.hpp"

namespace query {

std::string placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out.append(", ");
    out.push_back('?');
  }
  return out;
}

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char ch : text) {
    if (ch == '\\' || ch == '%' || ch == '_') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

void bind_all(db::Stmt& st, const Params& params) {
  int i = 1;
  for (const auto& p : params) {
    if (const auto* n = std::get_if<int64_t>(&p))
      st.bind(i, *n);
    else
      st.bind(i, std::get<std::string>(p));
    ++i;
  }
}

Result<std::vector<models::Asset>> read_assets(db::Conn& c, std::string_view sql, const Params& params) {
  auto st = c.prepare(sql);
  if (!st) return fail(st.error());
  bind_all(*st, params);
  std::vector<models::Asset> out;
  for (;;) {
    auto more = st->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto a = row_to_asset(*st);
    if (a) out.push_back(std::move(*a));
  }
  return out;
}

Result<AssetRows> AssetRows::open(db::Conn& c, int64_t library_id, std::string_view sql, const Params& params) {
  auto st = c.prepare(sql);
  if (!st) return fail(st.error());
  bind_all(*st, params);
  AssetRows rows(std::move(*st), c, library_id);
  if (sqlite3_get_autocommit(c.handle()) && c.exec("BEGIN DEFERRED")) rows.own_read_ = OwnRead(c);
  return rows;
}

Status AssetRows::step_group() {
  if (group_.empty()) group_.resize(kGroupRows);
  filled_ = at_ = 0;
  while (filled_ < group_.size()) {
    auto more = st_.step();
    if (!more) return fail(more.error());
    if (!*more) {
      stepped_all_ = true;
      break;
    }
    if (read_asset_row(st_, group_[filled_])) ++filled_;
  }
  std::vector<std::string_view> ids(filled_);
  for (std::size_t i = 0; i < filled_; ++i) ids[i] = group_[i].id;
  return tags_.prefetch(ids);
}

Result<bool> AssetRows::next(models::Asset& row, std::string& tags_json) {
  if (at_ == filled_) {
    if (stepped_all_) return false;
    if (auto ok = step_group(); !ok) return fail(ok.error());
    if (filled_ == 0) return false;
  }
  std::swap(row, group_[at_++]);
  row.tags.clear();
  if (auto ok = tags_.fill_json(row, tags_json); !ok) return fail(ok.error());
  return true;
}

Result<int64_t> for_each_asset(db::Conn& c, int64_t library_id, std::string_view sql, const Params& params,
                               const std::function<Status(const models::AssetFields&, std::string_view)>& each_row,
                               std::optional<SortTerm> whole_library) {
  if (whole_library) {
    // Handed over row by row, the list is the window's stream, read while
    // the window paints its first screen: spread over a read group's
    // connections and threads it took the cores that paint needs (the window
    // showed its cards 0.1-0.5 s later at 300,000 assets), so it is read on
    // the caller's connection alone.
    const GroupRead alone{.from_assets = std::numeric_limits<int64_t>::max()};
    auto sorted = SortedList::read(c, library_id, *whole_library, sql, alone);
    if (!sorted) return fail(sorted.error());
    if (*sorted) {
      if (auto ok = (*sorted)->for_each(each_row); !ok) return fail(ok.error());
      return static_cast<int64_t>((*sorted)->size());
    }
  }
  auto rows = AssetRows::open(c, library_id, sql, params);
  if (!rows) return fail(rows.error());
  models::Asset row;
  std::string tags_json;
  int64_t n = 0;
  for (;;) {
    auto more = rows->next(row, tags_json);
    if (!more) return fail(more.error());
    if (!*more) return n;
    if (auto ok = each_row(models::fields_of(row), tags_json); !ok) return fail(ok.error());
    ++n;
  }
}

namespace {
constexpr std::size_t kRowsBeforeRoom = 64;
}  // namespace

void ReplyRoom::after_row(util::JsonWriter& w, std::size_t start) {
  if (++rows_ != kRowsBeforeRoom) return;
  // The library's present assets as kept beside the table: counting them
  // would walk the library index, longer than a short list takes to read.
  auto st = c_.prepare("SELECT present FROM library_present_count WHERE library_id = ?1");
  if (!st) return;
  st->bind(1, library_id_);
  auto row = st->step();
  if (!row || !*row) return;
  auto n = st->get_int(0);
  if (!n || *n <= static_cast<int64_t>(rows_)) return;
  const std::size_t per_row = (w.str().size() - start) / rows_ + 1;
  // A quarter more than the average so far, for longer names further on.
  w.reserve(w.str().size() + per_row * 5 / 4 * static_cast<std::size_t>(*n - static_cast<int64_t>(rows_)) + 4096);
}

Result<int64_t> write_assets(db::Conn& c, int64_t library_id, std::string_view sql, const Params& params,
                             util::JsonWriter& w, std::optional<SortTerm> whole_library) {
  if (whole_library) {
    auto sorted = SortedList::read(c, library_id, *whole_library, sql);
    if (!sorted) return fail(sorted.error());
    if (*sorted) {
      if (auto ok = write_sorted(**sorted, w); !ok) return fail(ok.error());
      return static_cast<int64_t>((*sorted)->size());
    }
  }
  w.begin_array();
  ReplyRoom room(c, library_id);
  const std::size_t start = w.str().size();
  auto n = for_each_asset(c, library_id, sql, params, [&](const models::AssetFields& a, std::string_view tags) -> Status {
    models::write_json(w, a, tags);
    room.after_row(w, start);
    return {};
  });
  if (!n) return fail(n.error());
  w.end_array();
  return n;
}

namespace {

// A sorted list's records are written a piece at a time on a few threads, a
// wave of pieces at once, and each wave joined into the reply in order: the
// writing is shared out while the pieces in hand stay a small part of the
// reply.
constexpr unsigned kWriters = 4;
constexpr std::size_t kWavePieces = 4 * kWriters;

}  // namespace

Status write_sorted(SortedList& list, util::JsonWriter& w, std::size_t piece_rows) {
  const std::size_t rows_per_piece = std::max<std::size_t>(piece_rows, 1);
  w.begin_array();
  const std::size_t n = list.size();
  const std::size_t start = w.str().size();
  std::vector<std::string> pieces(kWavePieces);
  std::vector<Status> results(kWavePieces);
  std::vector<std::size_t> offsets(kWavePieces);
  for (std::size_t wave_at = 0; wave_at < n; wave_at += rows_per_piece * kWavePieces) {
    const std::size_t count = std::min(kWavePieces, (n - wave_at + rows_per_piece - 1) / rows_per_piece);
    util::parallel_for(count, kWriters, [&](std::size_t p) {
      const std::size_t begin = wave_at + p * rows_per_piece;
      // Each piece's records joined by commas, written into the storage the
      // piece had in the wave before.
      util::JsonWriter piece(std::move(pieces[p]));
      piece.begin_array();
      results[p] = list.for_range(begin, begin + rows_per_piece, [&](const models::AssetFields& a, std::string_view tags) -> Status {
        models::write_json(piece, a, tags);
        return {};
      });
      pieces[p] = piece.take();
    });
    std::size_t total = 0;
    for (std::size_t p = 0; p < count; ++p) {
      if (!results[p]) return results[p];
      // A piece that threw holds no "[": the reply would miss its rows.
      if (pieces[p].empty()) return fail("a piece of the list could not be written");
      offsets[p] = total;
      total += pieces[p].size();  // its records, less the "[", and a comma after all but the last piece
    }
    // The wave goes in as one value of the array: its records copied into
    // place on the writers too, so the reply's fresh pages are touched in
    // parallel as well.
    char* room = w.value_room(total - 1);
    util::parallel_for(count, kWriters, [&](std::size_t p) {
      std::memcpy(room + offsets[p], pieces[p].data() + 1, pieces[p].size() - 1);
      if (p + 1 < count) room[offsets[p] + pieces[p].size() - 1] = ',';
    });
    list.release_before(wave_at + count * rows_per_piece);
    if (wave_at == 0 && n > rows_per_piece * kWavePieces) {
      // Room for the rest, from the size of the first wave and a quarter
      // more for longer texts further on; only address space until written.
      const std::size_t done = rows_per_piece * kWavePieces;
      w.reserve(w.str().size() + (w.str().size() - start) / done * (n - done) * 5 / 4 + 4096);
    }
  }
  w.end_array();
  return {};
}

}  // namespace query
