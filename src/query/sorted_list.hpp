// A whole library's list (its present assets, with no condition beyond
// that) put in order in memory instead of by SQLite's sorter.
//
// SQLite orders such a list in one of two ways, and either way the rows of
// equal keys come out in an order set by their rowids: it steps the rows in
// rowid order (a table scan, or the library index, whose entries for one
// library are in rowid order) into its sorter, which keeps rows of equal keys
// in the order they arrived; or it walks the one-column index of the sort
// column, whose entries for equal keys are in rowid order, forwards or
// backwards with the direction of the sort. Here the rows are stepped in
// rowid order by a statement without ORDER BY and sorted with SQLite's own
// comparison (BINARY: bytes, then length; NOCASE: ASCII letters folded) and
// the tie order of the plan SQLite chose for the list's ordered statement, so
// the list is SQLite's row for row. A plan that orders rows any other way is
// left to SQLite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/mapped_bytes.hpp"
#include "util/result.hpp"

namespace query {

// The column a list is ordered by, and its direction.
enum class SortColumn { Mtime, Name, Size, Kind, Ext, RelPath, CreatedAt };
struct SortTerm {
  SortColumn column = SortColumn::Mtime;
  bool asc = false;
};

// Whether the list's own statement (ordered_sql as SortedList::read takes
// it) puts rows of equal keys in descending rowid order (true) or ascending
// (false); nothing when its plan orders them some other way.
Result<std::optional<bool>> ties_descending(db::Conn& c, int64_t library_id, SortTerm term,
                                            std::string_view ordered_sql);

// How a long list is read on a read group: the library's rows in rowid
// ranges, kGroupReaders at a time, each on its own connection and thread,
// while another connection reads the tags and links.
struct GroupRead {
  static constexpr unsigned kGroupReaders = 4;
  // Below this many present assets the connections would cost more than
  // they save, and the list is read on the caller's connection.
  static constexpr int64_t kGroupFromAssets = 4000;
  int64_t from_assets = kGroupFromAssets;
  // Tests: run once the group holds its state, before any row is read.
  std::function<void()> formed;
};

class SortedList {
 public:
  // Reads every present asset of the library that decodes, with its tags, in
  // the order of term. ordered_sql is the list's own statement (ASSET_COLUMNS
  // of the library's present assets, ORDER BY the term; ?1 the library id):
  // when SQLite's plan for it would order equal keys in some other way, or a
  // statement cannot be prepared, nothing is read and the answer is empty,
  // so the caller runs that statement itself.
  //
  // A long list is read on a read group of c's database: the rows, the
  // tags and the links all of the group's one committed state, the latest,
  // never partly of the state c may hold in a read transaction of its own.
  // When c has written in a transaction still open (writes the group cannot
  // see), or no group can be had, it is read on c.
  static Result<std::optional<SortedList>> read(db::Conn& c, int64_t library_id, SortTerm term,
                                                std::string_view ordered_sql, const GroupRead& group = {});

  std::size_t size() const { return size_; }

  // Hands the rows over in order, each with its tags as the JSON text of its
  // "tags" member; a failure of each_row ends the walk with that error.
  Status for_each(const std::function<Status(const models::AssetFields&, std::string_view tags_json)>& each_row) const {
    return for_range(0, size(), each_row);
  }
  // The same for the rows at places [begin, end) of the order, none of them
  // released. Safe to call from several threads at once.
  Status for_range(std::size_t begin, std::size_t end,
                   const std::function<Status(const models::AssetFields&, std::string_view tags_json)>& each_row) const;

  // Lets go of the memory of the rows before place end, which are not
  // handed over any more; so a list being written shrinks as its reply grows.
  void release_before(std::size_t end);

 private:
  SortedList() = default;
  struct Chunk;
  // Keeps a row in the chunk, with its tags' text unless tags_json is null
  // (then add_tags gives it); false when it does not fit the compact form
  // (a text of 64 KiB or more, 4 GiB of texts in a chunk), so the list is
  // left to SQLite.
  static bool add(Chunk& into, const models::AssetFields& row, const std::string_view* tags_json);
  static bool add_tags(Chunk& into, std::size_t row, std::string_view tags_json);
  // Reads the list on a read group; nothing when no group could be had.
  static Result<std::optional<SortedList>> read_on_group(const std::string& file, int64_t library_id,
                                                         const GroupRead& group, bool& fits);
  // Takes the chunks, whose rows follow one another in rowid order.
  void take(std::vector<Chunk> chunks);
  void sort(SortTerm term, bool ties_descending);
  // Lays the rows out again in their order, in pages of their own, and lets
  // go of the rows in table order; false when no pages could be had.
  bool lay_out();

  // One row: its texts one after the other in its chunk's texts (id,
  // rel_path, name, ext, kind, color, color_family), its tags' text in the
  // chunk's tags, the rest as numbers. Laid out, every text of a row
  // follows the one before.
  enum Text { kId, kRelPath, kName, kExt, kKind, kColor, kColorFamily, kTags, kTexts };
  struct Row {
    uint32_t text_at = 0;
    uint32_t tags_at = 0;
    uint16_t len[kTexts] = {};
    uint8_t flags = 0;
    int64_t size = 0, mtime = 0, ctime = 0, created_at = 0;
    int64_t width = 0, height = 0, duration_ms = 0;
  };
  // The rows of a stretch of the table in rowid order, with their texts.
  struct Chunk {
    std::vector<Row> rows;
    std::string texts, tags;
    std::size_t expected = 0;  // about this many rows
    uint32_t first = 0;        // the place of its first row in the list's rowid order
  };
  static std::string_view text(const Chunk& chunk, const Row& r, Text t);

  int64_t library_id_ = 0;
  std::size_t size_ = 0;
  std::vector<Chunk> chunks_;  // until laid out
  struct Key {
    uint64_t lead;     // the whole integer key, or a text key's first bytes
    const char* text;  // a text key, in its chunk's texts
    uint32_t row;      // the row's place in rowid order
    uint16_t len;
    uint16_t chunk;  // index into chunks_
  };
  const Row& row_of(const Key& k) const {
    const Chunk& c = chunks_[k.chunk];
    return c.rows[k.row - c.first];
  }
  std::vector<Key> order_;
  // The rows in order and their texts in the same order, laid out by
  // kBlockRows rows at a time.
  static constexpr std::size_t kBlockRows = 2048;
  util::MappedBytes sorted_rows_;
  util::MappedBytes sorted_text_;
  const Row* sorted() const { return reinterpret_cast<const Row*>(sorted_rows_.data()); }
};

}  // namespace query
