// Self-test steps on the library under test: the read-only proof of the
// first scan, tags and tag filters, favourites, the smart folder and other
// rule queries, canvas positions, previews, document text, the tag list,
// video durations, quick search, tag rename, pausing the smart folder and
// colour families; then duration probing on generated video samples.
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "commands/libraries.hpp"
#include "commands/tags.hpp"
#include "db/locations.hpp"
#include "preview/cache.hpp"
#include "preview/doc_text.hpp"
#include "query/lookup.hpp"
#include "query/rules.hpp"
#include "query/search.hpp"
#include "scan/scan.hpp"
#include "selftest/selftest.hpp"
#include "selftest/steps.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace selftest::detail {

namespace {

// Takes the library under test through scan, queries, previews and tag commands, and writes what
// it finds into r.report. A failed database, scan or command call ends the step with its error,
// whereas a wrong count only clears an ok member. index_checks fills r.library and r.assets, which
// video_samples reads, so it has to run first. Its parts build on each other: the tag attached to
// the images serves the filter and the search and is renamed only after both. The pointers in
// Groups lead into the asset list, which must stay unchanged while they are in use.
constexpr const char* kTagName = "自检标签";
constexpr const char* kTagColor = "#4f6ef7";
constexpr const char* kTagRenamed = "自检标签-已改名";
// The SQL of the pause check repeats this id as a literal, so both must change together.
constexpr const char* kSmartFolderId = "sf_selftest";
constexpr const char* kSmartFolderName = "图片和视频";
constexpr const char* kSmartFolderIcon = "🧠";
constexpr const char* kNoMatch = "绝对不存在的关键词XYZ";
constexpr uint64_t kDocTextLimit = 200;
// Documents beyond the first four do not appear in doc_texts.
constexpr size_t kDocsRead = 4;
constexpr size_t kExcerptChars = 80;
constexpr size_t kTruncatedBytes = 512;
constexpr const char* kFakeVideo = "this is not a video file";

util::Json rule(const char* field, const char* op, util::Json value) {
  return util::Json{{"field", field}, {"op", op}, {"value", std::move(value)}};
}
// Wraps a single condition in the form query_assets takes: "favorite", "eq" and true give
// {"rules": [{"field": "favorite", "op": "eq", "value": true}]}.
util::Json one_rule(const char* field, const char* op, util::Json value) {
  return util::Json{{"rules", util::Json::array({rule(field, op, std::move(value))})}};
}

// Runs the full query and counts its rows. An error is passed on rather than counted as zero, so a
// broken query cannot look like an empty result.
Result<int64_t> query_count(Run& r, const util::Json& q) {
  auto found = query::query_assets(r.c, r.library.id, q);
  if (!found) return fail(found.error());
  return static_cast<int64_t>(found->size());
}

// Decides which videos must have a duration and which may serve as poster or sample source. The
// extension is lowered first, so "MOV" counts too.
bool playable(const models::Asset& a) {
  std::string ext = util::to_lower(a.ext);
  return a.kind == "video" && (ext == "mp4" || ext == "m4v" || ext == "mov");
}

// A stored 0 is no duration; 1 ms is the least that counts.
bool has_duration(const std::optional<int64_t>& d) { return d && *d >= 1; }

util::Json duration_list(const std::vector<const models::Asset*>& videos) {
  util::Json list = util::Json::array();
  for (const auto* v : videos) list.push_back({{"duration_ms", opt_json(v->duration_ms)}, {"name", v->name}});
  return list;
}

// Lists of the asset list that several steps use.
struct Groups {
  // The lists are not disjoint: an mp4 of kind video is in both videos and playable.
  std::vector<const models::Asset*> images, videos, playable, pdfs, docs;
};
// The assets must outlive the result, which only points to them. Each list keeps their order, so
// front() is the first of its kind in the query result.
Groups group(const std::vector<models::Asset>& assets) {
  Groups g;
  for (const auto& a : assets) {
    if (a.kind == "image") g.images.push_back(&a);
    if (a.kind == "video") g.videos.push_back(&a);
    if (playable(a)) g.playable.push_back(&a);
    if (a.kind == "pdf") g.pdfs.push_back(&a);
    if (a.kind == "doc") g.docs.push_back(&a);
  }
  return g;
}

// Makes sure the tag exists, attaches it to each image in g and returns its id. Both inserts
// tolerate rows that are already there.
Result<std::string> create_selftest_tag(Run& r, const Groups& g) {
  ST_LET(uuid, util::uuid_v4());
  ST_TRY(exec(r.c, "INSERT OR IGNORE INTO tag(id, name, color, created_at) VALUES(?1, ?2, ?3, ?4)", "t_" + uuid,
              kTagName, kTagColor, db::now_ms()));
  // The insert may have been ignored in favour of an existing tag, so the id is read back by name
  // instead of taken from the new uuid.
  ST_LET(st, prepare(r.c, "SELECT id, name FROM tag WHERE name = ?1", kTagName));
  ST_LET(row, st.step());
  if (!row) return fail("Query returned no rows");
  ST_LET(tag_id, st.get_text(0));
  for (const auto* img : g.images)
    ST_TRY(exec(r.c, "INSERT OR IGNORE INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, ?2, ?3)", img->id,
                tag_id, db::now_ms()));
  return tag_id;
}

// Checks that the images got a known colour family, then that a filter on one of these families
// finds something. Both verdicts go into the report; only a failed query fails the call.
Status colour_checks(Run& r, const Groups& g) {
  util::Json families = util::Json::object();
  {
    ST_LET(st, prepare(r.c,
                       "SELECT color_family, COUNT(*) FROM asset WHERE library_id = ?1 AND kind = 'image' AND "
                       "missing = 0 GROUP BY color_family",
                       r.library.id));
    while (true) {
      ST_LET(row, st.step());
      if (!row) break;
      auto family = st.get_opt_text(0);
      auto count = st.get_int(1);
      // Skips a row whose columns cannot be read. A NULL family is readable and is counted below
      // under the key "null".
      if (!family || !count) continue;
      families[family->value_or("null")] = *count;
    }
  }
  // NULL and 'unknown' both count as not coloured: with ten images, one of them unknown, colored
  // is 9 and ok is false.
  ST_LET(colored, scalar(r.c,
                         "SELECT COUNT(*) FROM asset WHERE library_id = ?1 AND kind = 'image' AND missing = 0 AND "
                         "color_family IS NOT NULL AND color_family <> 'unknown'",
                         r.library.id));
  auto images = static_cast<int64_t>(g.images.size());
  r.report["color_extract"] = {
      {"colored", colored}, {"families", families}, {"images", images}, {"ok", images > 0 && colored == images}};

  std::optional<std::string> family;
  // Picks a family that an indexed image really has, so the filter should find at least that
  // image. Without one the query is skipped, the count stays 0 and ok is false.
  for (const auto* img : g.images)
    if (img->color_family && *img->color_family != "unknown") {
      family = img->color_family;
      break;
    }
  int64_t count = 0;
  if (family) {
    ST_LET(n, query_count(r, one_rule("color", "in", util::Json::array({*family}))));
    count = n;
  }
  r.report["color_filter"] = {
      {"count", count}, {"family", family ? util::Json(*family) : util::Json(nullptr)}, {"ok", family && count != 0}};
  return {};
}

}  // namespace

// The caller must take the before snapshot of the same folder ahead of this call, as run does; one
// taken after the scan could not reveal a change made by it.
Status index_checks(Run& r, const std::string& folder, const util::Json& before) {
  // Baseline: index the folder and prove the scan left it as it was.
  ST_LET(library, commands::add_library_inner(r.c, folder));
  r.library = library;
  ST_LET(scanned, scan::scan_library(r.c, library.id, ignore_progress));
  ST_LET(after, snapshot(folder));
  r.report["readonly_before"] = before;
  r.report["readonly_after"] = after;
  // The digest covers path, size and modification time, so a renamed or touched file shows even
  // when count and size sum agree.
  r.report["readonly_ok"] = before["file_count"] == after["file_count"] && before["size_sum"] == after["size_sum"] &&
                            before["digest"] == after["digest"];
  r.report["scan"] = to_json_value(scanned);
  ST_LET(assets, query::query_assets(r.c, library.id, std::nullopt));
  // Loaded before the tag and the favourite are written, so these entries do not show them; the
  // checks below query the database again.
  r.assets = std::move(assets);
  r.report["assets_total"] = static_cast<int64_t>(r.assets.size());
  const Groups g = group(r.assets);
  const auto n_images = static_cast<int64_t>(g.images.size());

  // Tag filter.
  ST_LET(tag_id, create_selftest_tag(r, g));
  ST_LET(tagged, query_count(r, one_rule("tag", "has_any", util::Json::array({kTagName}))));
  r.report["tag_filter_count"] = tagged;
  // Each image was tagged, so the counts must agree. The second test keeps a folder without images
  // from passing as 0 == 0.
  r.report["tag_filter_ok"] = tagged == n_images && tagged != 0;

  // Favourite filter.
  if (!g.images.empty()) ST_TRY(exec(r.c, "UPDATE asset SET favorite = 1 WHERE id = ?1", g.images.front()->id));
  ST_LET(favorites, query_count(r, one_rule("favorite", "eq", true)));
  r.report["favorite_filter_count"] = favorites;

  // Smart folder.
  util::Json smart = one_rule("kind", "in", util::Json::array({"image", "video"}));
  smart["sort"] = {{"dir", "asc"}, {"field", "name"}};
  ST_TRY(exec(r.c,
              "INSERT INTO smart_folder(id, name, icon, rules_json, created_at, updated_at) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
              kSmartFolderId, kSmartFolderName, kSmartFolderIcon, util::dump_compact(smart), db::now_ms(),
              db::now_ms()));
  // Runs the same object that was stored as rules_json, so the count belongs to the saved rules.
  ST_LET(in_smart, query_count(r, smart));
  r.report["smart_folder_count"] = in_smart;
  // With 3 images and 2 videos the folder must hold 5 assets.
  r.report["smart_folder_ok"] = in_smart == n_images + static_cast<int64_t>(g.videos.size());

  // Two more rule queries.
  ST_LET(recent, query_count(r, one_rule("mtime", "within_days", 7)));
  r.report["recent_7d_count"] = recent;
  ST_LET(untagged, query_count(r, one_rule("untagged", "eq", true)));
  r.report["untagged_count"] = untagged;

  // Canvas position.
  ST_TRY(exec(r.c,
              "INSERT INTO canvas_state(library_id, node_key, x, y, collapsed, updated_at) VALUES(?1, ?2, ?3, ?4, 0, "
              "?5)\nON CONFLICT(library_id, node_key) DO UPDATE SET x = excluded.x, y = excluded.y",
              library.id, "root", 123.5, 45.25, db::now_ms()));
  r.report["canvas_position_saved"] = canvas_position(r.c, library.id, "root");

  // Previews; one that cannot be produced is only reported.
  auto made = [&](const std::vector<const models::Asset*>& list, auto ensure) {
    return !list.empty() && ensure(r.c, list.front()->id).has_value();
  };
  bool image_thumb = made(g.images, preview::ensure_thumbnail);
  // Draws on playable, not on all videos, so an mkv at the head of the list does not decide the
  // poster result.
  bool video_poster = made(g.playable, preview::ensure_thumbnail);
  bool pdf_thumb = made(g.pdfs, preview::ensure_thumbnail);
  bool pdf_preview = made(g.pdfs, preview::ensure_preview_image);
  r.report["previews"] = {
      {"image_thumb", image_thumb}, {"pdf_preview", pdf_preview}, {"pdf_thumb", pdf_thumb}, {"video_poster", video_poster}};

  // Document text.
  util::Json doc_texts = util::Json::array();
  for (size_t i = 0; i < g.docs.size() && i < kDocsRead; ++i) {
    const auto* doc = g.docs[i];
    auto text = preview::doc_text(r.c, doc->id, kDocTextLimit);
    // A document that yields no text is listed with its error, and the loop goes on to the next.
    if (text)
      doc_texts.push_back({{"chars", static_cast<int64_t>(util::char_count(text->text))},
                           {"excerpt", first_chars(text->text, kExcerptChars)},
                           {"name", doc->name}});
    else
      doc_texts.push_back({{"error", text.error()}, {"name", doc->name}});
  }
  r.report["doc_texts"] = doc_texts;

  // Tag list.
  ST_LET(tags, query::list_tags(r.c, library.id));
  util::Json tag_list = util::Json::array();
  for (const auto& t : tags) {
    util::Json j;
    models::to_json(j, t);
    tag_list.push_back(std::move(j));
  }
  r.report["tags"] = tag_list;

  // Video durations: only the playable containers have one.
  r.report["video_durations"] = duration_list(g.videos);
  int64_t probed = 0, fallback = 0;
  // Starts as false when there is no playable video, so an empty set cannot pass. After that both
  // directions count: an mp4 with 5000 ms and an mkv without a duration pass, but an mkv with 5000
  // ms clears the flag.
  bool durations_ok = !g.playable.empty();
  for (const auto* v : g.videos) {
    if (playable(*v)) {
      ++probed;
      if (!has_duration(v->duration_ms)) durations_ok = false;
    } else {
      ++fallback;
      if (v->duration_ms) durations_ok = false;
    }
  }
  r.report["video_duration_ok"] = {{"fallback", fallback}, {"ok", durations_ok}, {"probed", probed}};

  // Quick search.
  std::string text;
  if (!g.images.empty()) {
    const std::string& name = g.images.front()->name;
    // Cuts at the first dot, so "a.b.jpg" gives "a". Without a dot, find returns npos and substr
    // keeps the whole name.
    text = name.substr(0, name.find('.'));
  }
  ST_LET(found, query::search_assets(r.c, library.id, text, {"image"}, {tag_id}, std::nullopt));
  r.report["search_combination"] = {{"count", found.total},
                                    {"elapsed_ms", finite_or_null(found.elapsed_ms)},
                                    {"kinds", util::Json::array({"image"})},
                                    {"query", text},
                                    {"tag", kTagName}};
  // The image that lent its name also has the kind and the tag asked for, so no hits at all is a
  // failure. The loop then clears the flag if a returned asset has another kind or lacks the tag.
  bool combination_ok = !g.images.empty() && found.total != 0;
  for (const auto& a : found.assets) {
    bool tagged_here = std::any_of(a.tags.begin(), a.tags.end(), [&](const models::Tag& t) { return t.id == tag_id; });
    if (a.kind != "image" || !tagged_here) combination_ok = false;
  }
  r.report["search_combination_ok"] = combination_ok;
  // Searches with no kind or tag restriction, so the text alone has to rule assets out. The total
  // is reported, not judged.
  ST_LET(nothing, query::search_assets(r.c, library.id, kNoMatch, {}, {}, std::nullopt));
  r.report["search_empty_count"] = nothing.total;

  // Tag rename.
  ST_LET(renamed, commands::rename_tag_inner(r.c, tag_id, kTagRenamed));
  // The filter goes by tag name, so it is asked again with the new one; n_images hits show that
  // the links to the images survived the rename.
  ST_LET(after_rename, query_count(r, one_rule("tag", "has_any", util::Json::array({kTagRenamed}))));
  r.report["tag_rename"] = {{"count", renamed.count},
                            {"filter_after_rename", after_rename},
                            {"name", renamed.name},
                            {"ok", renamed.name == kTagRenamed && renamed.count == n_images && after_rename == n_images}};

  // Pausing the smart folder.
  ST_TRY(exec(r.c, "UPDATE smart_folder SET enabled = 0 WHERE id = 'sf_selftest'"));
  ST_LET(enabled, scalar(r.c, "SELECT enabled FROM smart_folder WHERE id = 'sf_selftest'"));
  ST_TRY(exec(r.c, "UPDATE smart_folder SET enabled = 1 WHERE id = 'sf_selftest'"));
  r.report["smart_folder_enabled_toggle_ok"] = enabled == 0;

  return colour_checks(r, g);
}

// Indexes three generated files as a library of their own: a full copy, a truncated head and plain
// text under a video name. Only the copy may get a duration. The new library and its assets stay
// local, so r.library and r.assets still describe the tested folder afterwards.
Status video_samples(Run& r) {
  const Groups g = group(r.assets);
  // A folder without a playable video gives ok false with a reason, but the call succeeds and the
  // run continues.
  if (g.playable.empty()) {
    r.report["video_samples"] = {{"ok", false}, {"reason", "no source video"}};
    return {};
  }
  const models::Asset& source = *g.playable.front();
  fs::path dir = fixture_dir("selftest-extra-media");
  // A video left over from an earlier run would be indexed too and push the count past the three
  // expected below.
  remove_tree(dir);
  ST_TRY(make_dirs(dir));
  // The source is copied and read only as far as needed: it may be large.
  fs::path source_file = fs::path(r.library.path) / source.rel_path;
  std::error_code ec;
  // The copy is named .mp4 whatever the source was, so a mov source is indexed here under another
  // extension.
  fs::copy_file(source_file, dir / "正常-副本.mp4", fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(ec.message());
  std::string head;
  {
    std::ifstream in(source_file, std::ios::binary);
    // A failed stream open need not set errno; ENOENT then stands in, so the message is not the
    // one for success.
    if (!in) return fail(std::error_code(errno ? errno : ENOENT, std::generic_category()).message());
    head.resize(kTruncatedBytes);
    in.read(head.data(), static_cast<std::streamsize>(kTruncatedBytes));
    if (in.bad()) return fail("read error");
    // A source shorter than 512 bytes sets the fail state but not bad, so it gets this far; gcount
    // trims the buffer to the bytes really read.
    head.resize(static_cast<size_t>(in.gcount()));
  }
  ST_TRY(write_bytes(dir / "损坏-截断.mp4", head));
  ST_TRY(write_bytes(dir / "无时长-文本伪装.mp4", kFakeVideo));

  ST_LET(library, commands::add_library_inner(r.c, path_text(dir)));
  ST_LET(scanned, scan::scan_library(r.c, library.id, ignore_progress));
  ST_LET(assets, query::query_assets(r.c, library.id, std::nullopt));
  std::vector<const models::Asset*> videos;
  for (const auto& a : assets)
    if (a.kind == "video") videos.push_back(&a);
  int64_t with_duration = 0;
  std::optional<int64_t> copy_duration;
  for (const auto* v : videos) {
    if (has_duration(v->duration_ms)) ++with_duration;
    if (v->name == "正常-副本.mp4") {
      copy_duration = v->duration_ms;
    }
  }
  // One duration among three videos, equal to the source's, is the pass. Two absent durations
  // would also compare as equal, so the count of 1 is needed beside the comparison.
  bool ok = videos.size() == 3 && with_duration == 1 && copy_duration == source.duration_ms;
  r.report["video_samples"] = {{"dir", path_text(dir)},
                               {"durations", duration_list(videos)},
                               {"ok", ok},
                               {"scanned", scanned.total},
                               {"valid_copy_duration_ms", opt_json(copy_duration)},
                               {"videos", static_cast<int64_t>(videos.size())},
                               {"with_duration", with_duration}};
  return {};
}

}  // namespace selftest::detail
