// Reads shared by the other read paths: one asset by id, the tags of assets,
// and every tag with its count of present assets in a library.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace query {

// The asset of that id with its tags, missing ones included; an unknown id
// fails with texts::kNoRows.
Result<models::Asset> get_asset(db::Conn& c, std::string_view asset_id);

// The tags of assets of one library (count 0; in the NOCASE order of their
// names, equal names by id), asked for asset by asset as a list is read.
// Every tag is read once, at the first asset; the first assets then cost one
// index look-up each, or a group of them announced together (prefetch) one
// statement for the group; once the assets asked for outnumber a share of
// the database's tag links, every link is read in one pass and the rest are
// answered from memory. So a short list never pays for the whole library, and
// a whole library costs one walk over its links.
//
// When a statement cannot be prepared no tags are found; an error while
// reading rows fails, so tag lists are never silently cut short.
class AssetTags {
 public:
  AssetTags(db::Conn& c, int64_t library_id) : c_(c), library_id_(library_id) {}

  // Replaces the asset's tags with its stored ones and answers true; answers
  // false and leaves them as they are when it has none or belongs to another
  // library.
  Result<bool> fill(models::Asset& asset);

  // The same tags as the JSON text of the record's "tags" member ("[]" when
  // it has none), each tag's text made once for the whole list.
  Status fill_json(const models::Asset& asset, std::string& tags_json);

  // Says that about that many assets of the library will be asked for (a
  // whole library's list), so the choice between looking assets up one by
  // one and reading every link in one pass is made for that many from the
  // first asset on. The tags found are the same either way.
  void expect(int64_t assets) { expected_ = assets; }

  // Reads the links of these assets of the library (a list's next rows) in
  // one statement, so asking for their tags then costs no look-up; or every
  // link in one pass, when the list has come to call for that.
  Status prefetch(std::span<const std::string_view> asset_ids);

  // Whether a list of that many assets ends up reading every one of the
  // database's tag links in one pass (kAllLinks) rather than looking its
  // assets up one by one.
  static bool reads_every_link(int64_t assets, int64_t links);

  // The statements that read every tag and every link in one pass, and
  // the one that counts the links.
  static constexpr const char* kAllTags = "SELECT id, name, color FROM tag";
  static constexpr const char* kCountLinks = "SELECT COUNT(*) FROM asset_tag";
  static constexpr const char* kAllLinks = "SELECT asset_id, tag_id FROM asset_tag ORDER BY asset_id";
  // The links of the assets whose ids ?1 holds as a JSON array, in asset id
  // order (looked up in the primary key's index, as kAllLinks walks it).
  static constexpr const char* kLinksOfAssets =
      "SELECT asset_id, tag_id FROM asset_tag WHERE asset_id IN (SELECT value FROM json_each(?1))";
  // The JSON array of ids that kLinksOfAssets takes.
  static std::string ids_json(std::span<const std::string_view> asset_ids);
  // The tag ids of one asset (a look-up in the primary key's own index).
  static constexpr const char* kTagsOfAsset = "SELECT tag_id FROM asset_tag WHERE asset_id = ?1";

  // For a list of about that many assets of the library read on several
  // connections at once: reads every tag and, where the list's size calls
  // for it, every link, all through this object's connection. Afterwards
  // tags_json answers from several threads at once.
  Status load_for_list(int64_t assets);
  // The tags of an asset of the library as fill_json gives them, after
  // load_for_list: from memory when every link was read, else through one,
  // kTagsOfAsset prepared by the calling thread on its own connection (of
  // the same state). scratch is the caller's, used again for every asset.
  Status tags_json(std::string_view asset_id, db::Stmt& one, std::vector<uint32_t>& scratch,
                   std::string& out) const;

 private:
  // The ranks of the asset's tags, in order (empty: none).
  Result<std::span<const uint32_t>> ranks(const models::Asset& asset);
  Result<std::span<const uint32_t>> ranks_from_index(std::string_view asset_id);
  Status ranks_from_index(db::Stmt& one, std::string_view asset_id, std::vector<uint32_t>& ranks) const;
  void append_json(std::span<const uint32_t> ranks, std::string& out) const;
  Status load_tags();
  // Whether the tags are read and there is one at all; false also when a
  // statement could not be prepared.
  Result<bool> any_tags();
  // Whether the assets asked for so far (or expected) call for reading every
  // link in one pass; the links are counted once, when that first matters.
  Result<bool> calls_for_all();
  Status load_all();
  // The runs of the links a statement reads, in asset id order; the runs
  // held before are let go.
  Status load_runs(db::Stmt& links);
  // Adds an empty run for each of ids that has none, and the table to find
  // runs by id.
  void index_runs(std::span<const std::string_view> ids);

  db::Conn& c_;
  int64_t library_id_;
  bool broken_ = false;  // a statement could not be prepared
  int64_t asked_ = 0;
  int64_t expected_ = 0;
  std::optional<int64_t> links_;  // the database's tag links, counted once
  std::optional<db::Stmt> one_;   // the tag ids of one asset
  bool tags_loaded_ = false;
  bool all_loaded_ = false;
  bool batch_loaded_ = false;  // the runs hold the last prefetch's assets, each one
  std::optional<db::Stmt> batch_;
  struct Run {
    uint32_t id_at = 0, id_len = 0;  // in run_ids_
    uint32_t first = 0, count = 0;   // in ranks_
  };
  struct Slot {
    uint64_t hash = 0;
    uint32_t run = 0;  // 1 + index into runs_; 0: empty
  };
  // The run of one asset id, or null.
  const Run* find_run(std::string_view asset_id) const;

  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Every tag in order, and its rank in that order by id; the ranks of each
  // asset's tags, one run per asset id (or, before that, of one asset). The
  // runs are found through an open-addressed table of their ids' hashes,
  // half empty, so an asset without tags costs one probe that usually stops
  // at an empty slot.
  std::vector<models::Tag> ordered_;
  std::vector<std::string> ordered_json_;  // each tag's record text, count 0
  std::unordered_map<std::string, uint32_t, IdHash, std::equal_to<>> rank_of_;
  std::vector<uint32_t> ranks_of_one_;
  std::vector<uint32_t> ranks_;
  std::vector<Run> runs_;
  std::string run_ids_;
  std::vector<Slot> slots_;
};

// The present assets of the library among ids, with their tags, written into
// w as one JSON array of Asset records in the order of ids, each id at most
// once (its first place); ids of no present asset of the library are left
// out. The number written.
Result<int64_t> write_assets_by_ids(db::Conn& c, int64_t library_id, const std::vector<std::string>& ids,
                                    util::JsonWriter& w);

// Fills the tags of the given assets through AssetTags. An asset id listed
// twice gets its tags at its first place only; an asset without tags keeps
// the list it has.
Status attach_tags(db::Conn& c, int64_t library_id, std::vector<models::Asset>& assets);

// Every tag, NOCASE name order, with the number of present assets of the
// library that carry it.
Result<std::vector<models::Tag>> list_tags(db::Conn& c, int64_t library_id);

}  // namespace query
