/*
 * Builds the information object of one asset in two stages: first the facts stored in the index,
 * then what its kind adds from the opened file. A row, library root or required column that cannot
 * be read gives nothing at all. Once the object exists, later failures only leave members out or
 * null, so the caller still gets the stored facts.
 */
#include "preview/asset_info.hpp"

#include <cmath>
#include <limits>

#include "preview/archive_listing.hpp"
#include "preview/lookup.hpp"
#include "preview/tool.hpp"

namespace preview {
namespace {

// Seconds to whole milliseconds, halves away from zero, saturating.
int64_t seconds_to_ms(double s) {
  double ms = std::round(s * 1000.0);
  // The tests are negated so that NaN is caught here too and gives the maximum. The bound is 2^63,
  // the first double too large for int64_t, where the cast would be undefined. In range, 0.0625 s
  // is 62.5 and gives 63.
  if (!(ms < 9.2233720368547758e18)) return std::numeric_limits<int64_t>::max();
  if (!(ms > -9.2233720368547758e18)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

util::Json opt_int(db::Stmt& st, int col) {
  auto v = st.get_opt_int(col);
  // A failed read and an SQL NULL both become JSON null, which merge_media_meta takes as free to
  // fill.
  if (!v || !*v) return nullptr;
  return **v;
}

}  // namespace

void merge_media_meta(util::Json& info, const util::Json& meta) {
  auto d = meta.find("duration");
  if (info["duration_ms"].is_null() && d != meta.end() && d->is_number())
    info["duration_ms"] = seconds_to_ms(d->get<double>());
  for (const char* key : {"codec", "bitrate", "sample_rate", "channels", "width", "height"}) {
    auto v = meta.find(key);
    if (v == meta.end() || v->is_null()) continue;
    auto have = info.find(key);
    // Stored values win: a width from the index is replaced only when null, while codec, which
    // asset_info never sets, is simply added.
    if (have == info.end() || have->is_null()) info[key] = *v;
  }
}

std::optional<util::Json> asset_info(db::Conn& c, const std::string& asset_id) {
  auto row = asset_row(c, asset_id);
  if (!row) return std::nullopt;
  auto root = library_root(c, row->library_id);
  if (!root) return std::nullopt;

  auto st = c.prepare("SELECT name, size, width, height, duration_ms, mtime FROM asset WHERE id = ?1");
  if (!st) return std::nullopt;
  st->bind(1, asset_id);
  auto has = st->step();
  if (!has || !*has) return std::nullopt;
  auto name = st->get_text(0);
  auto size = st->get_int(1);
  auto mtime = st->get_int(5);
  if (!name || !size || !mtime) return std::nullopt;

  util::Json info = {{"asset_id", asset_id},           {"name", *name},
                     {"ext", row->ext},                {"kind", row->kind},
                     {"size", *size},                  {"width", opt_int(*st, 2)},
                     {"height", opt_int(*st, 3)},      {"duration_ms", opt_int(*st, 4)},
                     {"mtime", *mtime}};

  auto file = open_asset_file(*root, row->rel_path);
  if (!file && file.error().why == util::Refusal::missing) {
    info["missing"] = true;
    return info;
  }
  // A file that cannot be opened below the library (a link out of it, say)
  // is read like one that cannot be read: the stored facts only.
  if (row->kind == "archive") {
    // An archive gets its member even when the file could not be opened, as null, so this branch
    // stands before the !file test.
    auto listing = file ? archive_listing(file->get(), std::filesystem::path(row->rel_path).filename().string(), row->ext)
                        : std::nullopt;
    info["archive"] = listing ? *listing : util::Json(nullptr);
  } else if (!file) {
    return info;
  } else if (row->kind == "video" || row->kind == "audio") {
    if (auto meta = helper_json("meta", file->get())) merge_media_meta(info, *meta);
  } else if (row->kind == "font") {
    if (auto font = helper_json("fontinfo", file->get())) info["font"] = *font;
  }
  return info;
}

}  // namespace preview
