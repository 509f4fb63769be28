// Hostile paths and names against every command that takes one: each is
// refused, and neither the library, the index nor the world outside changes.
#include <gtest/gtest.h>

#include "library_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::write_file;

// Builds one long list of commands from bad paths and bad names and runs them through the
// dispatcher, as a caller of the application would. Snapshots of the library, the folder outside
// it, the trash and the index rows are taken just before the loop and compared after it. Since the
// calls share one library, a single command that got through would show up in those comparisons.
// Two batch commands follow that succeed as calls but must skip their only item.
class HostileInput : public fixture::Library {
 protected:
  // Id of a valid asset, used so that the path or name is what is wrong with a call and not the
  // asset.
  std::string asset;
};

TEST_F(HostileInput, EveryPathTakingCommandRefuses) {
  asset = add_asset("a/x.jpg");
  fs::path outside = tmp() / "outside";
  write_file(outside / "inner" / "f.txt", "precious");
  // A link inside the library that leads out of it. The path out/inner has no dots and no leading
  // slash, so checking the text alone would let it pass.
  fs::create_directory_symlink(outside, root / "out");
  write_file(tmp() / "drop.txt", "drop");
  // Has to exist before the snapshot, so that restore calls aimed below it meet a real trash
  // folder.
  fs::create_directories(tmp() / "trash" / "folders");

  // The length is given because construction from a plain literal would stop at the zero byte and
  // leave just "a".
  const std::string nul("a\0b", 3);
  // The 256 characters are one more than the 255 bytes that common Linux file systems allow for
  // one name.
  const std::vector<std::string> paths = {"..", "../x", "/etc", "a/../../b", "./a", nul, "a\tb/..",
                                          std::string(256, 'x'), "out", "out/inner", "a/../out/inner"};
  const std::vector<std::string> names = {"..", "../x", "a/b", "/etc", nul, "a\tb", "a\nb", std::string(256, 'n'),
                                          "a:b", "a?b", ""};

  struct Call {
    std::string command;
    util::Json args;
  };
  std::vector<Call> calls;
  for (const auto& p : paths) {
    calls.push_back({"create_folder", {{"libraryId", lib}, {"parentRel", p}, {"name", "ok"}}});
    calls.push_back({"rename_folder", {{"libraryId", lib}, {"relPath", p}, {"newName", "ok"}}});
    // The path is tried as the source here and as the destination in the next call, as each end
    // needs its own check.
    calls.push_back({"move_folder", {{"libraryId", lib}, {"relPath", p}, {"newParent", ""}}});
    calls.push_back({"move_folder", {{"libraryId", lib}, {"relPath", "a"}, {"newParent", p}}});
    calls.push_back({"delete_folder", {{"libraryId", lib}, {"relPath", p}}});
    calls.push_back({"create_file", {{"libraryId", lib}, {"parentRel", p}, {"name", "n.txt"}}});
    calls.push_back({"move_assets", {{"libraryId", lib}, {"assetIds", {asset}}, {"targetRel", p}}});
    calls.push_back({"import_paths",
                     {{"libraryId", lib}, {"srcPaths", {(tmp() / "drop.txt").string()}}, {"targetRel", p}}});
    calls.push_back({"restore_folder", {{"libraryId", lib}, {"trashPath", p}}});
    // Here the text does start with the trash folder, so comparing beginnings is not enough: with
    // ".." it ends at the trash itself.
    calls.push_back({"restore_folder", {{"libraryId", lib}, {"trashPath", (tmp() / "trash" / "folders").string() + "/" + p}}});
  }
  for (const auto& n : names) {
    calls.push_back({"create_folder", {{"libraryId", lib}, {"parentRel", ""}, {"name", n}}});
    calls.push_back({"rename_folder", {{"libraryId", lib}, {"relPath", "a"}, {"newName", n}}});
    // The extension is added so that a missing one is not what causes the refusal. The empty name
    // becomes ".txt", a hidden file.
    calls.push_back({"create_file", {{"libraryId", lib}, {"parentRel", ""}, {"name", n + ".txt"}}});
    calls.push_back({"rename_asset", {{"libraryId", lib}, {"assetId", asset}, {"newName", n + ".jpg"}}});
  }

  // A stale row whose path runs through the link out of the library.
  std::string through_link = add_asset("out/inner/f.txt", false, false);
  calls.push_back({"rename_asset", {{"libraryId", lib}, {"assetId", through_link}, {"newName", "g.txt"}}});

  // Taken after the stale row was added, so the row is part of the expected state. The walk of the
  // library does not descend into the link, so the outside folder needs a snapshot of its own.
  const auto library_before = tree(root), outside_before = tree(outside), trash_before = tree(tmp() / "trash");
  const auto rows_before = rel_paths();
  for (const auto& c : calls) {
    auto r = call(c.command, c.args);
    // A soft check, so the loop goes on and names each command that was wrongly accepted.
    EXPECT_FALSE(r) << c.command << " " << util::dump_compact(c.args) << " -> " << (r ? r->dump() : "");
    if (!r) {
      EXPECT_FALSE(r.error().empty());
    }
  }
  // Batch commands report such an item as skipped and leave it alone.
  auto moved = call("move_assets", {{"libraryId", lib}, {"assetIds", {through_link}}, {"targetRel", "a"}});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ((*moved)["skipped"][0]["reason"], "路径指向素材库之外：out/inner/f.txt");
  auto trashed = call("trash_assets", {{"assetIds", {through_link}}});
  ASSERT_TRUE(trashed) << trashed.error();
  EXPECT_EQ((*trashed)["skipped"][0]["reason"], "路径指向素材库之外：out/inner/f.txt");
  EXPECT_EQ(tree(root), library_before);
  EXPECT_EQ(tree(outside), outside_before);
  EXPECT_EQ(tree(tmp() / "trash"), trash_before);
  EXPECT_EQ(rel_paths(), rows_before);
  // Nothing may be logged, not even for the two batch calls that returned successfully with their
  // item skipped.
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log"), 0);
}

}  // namespace
