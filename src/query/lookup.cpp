/*
 * Works out which tags an asset carries, and reads single assets, assets by id and the tag list
 * with counts. AssetTags loads the tags once, sorts them and numbers them by position; this rank
 * stands for the tag from then on, so sorting ranks sorts tags. Links come from a statement per
 * asset, a prefetched group or one pass over the link table; the last two share the run storage,
 * so loading one replaces the other. A failed prepare sets broken_ and lookups then report no
 * tags, while a failed step is returned as an error.
 */
#include "query/lookup.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "query/row.hpp"
#include "util/texts.hpp"

namespace query {
namespace {

// The statements are AssetTags' own (kAllTags, kTagsOfAsset, kAllLinks,
// kLinksOfAssets). Links of other libraries' assets are read too, but only
// assets of the library are ever looked up.

// Assets looked up one by one before the links are counted at all.
constexpr int64_t kAskedBeforeCounting = 64;
// One look-up costs about as much as reading this many links in one pass.
constexpr int64_t kLinksPerLookup = 16;

// Tag order: names compared as SQLite's NOCASE collation does (ASCII letters
// without regard to case, everything else byte by byte, a prefix first), and
// equal names by id.
bool tag_before(const models::Tag& a, const models::Tag& b) {
  // Folding to lower case matters for the characters between Z and a: "_" (95) sorts before "Z",
  // which folds to 122, though the raw Z is 90. "Apple" and "apple" tie and fall through to the
  // id.
  const std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so that bytes above 127 (UTF-8 text) sort after ASCII instead of
    // before it as negative values.
    auto fold = [](char ch) {
      const auto u = static_cast<unsigned char>(ch);
      return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
    };
    const unsigned char x = fold(a.name[i]), y = fold(b.name[i]);
    if (x != y) return x < y;
  }
  // Reached only when the shorter name is a prefix of the other, case aside: "Art" comes before
  // "artist".
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.id < b.id;
}

// The library and missing tests stand in the join, not in a WHERE, so a tag without such assets
// keeps a row and COUNT(a.id) skips its null: two present assets and a missing one count as 2,
// none as 0.
constexpr const char* kTagCounts =
    "SELECT t.id, t.name, t.color, COUNT(a.id)\n"
    "         FROM tag t\n"
    "         LEFT JOIN asset_tag at ON at.tag_id = t.id\n"
    "         LEFT JOIN asset a ON a.id = at.asset_id AND a.library_id = ?1 AND a.missing = 0\n"
    "         GROUP BY t.id ORDER BY t.name COLLATE NOCASE";

// Expects id, name and color in three neighbouring columns from first on, and leaves count alone.
// Callers skip a tag that fails here instead of failing the whole read.
Result<models::Tag> row_to_tag(const db::Stmt& st, int first) {
  models::Tag t;
  auto id = st.get_text(first);
  if (!id) return fail(id.error());
  auto name = st.get_text(first + 1);
  if (!name) return fail(name.error());
  auto color = st.get_opt_text(first + 2);
  if (!color) return fail(color.error());
  t.id = std::move(*id);
  t.name = std::move(*name);
  t.color = std::move(*color);
  return t;
}

// The first place of each asset id in a list. Open addressing over indexes
// into the list itself: one allocation however long the list (a whole
// library's reply holds every asset), and no copies of the ids.
class PlaceIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Keeps a reference to the list, so the list must outlive the index and its ids must not change
  // meanwhile. The table has at least twice as many slots as assets, so a probe is sure to meet an
  // empty slot: 20 assets get 64 slots.
  explicit PlaceIndex(const std::vector<models::Asset>& assets) : assets_(assets) {
    std::size_t n = 16;
    while (n < assets.size() * 2) n <<= 1;
    slots_.assign(n, kEmpty);
    // Works as a remainder only because n is a power of two.
    mask_ = n - 1;
    for (std::size_t i = 0; i < assets.size(); ++i) {
      std::size_t s = std::hash<std::string_view>{}(assets[i].id) & mask_;
      while (slots_[s] != kEmpty && assets_[slots_[s]].id != assets[i].id) s = (s + 1) & mask_;
      if (slots_[s] == kEmpty) slots_[s] = i;  // a repeated id keeps its first place
    }
  }

  // Compares ids through the list itself, so a hash shared by two different ids costs a further
  // step but never gives a wrong place.
  std::size_t find(std::string_view id) const {
    for (std::size_t s = std::hash<std::string_view>{}(id) & mask_; slots_[s] != kEmpty; s = (s + 1) & mask_)
      if (assets_[slots_[s]].id == id) return slots_[s];
    return npos;
  }

 private:
  static constexpr std::size_t kEmpty = npos;
  const std::vector<models::Asset>& assets_;
  std::vector<std::size_t> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

Result<models::Asset> get_asset(db::Conn& c, std::string_view asset_id) {
  auto st = c.prepare(std::string("SELECT ") + ASSET_COLUMNS + " FROM asset a WHERE a.id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, asset_id);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(texts::kNoRows);
  auto asset = row_to_asset(*st);
  if (!asset) return fail(asset.error());
  // attach_tags works on a list, so the asset goes into a list of one. The library id is taken
  // from the row, so the library test in AssetTags::ranks cannot turn it away.
  std::vector<models::Asset> one;
  one.push_back(std::move(*asset));
  if (auto ok = attach_tags(c, one.front().library_id, one); !ok) return fail(ok.error());
  return std::move(one.front());
}

// Below 64 assets the answer is no whatever the links. 64 assets cover 64 * 16 = 1024 links; with
// 2000 links the pass pays from 125 assets on.
bool AssetTags::reads_every_link(int64_t assets, int64_t links) {
  return assets >= kAskedBeforeCounting && assets * kLinksPerLookup >= links;
}

Result<bool> AssetTags::any_tags() {
  if (broken_) return false;
  if (!tags_loaded_) {
    if (auto ok = load_tags(); !ok) return fail(ok.error());
    // Asked again because load_tags reports a failed prepare as success with broken_ set.
    if (broken_) return false;
  }
  return !ordered_.empty();  // no tag at all: no links to read
}

// The span points into ranks_ or ranks_of_one_, so it holds only until a later call loads or looks
// up again. Use it before asking for the next asset.
Result<std::span<const uint32_t>> AssetTags::ranks(const models::Asset& asset) {
  if (broken_ || asset.library_id != library_id_) return std::span<const uint32_t>();
  auto any = any_tags();
  if (!any) return fail(any.error());
  if (!*any) return std::span<const uint32_t>();
  // Comes before asked_ is raised, since prefetch has already counted its assets. A prefetched
  // asset without tags has an empty run and is answered here too; an asset outside the group goes
  // on below.
  if (batch_loaded_) {
    if (const Run* run = find_run(asset.id)) return std::span<const uint32_t>(ranks_).subspan(run->first, run->count);
  }
  if (!all_loaded_) {
    ++asked_;
    auto all = calls_for_all();
    if (!all) return fail(all.error());
    if (broken_) return std::span<const uint32_t>();
    if (!*all) return ranks_from_index(asset.id);
    if (auto ok = load_all(); !ok) return fail(ok.error());
    if (broken_) return std::span<const uint32_t>();
  }
  // With every link loaded, a missing run means that the asset has no tags.
  const Run* run = find_run(asset.id);
  if (!run) return std::span<const uint32_t>();
  return std::span<const uint32_t>(ranks_).subspan(run->first, run->count);
}

Result<bool> AssetTags::calls_for_all() {
  // Takes the larger of the assets asked for and those announced, so an announced long list is
  // decided at its first asset.
  const int64_t asking = std::max(asked_, expected_);
  if (asking >= kAskedBeforeCounting && !links_) {
    auto st = c_.prepare(AssetTags::kCountLinks);
    if (!st) {
      broken_ = true;
      return false;
    }
    auto row = st->step();
    if (!row) return fail(row.error());
    // A count that cannot be read becomes 0, which 64 or more assets outweigh, so the single pass
    // is chosen.
    auto n = *row ? st->get_int(0) : Result<int64_t>(0);
    links_ = n ? *n : 0;
  }
  return links_ && reads_every_link(asking, *links_);
}

Status AssetTags::prefetch(std::span<const std::string_view> asset_ids) {
  if (asset_ids.empty()) return {};
  auto any = any_tags();
  if (!any) return fail(any.error());
  if (!*any || all_loaded_) return {};
  // The whole group is counted before the choice is made. With 1500 links and groups of 50, the
  // first group gets its own statement; the second brings the count to 100, and 100 * 16 covers
  // the links, so everything is read.
  asked_ += static_cast<int64_t>(asset_ids.size());
  auto all = calls_for_all();
  if (!all) return fail(all.error());
  if (*all) return load_all();
  // calls_for_all also answers false when it could not prepare its own statement.
  if (broken_) return {};
  if (!batch_) {
    auto st = c_.prepare(kLinksOfAssets);
    if (!st) {
      broken_ = true;
      return {};
    }
    batch_.emplace(std::move(*st));
  }
  batch_->bind(1, ids_json(asset_ids));
  // The outcome is kept while the statement is reset, so that it can be bound again for the next
  // group whether or not the reading failed.
  auto ok = load_runs(*batch_);
  (void)batch_->reset();
  if (!ok) return ok;
  index_runs(asset_ids);
  batch_loaded_ = true;
  return {};
}

std::string AssetTags::ids_json(std::span<const std::string_view> asset_ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < asset_ids.size(); ++i) {
    if (i) out.push_back(',');
    util::append_json_string(out, asset_ids[i]);
  }
  out.push_back(']');
  return out;
}

Result<bool> AssetTags::fill(models::Asset& asset) {
  auto r = ranks(asset);
  if (!r) return fail(r.error());
  if (r->empty()) return false;
  asset.tags.clear();
  // Ranks come in ascending order, so the tags land in name order without sorting.
  for (uint32_t rank : *r) asset.tags.push_back(ordered_[rank]);
  return true;
}

Status AssetTags::fill_json(const models::Asset& asset, std::string& tags_json) {
  auto r = ranks(asset);
  if (!r) return fail(r.error());
  append_json(*r, tags_json);
  return {};
}

// Replaces the text in out instead of adding to it, so one string can serve a whole list.
void AssetTags::append_json(std::span<const uint32_t> ranks, std::string& out) const {
  out.clear();
  out.push_back('[');
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    if (i) out.push_back(',');
    out.append(ordered_json_[ranks[i]]);
  }
  out.push_back(']');
}

Status AssetTags::load_for_list(int64_t assets) {
  // Only ever raises the expectation, so an earlier, larger one from expect stays.
  expected_ = std::max(expected_, assets);
  auto any = any_tags();
  if (!any) return fail(any.error());
  if (!*any || all_loaded_) return {};
  auto all = calls_for_all();
  if (!all) return fail(all.error());
  return *all ? load_all() : Status{};
}

// Unlike ranks, this never loads anything and changes only the caller's statement, scratch and
// out. Threads can share the object for that reason, as long as each brings its own three and
// load_for_list has finished.
Status AssetTags::tags_json(std::string_view asset_id, db::Stmt& one, std::vector<uint32_t>& scratch,
                            std::string& out) const {
  std::span<const uint32_t> r;
  if (broken_ || ordered_.empty()) {
    // no tags to be found
  } else if (all_loaded_) {
    if (const Run* run = find_run(asset_id)) r = std::span<const uint32_t>(ranks_).subspan(run->first, run->count);
  } else {
    if (auto ok = ranks_from_index(one, asset_id, scratch); !ok) return ok;
    r = scratch;
  }
  append_json(r, out);
  return {};
}

Status AssetTags::load_tags() {
  tags_loaded_ = true;
  auto names = c_.prepare(kAllTags);
  if (!names) {
    broken_ = true;
    return {};
  }
  for (;;) {
    auto more = names->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    // A tag that cannot be read is left out and gets no rank, so links to it are dropped later.
    if (auto tag = row_to_tag(*names, 0)) ordered_.push_back(std::move(*tag));
  }
  // Must come before the two loops below, which both fix the position as the rank: beach, Art and
  // city get 1, 0 and 2.
  std::sort(ordered_.begin(), ordered_.end(), tag_before);
  ordered_json_.reserve(ordered_.size());
  for (const auto& tag : ordered_) ordered_json_.push_back(models::to_json_text(tag));
  rank_of_.reserve(ordered_.size());
  for (std::size_t i = 0; i < ordered_.size(); ++i) rank_of_.emplace(ordered_[i].id, static_cast<uint32_t>(i));
  return {};
}

Result<std::span<const uint32_t>> AssetTags::ranks_from_index(std::string_view asset_id) {
  if (!one_) {
    auto st = c_.prepare(kTagsOfAsset);
    if (!st) {
      broken_ = true;
      return std::span<const uint32_t>();
    }
    // Kept for later assets, so the statement is prepared once.
    one_.emplace(std::move(*st));
  }
  if (auto ok = ranks_from_index(*one_, asset_id, ranks_of_one_); !ok) return fail(ok.error());
  return std::span<const uint32_t>(ranks_of_one_);
}

// Resets the statement on both ways out, since SQLite refuses to bind a statement that is still in
// the middle of its rows.
Status AssetTags::ranks_from_index(db::Stmt& one, std::string_view asset_id, std::vector<uint32_t>& ranks) const {
  one.bind(1, asset_id);
  ranks.clear();
  for (;;) {
    auto more = one.step();
    if (!more) {
      (void)one.reset();
      return fail(more.error());
    }
    if (!*more) break;
    // A view into the current row, good only until the next step; the map takes it without
    // building a string.
    auto tag_id = one.get_text_view(0);
    if (!tag_id) continue;
    if (auto rank = rank_of_.find(*tag_id); rank != rank_of_.end()) ranks.push_back(rank->second);
  }
  (void)one.reset();
  // The statement names no order, and tag ids say nothing about names, so sorting the ranks is
  // what gives the tag order.
  std::sort(ranks.begin(), ranks.end());
  return {};
}

Status AssetTags::load_all() {
  all_loaded_ = true;
  // load_runs throws the prefetched runs away, so they must no longer be consulted as a group.
  batch_loaded_ = false;
  auto links = c_.prepare(kAllLinks);
  if (!links) {
    broken_ = true;
    return {};
  }
  if (auto ok = load_runs(*links); !ok) return ok;
  // No ids are passed: once all links are read, an asset without a run needs no empty one.
  index_runs({});
  return {};
}

// Packs the links into flat arrays. With t1 at rank 0 and t3 at rank 1, the links a1-t3, a1-t1,
// b2-t1 give ranks_ 1, 0, 0, run_ids_ "a1b2", and runs of two from 0 and of one from 2. Ranks stay
// unsorted inside a run, and runs cannot be found, until index_runs.
Status AssetTags::load_runs(db::Stmt& links) {
  runs_.clear();
  ranks_.clear();
  run_ids_.clear();
  for (;;) {
    auto more = links.step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto asset_id = links.get_text_view(0);
    auto tag_id = links.get_text_view(1);
    if (!asset_id || !tag_id) continue;
    auto rank = rank_of_.find(*tag_id);
    // Skipped before a run is opened, so an asset whose links all lead to tags not loaded gets no
    // run here.
    if (rank == rank_of_.end()) continue;
    // Links come in asset id order, so each asset's ranks form one run.
    if (runs_.empty() ||
        std::string_view(run_ids_).substr(runs_.back().id_at, runs_.back().id_len) != *asset_id) {
      // Holds offsets instead of views, because run_ids_ may move in memory as it grows.
      runs_.push_back(Run{static_cast<uint32_t>(run_ids_.size()), static_cast<uint32_t>(asset_id->size()),
                          static_cast<uint32_t>(ranks_.size()), 0});
      run_ids_.append(*asset_id);
    }
    ranks_.push_back(rank->second);
    ++runs_.back().count;
  }
  return {};
}

void AssetTags::index_runs(std::span<const std::string_view> ids) {
  // Sized as if each id needed a run of its own, so the table stays at most half full: 10 runs and
  // 20 ids give 64 slots. Probing ends only because an empty slot is left.
  std::size_t n = 16;
  while (n < (runs_.size() + ids.size()) * 2) n <<= 1;
  slots_.assign(n, Slot{});
  auto insert = [&](std::size_t i, uint64_t h) {
    std::size_t at = h & (n - 1);
    while (slots_[at].run) at = (at + 1) & (n - 1);
    // Stores the index plus one, as 0 marks an empty slot.
    slots_[at] = Slot{h, static_cast<uint32_t>(i + 1)};
  };
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    Run& run = runs_[i];
    std::sort(ranks_.begin() + run.first, ranks_.begin() + run.first + run.count);
    insert(i, std::hash<std::string_view>{}(std::string_view(run_ids_).substr(run.id_at, run.id_len)));
  }
  // The assets asked for without links get a run of none, so they are
  // answered from here as well.
  for (std::string_view id : ids) {
    // Sees the runs added by this same loop, so an id listed twice gets a single run.
    if (find_run(id)) continue;
    runs_.push_back(Run{static_cast<uint32_t>(run_ids_.size()), static_cast<uint32_t>(id.size()),
                        static_cast<uint32_t>(ranks_.size()), 0});
    run_ids_.append(id);
    insert(runs_.size() - 1, std::hash<std::string_view>{}(id));
  }
}

// The pointer leads into runs_ and is good until runs are loaded or added again.
const AssetTags::Run* AssetTags::find_run(std::string_view asset_id) const {
  // Before the first index_runs there is no table, and the mask would wrap around.
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  const uint64_t h = std::hash<std::string_view>{}(asset_id);
  for (std::size_t at = h & mask; slots_[at].run; at = (at + 1) & mask) {
    // Comparing hashes first spares reading the id text for most strangers; the text must still be
    // compared, since two ids can share a hash.
    if (slots_[at].hash != h) continue;
    const Run& run = runs_[slots_[at].run - 1];
    if (std::string_view(run_ids_).substr(run.id_at, run.id_len) == asset_id) return &run;
  }
  return nullptr;
}

Result<int64_t> write_assets_by_ids(db::Conn& c, int64_t library_id, const std::vector<std::string>& ids,
                                    util::JsonWriter& w) {
  auto st = c.prepare(std::string("SELECT ") + ASSET_COLUMNS +
                      " FROM asset a WHERE a.id = ?1 AND a.library_id = ?2 AND a.missing = 0");
  if (!st) return fail(st.error());
  AssetTags tags(c, library_id);
  // Holds views into ids, so ids must stay unchanged through the loop.
  std::unordered_set<std::string_view> seen;
  models::Asset row;
  int64_t written = 0;
  w.begin_array();
  for (const auto& id : ids) {
    if (!seen.insert(id).second) continue;
    st->bind(1, id).bind(2, library_id);
    auto found = st->step();
    if (!found) return fail(found.error());
    // The row is read before the reset, which would end it. A row that fails conversion is skipped
    // like an unknown id, not reported.
    const bool readable = *found && read_asset_row(*st, row);
    (void)st->reset();
    if (!readable) continue;
    // row is used again and fill leaves the list alone for an asset without tags, so without this
    // the previous asset's tags would be written.
    row.tags.clear();
    if (auto filled = tags.fill(row); !filled) return fail(filled.error());
    models::write_json(w, row);
    ++written;
  }
  w.end_array();
  return written;
}

Status attach_tags(db::Conn& c, int64_t library_id, std::vector<models::Asset>& assets) {
  // Refers to assets throughout the loop, which holds because filling tags changes neither the ids
  // nor the length.
  const PlaceIndex place(assets);
  AssetTags tags(c, library_id);
  for (std::size_t i = 0; i < assets.size(); ++i) {
    // For the ids x, y, x the third finds place 0, not 2, and is passed over.
    if (place.find(assets[i].id) != i) continue;  // a repeated id gets its tags once
    if (auto r = tags.fill(assets[i]); !r) return fail(r.error());
  }
  return {};
}

Result<std::vector<models::Tag>> list_tags(db::Conn& c, int64_t library_id) {
  auto st = c.prepare(kTagCounts);
  if (!st) return fail(st.error());
  st->bind(1, library_id);
  std::vector<models::Tag> out;
  for (;;) {
    auto more = st->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto tag = row_to_tag(*st, 0);
    // A row with an unreadable tag or count is left out, but a failing step ends the whole read.
    if (!tag) continue;
    auto n = st->get_int(3);
    if (!n) continue;
    tag->count = *n;
    out.push_back(std::move(*tag));
  }
  return out;
}

}  // namespace query
