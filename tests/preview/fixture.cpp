/*
 * Makes real image files, reads back JPEG sizes and prepares the database behind the preview
 * tests. SetUp opens the database in the test's data directory, inserts library 1 and only then
 * builds the state and the command Env from it. The row helper and the command helper both rely on
 * that set-up and on ids derived from library 1 and a relative path.
 */
#include "fixture.hpp"

#include <vips/vips8>

#include "color/decoder.hpp"
#include "db/db.hpp"
#include "models/classify.hpp"

namespace preview_test {

void write_image(const fs::path& path, int w, int h, const std::string& format) {
  // The static makes libvips start once per process; later calls reuse the result.
  static const bool ready = vips_init("preview-test") == 0;
  ASSERT_TRUE(ready);
  fs::create_directories(path.parent_path());
  // A diagonal gradient in three bands.
  vips::VImage x = vips::VImage::xyz(w, h);
  vips::VImage g = (x[0] + x[1]) * (255.0 / (w + h));
  vips::VImage rgb = g.bandjoin(255 - g).bandjoin(g * 0.5).cast(VIPS_FORMAT_UCHAR);
  // Without a format the path must have an extension, as substr(1) throws on an empty string.
  std::string ext = format.empty() ? path.extension().string().substr(1) : format;
  // libvips picks the format from the file name, so the picture is written under a name with the
  // real format and then renamed. That is how a PNG can end up being called x.jpg.
  std::string tmp = path.string() + ".fixture." + ext;
  rgb.write_to_file(tmp.c_str());
  fs::rename(tmp, path);
}

std::optional<std::pair<int, int>> jpeg_size(const fs::path& path) {
  // Checks the JPEG signature first, so a decodable picture of another format gives nothing.
  std::string head = testing_support::read_file(path).substr(0, 3);
  if (head != "\xFF\xD8\xFF") return std::nullopt;
  auto d = color::decoder_dims(path);
  if (!d) return std::nullopt;
  return std::pair<int, int>(static_cast<int>(d->first), static_cast<int>(d->second));
}

void PreviewTest::SetUp() {
  fs::create_directories(root_);
  auto c = db::open();
  ASSERT_TRUE(c) << c.error();
  auto st = c->prepare("INSERT INTO library(id, path, name, added_at) VALUES(1, ?1, 'lib', 1)");
  ASSERT_TRUE(st);
  st->bind(1, root_.string());
  ASSERT_TRUE(st->run());
  state_.emplace(std::move(*c));
  env_.emplace(commands::Env{*state_, sink_, {}});
}

std::string PreviewTest::add_asset(const std::string& rel_path, const std::string& kind) {
  const std::string id = models::asset_id(1, rel_path);
  const fs::path rel(rel_path);
  std::string ext = rel.extension().string();
  // Stored without the dot: "a.png" gives "png".
  if (!ext.empty()) ext.erase(0, 1);
  auto lock = state_->lock();
  EXPECT_TRUE(lock);
  auto st = (*lock)->conn().prepare(
      "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, created_at) "
      "VALUES(?1, 1, ?2, ?3, ?4, ?5, 0, 0, 0, 0)");
  EXPECT_TRUE(st);
  st->bind(1, id);
  st->bind(2, rel_path);
  st->bind(3, rel.filename().string());
  st->bind(4, ext);
  st->bind(5, kind);
  EXPECT_TRUE(st->run());
  return id;
}

Result<std::string> PreviewTest::call(const std::string& name, const std::string& id) {
  return commands::dispatch(*env_, name, util::dump_compact(util::Json{{"assetId", id}}));
}

}  // namespace preview_test
