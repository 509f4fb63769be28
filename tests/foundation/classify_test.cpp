/*
 * Checks how a file name becomes an extension, how that extension becomes a kind, and how a
 * library id and path become an asset id. The kind look-up expects the lower-case form that ext_of
 * returns, so the two are tested as a chain and then the table on its own. Asset ids are held to a
 * fixed value as well as to general properties, because stored rows, tags and canvas keys refer to
 * them.
 */
#include <gtest/gtest.h>

#include <set>

#include "models/classify.hpp"

namespace {

// A leading dot alone starts no extension, so ".profile" has none, while "..x" gives "x". Dots in
// folder names do not count, and lower-casing goes beyond ASCII: "ÆBC" becomes "æbc".
TEST(Classify, ExtensionAndKindOfNames) {
  struct Case {
    const char* name;
    const char* ext;
    const char* kind;
  };
  const Case cases[] = {
      {"IMG_0001.JPG", "jpg", "image"},  {"Clip.MOV", "mov", "video"},       {"Makefile", "", "other"},
      {".profile", "", "other"},         {"notes.", "", "other"},            {"backup.tar.gz", "gz", "archive"},
      {"font.woff2", "woff2", "font"},   {"main.c", "c", "code"},            {"util.h", "h", "code"},
      {"logo.ai", "ai", "psd"},          {"stream.ts", "ts", "code"},        {"scan.raw", "raw", "raw"},
      {"x.jfif", "jfif", "other"},       {"x.tga", "tga", "other"},          {"x.m2ts", "m2ts", "other"},
      {"ФОТО.JPG", "jpg", "image"},      {"x.ÆBC", "æbc", "other"},          {"..x", "x", "other"},
      {"dir/sub.d/file", "", "other"},   {"a/b/Report.PDF", "pdf", "pdf"},   {"deck.KEY", "key", "doc"},
  };
  for (const auto& c : cases) {
    std::string ext = models::ext_of(c.name);
    EXPECT_EQ(ext, c.ext) << c.name;
    EXPECT_STREQ(models::classify(ext), c.kind) << c.name;
  }
}

TEST(Classify, InvalidBytesInExtensionBecomeReplacementCharacter) {
  // The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, whose encoding is EF BF BD, so
  // the extension stays valid text.
  EXPECT_EQ(models::ext_of("x.a\xff"), "a\xEF\xBF\xBD");
}

TEST(Classify, FullTableHasEveryExtensionOnce) {
  const std::pair<const char*, std::vector<const char*>> table[] = {
      {"image", {"jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif", "avif", "svg", "ico"}},
      {"raw", {"arw", "cr2", "cr3", "dng", "nef", "orf", "raf", "raw", "rw2"}},
      {"video", {"mp4", "mov", "mkv", "avi", "webm", "m4v", "wmv", "flv"}},
      {"audio", {"mp3", "wav", "aac", "flac", "m4a", "ogg", "aiff", "opus"}},
      {"pdf", {"pdf"}},
      {"doc", {"md", "markdown", "txt", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "csv", "tsv", "json", "xml",
               "yaml", "yml", "toml", "html", "htm", "log", "rtf", "odt", "ods", "odp", "key", "numbers", "pages"}},
      {"code", {"c", "h", "cc", "cpp", "hpp", "cs", "js", "jsx", "mjs", "cjs", "ts", "tsx", "py", "rs", "go", "rb",
                "kt", "kts", "java", "php", "lua", "dart", "sh", "bash", "zsh", "sql", "css", "scss", "less", "vue",
                "swift", "conf", "ini", "env", "srt", "vtt"}},
      {"archive", {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst"}},
      {"font", {"ttf", "otf", "ttc", "woff", "woff2"}},
      {"psd", {"psd", "psb", "ai", "sketch", "fig"}},
  };
  std::set<std::string> seen;
  for (const auto& [kind, exts] : table) {
    for (const char* e : exts) {
      // insert reports false for a value already in the set, so an extension listed under two
      // kinds fails here.
      EXPECT_TRUE(seen.insert(e).second) << e;
      EXPECT_STREQ(models::classify(e), kind) << e;
    }
  }
  EXPECT_EQ(seen.size(), 120u);
  EXPECT_STREQ(models::classify(""), "other");
  EXPECT_STREQ(models::classify("JPG"), "other");  // the table is matched exactly
}

TEST(AssetId, GoldenAndProperties) {
  // A fixed value: if the way ids are computed changes, ids already stored no longer match their
  // paths.
  EXPECT_EQ(models::asset_id(3, "photos/cat.jpg"), "edef25541f6bdc5e1c128e81");
  EXPECT_EQ(models::asset_id(3, "photos/cat.jpg"), models::asset_id(3, "photos/cat.jpg"));
  EXPECT_NE(models::asset_id(3, "Photos/cat.jpg"), models::asset_id(3, "photos/cat.jpg"));
  EXPECT_NE(models::asset_id(4, "photos/cat.jpg"), models::asset_id(3, "photos/cat.jpg"));
  // NFC and NFD spellings are different paths.
  EXPECT_NE(models::asset_id(1, "caf\xC3\xA9"), models::asset_id(1, "cafe\xCC\x81"));
  // Negative and extreme library ids and an empty path still give 24 lower-case hex digits.
  for (auto id : {models::asset_id(-1, "a"), models::asset_id(0, ""), models::asset_id(INT64_MAX, "x/y")}) {
    ASSERT_EQ(id.size(), 24u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
  }
}

}  // namespace
