// Self-test step on classification and formats: the kind of 18 extensions,
// and for each of 47 extensions a sample of the tested library run through
// thumbnails, preview images, text extraction, media facts, archive listing
// and font information. Nothing here ends the run; what cannot be produced
// is a false or null member and, for the checked extensions, a failure label.
#include <set>

#include "models/classify.hpp"
#include "preview/asset_info.hpp"
#include "preview/cache.hpp"
#include "preview/doc_text.hpp"
#include "preview/tool.hpp"
#include "selftest/steps.hpp"
#include "util/utf8.hpp"

namespace selftest::detail {

namespace {

// Fills the "formats" member of the report from two fixed tables: one holds the expected kind per
// extension, the other the extensions to sample. One indexed asset per sampled extension becomes a
// JSON row, and a rule table then reads the rows back and collects failure labels. The rules know
// the rows only by key, so a key renamed in format_row has to be renamed in the rules too.
// formats_check reads r.assets, which index_checks must have filled before. An extension with no
// sample gets no row and therefore no label from the rules.
struct Expected {
  const char* ext;
  const char* kind;
};
constexpr Expected kClassification[] = {
    {"js", "code"},     {"ts", "code"},     {"tsx", "code"},     {"py", "code"},    {"rs", "code"},
    {"css", "code"},    {"sh", "code"},     {"zip", "archive"},  {"rar", "archive"}, {"7z", "archive"},
    {"tar", "archive"}, {"gz", "archive"},  {"gif", "image"},    {"svg", "image"},  {"heic", "image"},
    {"mov", "video"},   {"mkv", "video"},   {"flac", "audio"},
};

constexpr const char* kFormats[] = {
    "jpg", "png",  "webp", "gif", "svg", "heic", "avif", "ico",  "tiff", "mp4", "mov", "mkv",
    "webm", "avi", "flv",  "wmv", "mp3", "wav",  "m4a",  "flac", "ogg",  "pdf", "docx", "xlsx",
    "pptx", "xls", "ppt",  "odt", "txt", "md",   "csv",  "json", "js",   "py",  "rs",  "ts",
    "css",  "sh",  "zip",  "rar", "7z",  "tar",  "gz",   "psd",  "ai",   "ttf", "dng",
};

// Image formats whose large preview is the file itself.
const std::set<std::string> kOwnPreview = {"jpg", "png", "webp", "gif", "bmp", "tiff", "tif", "svg", "ico"};

// Passed to doc_text as its limit. The row keeps just kSampleChars characters as a sample, while
// its chars member counts the whole returned text.
constexpr uint64_t kTextLimit = 4000;
constexpr size_t kSampleChars = 60;

// Returns the first match in list order, skipping assets marked missing. The pointer leads into
// the caller's vector and dies with it. The comparison is exact, so case matters.
const models::Asset* find_asset_by_ext(const std::vector<models::Asset>& assets, std::string_view ext) {
  for (const auto& a : assets)
    if (a.ext == ext && !a.missing) return &a;
  return nullptr;
}

// A row without "ext" reads as null and cannot match. The result points into rows, so it must not
// be kept across a change to that array.
const util::Json* format_row_for_ext(const util::Json& rows, std::string_view ext) {
  for (const auto& row : rows)
    if (member(row, "ext") == util::Json(ext)) return &row;
  return nullptr;
}

// Goes on after a mismatch, so the report shows got and want for the whole table; a single
// mismatch clears ok.
util::Json classify_table() {
  util::Json checks = util::Json::array();
  bool ok = true;
  for (const auto& e : kClassification) {
    std::string got = models::classify(e.ext);
    checks.push_back({{"ext", e.ext}, {"got", got}, {"ok", got == e.kind}, {"want", e.kind}});
    ok = ok && got == e.kind;
  }
  return {{"checks", checks}, {"ok", ok}};
}

// Turns a production that fails into false, null or an error text, so a row comes back in each
// case. The shared members are set first, then the kind adds its own: an mkv of kind video gains
// codec, fallback_info_card and meta, but no text_preview.
util::Json format_row(Run& r, const models::Asset& a) {
  bool thumb = preview::ensure_thumbnail(r.c, a.id).has_value();
  bool preview_image = preview::ensure_preview_image(r.c, a.id).has_value();
  auto found = preview::asset_info(r.c, a.id);
  // member reads null as having no members, so after a failed lookup codec, bitrate and the like
  // become null without further checks.
  util::Json info = found ? *found : util::Json(nullptr);
  util::Json row = {{"duration_ms", opt_json(a.duration_ms)},
                    {"ext", a.ext},
                    {"height", opt_json(a.height)},
                    {"kind", a.kind},
                    {"name", a.name},
                    {"preview_image", preview_image},
                    {"rel_path", a.rel_path},
                    {"thumb", thumb},
                    {"width", opt_json(a.width)}};
  if (a.kind == "doc" || a.kind == "code") {
    auto text = preview::doc_text(r.c, a.id, kTextLimit);
    row["text_preview"] =
        text ? util::Json{{"chars", static_cast<int64_t>(util::char_count(text->text))},
                          {"ok", true},
                          {"sample", first_chars(text->text, kSampleChars)}}
             : util::Json{{"error", text.error()}, {"ok", false}};
  } else if (a.kind == "image") {
    // Set for heic, for example, but not for png. No label rule reads it; it only informs the
    // reader of the report.
    if (!kOwnPreview.contains(a.ext)) row["big_preview_expected"] = true;
  } else if (a.kind == "video") {
    row["codec"] = member(info, "codec");
    row["fallback_info_card"] = !thumb;
    auto abs = preview::asset_abs_path(r.c, a.id);
    // Without a path the helper is still called, with an empty one; a failed reply becomes a null
    // meta.
    auto meta = preview::helper_json("meta", abs ? *abs : fs::path());
    row["meta"] = meta ? *meta : util::Json(nullptr);
  } else if (a.kind == "audio") {
    row["bitrate_kbps"] = member(info, "bitrate");
    row["cover"] = preview::ensure_cover(r.c, a.id).has_value();
    row["sample_rate"] = member(info, "sample_rate");
  } else if (a.kind == "archive") {
    row["archive"] = member(info, "archive");
  } else if (a.kind == "font") {
    row["font_info"] = member(info, "font");
  }
  return row;
}

// One rule yields a label per failing extension: "thumb:" and "svg" give "thumb:svg". fails is a
// plain function pointer, so its lambda cannot capture and judges by the row alone.
struct LabelRule {
  const char* prefix;
  std::vector<const char*> exts;
  bool (*fails)(const util::Json& row);
};

// An absent key fails like a false one, because only the JSON boolean true passes.
bool not_true(const util::Json& row, std::string_view key) { return member(row, key) != util::Json(true); }

// The lists overlap: a heic row with neither thumbnail nor preview gives both thumb:heic and
// preview:heic. Formats without a rule, such as jpg, still appear as rows.
const LabelRule kLabelRules[] = {
    {"thumb:", {"svg", "heic", "avif", "ico", "psd", "ai", "ttf", "dng"}, [](const util::Json& row) {
       return not_true(row, "thumb");
     }},
    {"preview:", {"heic", "avif", "psd", "ai", "dng"}, [](const util::Json& row) {
       return not_true(row, "preview_image");
     }},
    {"code:", {"js", "ts", "py", "rs", "css", "sh"}, [](const util::Json& row) {
       return not_true(member(row, "text_preview"), "ok");
     }},
    {"video:", {"mp4", "mov"}, [](const util::Json& row) {
       return not_true(row, "thumb") || member(row, "duration_ms").is_null();
     }},
    {"fallback:", {"mkv", "avi", "flv", "wmv"}, [](const util::Json& row) {
       return not_true(row, "fallback_info_card");
     }},
    {"audio_dur:", {"mp3", "wav", "m4a", "flac", "ogg"}, [](const util::Json& row) {
       return member(row, "duration_ms").is_null();
     }},
    {"archive:", {"zip", "rar", "7z", "tar", "gz"}, [](const util::Json& row) {
       // A missing listing, a missing total and a total of 0 fail alike; a total of 3 passes.
       auto total = int_member(member(row, "archive"), "total");
       return !total || *total <= 0;
     }},
    {"legacy_info:", {"xls", "ppt", "odt"}, [](const util::Json& row) {
       // These formats must be refused with exactly this error. A successful extraction has no
       // error member and is labelled as well.
       return member(member(row, "text_preview"), "error") != util::Json("LEGACY_OFFICE");
     }},
};

}  // namespace

void formats_check(Run& r) {
  util::Json classify = classify_table();
  util::Json rows = util::Json::array();
  std::set<std::string> seen;
  for (const char* ext : kFormats) {
    // insert reports false for an extension met before, so a duplicate in kFormats would not add a
    // second row.
    if (!seen.insert(ext).second) continue;
    if (const auto* sample = find_asset_by_ext(r.assets, ext)) rows.push_back(format_row(r, *sample));
  }

  util::Json formats = util::Json::object();
  // Only the first audio asset with "cover" in its name is tried, whatever the result. Without one
  // there is no cover_art member, which the m4a check below treats as a failure.
  for (const auto& a : r.assets)
    if (a.kind == "audio" && a.name.find("cover") != std::string::npos) {
      formats["cover_art"] = {{"cover_ok", preview::ensure_cover(r.c, a.id).has_value()}, {"name", a.name}};
      break;
    }

  util::Json fails = util::Json::array();
  for (const auto& rule : kLabelRules)
    for (const char* ext : rule.exts)
      if (const auto* row = format_row_for_ext(rows, ext); row && rule.fails(*row))
        fails.push_back(std::string(rule.prefix) + ext);
  for (const char* ext : {"heic", "svg"})
    if (const auto* row = format_row_for_ext(rows, ext); row && member(*row, "width").is_null())
      fails.push_back(std::string("dims:") + ext);
  // The m4a row only decides whether the check applies; the verdict comes from the cover_art
  // sample, which may have another extension.
  if (format_row_for_ext(rows, "m4a") && not_true(member(formats, "cover_art"), "cover_ok"))
    fails.push_back("cover:m4a");

  // Must come before the moves below, which leave classify and fails without dependable content.
  formats["ok"] = is_true(classify, "ok") && fails.empty();
  formats["classify"] = std::move(classify);
  formats["fails"] = std::move(fails);
  formats["rows"] = std::move(rows);
  r.report["formats"] = std::move(formats);
}

}  // namespace selftest::detail
