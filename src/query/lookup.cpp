#include "query/lookup.hpp"

#include <string>
#include <string_view>
#include <functional>

#include "query/row.hpp"
#include "util/texts.hpp"

namespace query {
namespace {

constexpr const char* kTagsOfLibrary =
    "SELECT at.asset_id, t.id, t.name, t.color FROM asset_tag at\n"
    "         JOIN tag t ON t.id = at.tag_id\n"
    "         JOIN asset a ON a.id = at.asset_id\n"
    "         WHERE a.library_id = ?1 ORDER BY t.name COLLATE NOCASE";

// The same rows for one asset: a short list costs index look-ups instead of a
// walk over every tag link of the library.
constexpr const char* kTagsOfAsset =
    "SELECT at.asset_id, t.id, t.name, t.color FROM asset_tag at\n"
    "         JOIN tag t ON t.id = at.tag_id\n"
    "         JOIN asset a ON a.id = at.asset_id\n"
    "         WHERE at.asset_id = ?1 AND a.library_id = ?2 ORDER BY t.name COLLATE NOCASE";

// Up to this many assets, tags are read asset by asset.
constexpr std::size_t kPerAssetLimit = 256;

constexpr const char* kTagCounts =
    "SELECT t.id, t.name, t.color, COUNT(a.id)\n"
    "         FROM tag t\n"
    "         LEFT JOIN asset_tag at ON at.tag_id = t.id\n"
    "         LEFT JOIN asset a ON a.id = at.asset_id AND a.library_id = ?1 AND a.missing = 0\n"
    "         GROUP BY t.id ORDER BY t.name COLLATE NOCASE";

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

  explicit PlaceIndex(const std::vector<models::Asset>& assets) : assets_(assets) {
    std::size_t n = 16;
    while (n < assets.size() * 2) n <<= 1;
    slots_.assign(n, kEmpty);
    mask_ = n - 1;
    for (std::size_t i = 0; i < assets.size(); ++i) {
      std::size_t s = std::hash<std::string_view>{}(assets[i].id) & mask_;
      while (slots_[s] != kEmpty && assets_[slots_[s]].id != assets[i].id) s = (s + 1) & mask_;
      if (slots_[s] == kEmpty) slots_[s] = i;  // a repeated id keeps its first place
    }
  }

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
  std::vector<models::Asset> one;
  one.push_back(std::move(*asset));
  if (auto ok = attach_tags(c, one.front().library_id, one); !ok) return fail(ok.error());
  return std::move(one.front());
}

namespace {

// Reads tag rows (asset id first) into the assets' lists. The rows come in
// name order, so appending keeps each list in order; an asset's previous list
// is replaced, not extended, and only at the asset's first place in the list.
Status read_tag_rows(db::Stmt& st, const PlaceIndex& place, std::vector<models::Asset>& assets,
                     std::vector<bool>& replaced) {
  for (;;) {
    auto more = st.step();
    if (!more) return fail(more.error());
    if (!*more) return {};
    auto asset_id = st.get_text(0);
    if (!asset_id) continue;
    const std::size_t at = place.find(*asset_id);
    if (at == PlaceIndex::npos) continue;
    auto tag = row_to_tag(st, 1);
    if (!tag) continue;
    auto& tags = assets[at].tags;
    if (!replaced[at]) {
      tags.clear();
      replaced[at] = true;
    }
    tags.push_back(std::move(*tag));
  }
}

}  // namespace

Status attach_tags(db::Conn& c, int64_t library_id, std::vector<models::Asset>& assets) {
  const PlaceIndex place(assets);
  std::vector<bool> replaced(assets.size(), false);
  if (assets.size() <= kPerAssetLimit) {
    auto st = c.prepare(kTagsOfAsset);
    if (!st) return {};
    for (std::size_t i = 0; i < assets.size(); ++i) {
      if (place.find(assets[i].id) != i) continue;  // a repeated id gets its tags once
      st->bind(1, assets[i].id).bind(2, library_id);
      if (auto r = read_tag_rows(*st, place, assets, replaced); !r) return r;
      (void)st->reset();
    }
    return {};
  }
  auto st = c.prepare(kTagsOfLibrary);
  if (!st) return {};
  st->bind(1, library_id);
  return read_tag_rows(*st, place, assets, replaced);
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
    if (!tag) continue;
    auto n = st->get_int(3);
    if (!n) continue;
    tag->count = *n;
    out.push_back(std::move(*tag));
  }
  return out;
}

}  // namespace query
