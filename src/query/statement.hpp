// Building blocks of the statements that return whole assets: positional
// parameters, placeholder lists, LIKE escaping, and running a statement into
// a list of assets or straight into a JSON reply.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "query/lookup.hpp"
#include "query/sorted_list.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace query {

// One bound value; statements only ever take integers and texts.
using Param = std::variant<int64_t, std::string>;
using Params = std::vector<Param>;

// n copies of "?" joined by ", " (n >= 1).
std::string placeholders(std::size_t n);

// Escapes a text for LIKE ... ESCAPE '\': backslashes doubled first, then
// every "%" and "_" preceded by a backslash.
std::string escape_like(std::string_view text);

// Binds params to ?1, ?2, ... in order.
void bind_all(db::Stmt& st, const Params& params);

// Prepares sql (which selects ASSET_COLUMNS), binds params and reads every
// row. A row that does not decode is left out; failing to prepare, bind or
// step fails the whole read, so a list is only ever returned complete.
Result<std::vector<models::Asset>> read_assets(db::Conn& c, std::string_view sql, const Params& params);

// The rows of a statement over one library's assets, each with its tags
// (AssetTags), handed out one at a time into a record that is used again, so
// its texts keep their storage. The rows are stepped a group at a time and the
// group's tags read in one statement before its first row is handed out.
class AssetRows {
 public:
  // Prepares sql (which selects ASSET_COLUMNS) and binds params. Outside a
  // transaction, one is begun and ended with the rows: otherwise the
  // snapshot would end at the statement's last step, and the last group's
  // tags would be read from a later state than its rows.
  static Result<AssetRows> open(db::Conn& c, int64_t library_id, std::string_view sql, const Params& params);

  // Rows stepped before their tags are read together: enough that one
  // statement reads the links of many, few enough that the first row is not
  // held up for long.
  static constexpr std::size_t kGroupRows = 1024;

  // The next row that decodes, its tags as the JSON text of its "tags"
  // member (row.tags left empty); false after the last. A failing step
  // fails, so a list is never cut short silently.
  Result<bool> next(models::Asset& row, std::string& tags_json);

 private:
  // A read transaction begun for the rows, ended when they go (declared
  // before the statement, so the statement is gone first).
  class OwnRead {
   public:
    OwnRead() = default;
    explicit OwnRead(db::Conn& c) : c_(&c) {}
    OwnRead(OwnRead&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
    OwnRead& operator=(OwnRead&& o) noexcept {
      std::swap(c_, o.c_);
      return *this;
    }
    ~OwnRead() {
      if (c_) (void)c_->exec("COMMIT");
    }

   private:
    db::Conn* c_ = nullptr;
  };

  AssetRows(db::Stmt st, db::Conn& c, int64_t library_id) : st_(std::move(st)), tags_(c, library_id) {}
  // Steps the next group of rows that decode and reads their tags' links.
  Status step_group();
  OwnRead own_read_;
  db::Stmt st_;
  AssetTags tags_;
  std::vector<models::Asset> group_;
  std::size_t filled_ = 0, at_ = 0;
  bool stepped_all_ = false;
};

// The same rows handed to each_row while the statement steps (with their
// tags as JSON text, as AssetRows gives them): one pass, one row held at a
// time. A failure of each_row ends the walk with that error.
// The number of rows handed over. whole_library is set when sql lists the
// whole library in that order (params: just the library id); the rows then
// come from a SortedList where it can give them.
Result<int64_t> for_each_asset(db::Conn& c, int64_t library_id, std::string_view sql, const Params& params,
                               const std::function<Status(const models::AssetFields&, std::string_view tags_json)>& each_row,
                               std::optional<SortTerm> whole_library = std::nullopt);

// Sets aside room in a reply of asset records once its first rows show
// their size: enough for every present asset of the library (no list of
// assets of a library holds more), so a long list never grows by copying
// itself into twice its space. The room is only address space until it is
// written.
class ReplyRoom {
 public:
  ReplyRoom(db::Conn& c, int64_t library_id) : c_(c), library_id_(library_id) {}
  void after_row(util::JsonWriter& w, std::size_t start);

 private:
  db::Conn& c_;
  int64_t library_id_;
  std::size_t rows_ = 0;
};

// The same rows of one library, each with its tags (AssetTags), written into
// w as one JSON array of Asset records as for_each_asset hands them over.
// The number of assets written; on failure w holds an unfinished text.
Result<int64_t> write_assets(db::Conn& c, int64_t library_id, std::string_view sql, const Params& params,
                             util::JsonWriter& w, std::optional<SortTerm> whole_library = std::nullopt);

// A sorted list written into w as one JSON array of Asset records, the
// writing shared out over a few threads in pieces of piece_rows records;
// the rows written are released as the reply grows.
Status write_sorted(SortedList& list, util::JsonWriter& w, std::size_t piece_rows = 2048);

}  // namespace query
