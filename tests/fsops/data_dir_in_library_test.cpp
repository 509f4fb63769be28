// A library that holds the application's data directory (a home folder, a
// portable root): the data directory is no library content. The scan and the
// folder tree leave it out, nothing is created, imported or moved into it,
// it is neither renamed, moved nor deleted (nor a folder above it), and the
// cleanup never takes a copy from it.
#include <gtest/gtest.h>

#include "cleanup/plan.hpp"
#include "folders/folders.hpp"
#include "fsops/fsops.hpp"
#include "library_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

template <class T>
Status to_status(const Result<T>& r) {
  if (!r) return fail(r.error());
  return {};
}

class DataDirInLibrary : public fixture::Library {
 protected:
  // Moves the data directory to rel below the library root, with the index
  // in it (visible, so only the exclusion keeps it out).
  void place_data_dir(const std::string& rel) {
    data_dir = root / rel;
    data_env_.reset();
    data_env_ = std::make_unique<testing_support::ScopedEnv>("CORVANE_DATA_DIR", data_dir.string());
    auto c = db::open();
    ASSERT_TRUE(c) << c.error();
    conn = std::move(*c);
    lib = add_library(root);
    write_file(data_dir / "thumbnails" / "t.jpg", "thumb");
    write_file(data_dir / "a.txt", "same bytes");
    write_file(root / "a.txt", "same bytes");
    write_file(root / "sub" / "b.txt", "b");
  }
  std::vector<std::string> folder_tree() {
    std::vector<std::string> out;
    auto listed = folders::list_folders(conn, lib);
    EXPECT_TRUE(listed) << listed.error();
    if (listed)
      for (const auto& f : *listed) out.push_back(f.rel_path);
    return out;
  }
  // The data directory's own entries are all still there.
  void expect_data_dir_untouched() {
    EXPECT_EQ(read_file(data_dir / "thumbnails" / "t.jpg"), "thumb");
    EXPECT_TRUE(fs::exists(data_dir / "corvane.sqlite"));
  }

  fs::path data_dir;
};

TEST_F(DataDirInLibrary, TheScanTheTreeAndTheCleanupLeaveItOut) {
  for (const std::string place : {"AppData", "outer/AppData"}) {
    SCOPED_TRACE(place);
    place_data_dir(place);
    auto scanned = fsops::rescan(conn, lib);
    ASSERT_TRUE(scanned) << scanned.error();
    EXPECT_EQ(rel_paths(), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    const std::vector<std::string> want_tree =
        place == "AppData" ? std::vector<std::string>{"sub"} : std::vector<std::string>{"outer", "sub"};
    EXPECT_EQ(folder_tree(), want_tree);

    // A row in the data directory (indexed before it moved there) is never
    // offered by the cleanup, so a copy outside it has no duplicate left.
    add_asset(place + "/a.txt", false, false);
    exec("UPDATE asset SET size = 10");
    auto plan = cleanup::plan(conn, lib, "keep_oldest", std::nullopt);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ((*plan)["groups"].size(), 0u) << plan->dump();
    expect_data_dir_untouched();
    fs::remove_all(root);
    fs::create_directories(root);
  }
}

TEST_F(DataDirInLibrary, NothingGoesIntoItAndNothingTakesItAway) {
  place_data_dir("outer/AppData");
  ASSERT_TRUE(fsops::rescan(conn, lib));
  const std::string a = models::asset_id(lib, "a.txt");
  write_file(tmp() / "outside" / "new.txt", "new");
  const std::string in_data = "路径指向素材库之外：outer/AppData";
  const std::string holds = "文件夹中有应用数据目录，不能移动、重命名或删除：outer";
  fs::create_directory_symlink(data_dir, root / "link");
  struct Case {
    const char* what;
    std::function<Status()> run;
    std::string error;
  } cases[] = {
      {"create a folder in it", [&] { return to_status(folders::create_folder(conn, lib, "outer/AppData", "x")); },
       in_data},
      {"create a folder through a link to it",
       [&] { return to_status(folders::create_folder(conn, lib, "link", "x")); }, "路径指向素材库之外：link"},
      {"create a file in it",
       [&] { return to_status(fsops::create_file(conn, lib, "outer/AppData/thumbnails", "n.txt")); },
       "路径指向素材库之外：outer/AppData/thumbnails"},
      {"rename it", [&] { return to_status(folders::rename_folder(conn, lib, "outer/AppData", "X")); }, in_data},
      {"move it", [&] { return to_status(fsops::move_folder(conn, lib, "outer/AppData", "sub")); }, in_data},
      {"move a folder into it", [&] { return to_status(fsops::move_folder(conn, lib, "sub", "outer/AppData")); },
       in_data},
      {"delete it", [&] { return to_status(fsops::delete_folder(conn, lib, "outer/AppData")); }, in_data},
      {"delete a folder in it",
       [&] { return to_status(fsops::delete_folder(conn, lib, "outer/AppData/thumbnails")); },
       "路径指向素材库之外：outer/AppData/thumbnails"},
      {"rename a folder above it", [&] { return to_status(folders::rename_folder(conn, lib, "outer", "X")); },
       holds},
      {"move a folder above it", [&] { return to_status(fsops::move_folder(conn, lib, "outer", "sub")); }, holds},
      {"delete a folder above it", [&] { return to_status(fsops::delete_folder(conn, lib, "outer")); }, holds},
      {"move assets into it",
       [&] { return to_status(fsops::move_assets(conn, lib, {a}, "outer/AppData", "both")); }, in_data},
      {"import into it", [&] {
         return to_status(fsops::import_paths(conn, lib, {(tmp() / "outside" / "new.txt").string()},
                                              "outer/AppData/thumbnails", "copy", "both"));
       },
       "路径指向素材库之外：outer/AppData/thumbnails"},
  };
  for (const auto& c : cases) {
    auto r = c.run();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  expect_data_dir_untouched();
  EXPECT_EQ(tree(data_dir / "thumbnails"), std::vector<std::string>{"t.jpg"});
  EXPECT_TRUE(fs::exists(root / "a.txt"));
  EXPECT_TRUE(fs::exists(root / "sub" / "b.txt"));

  // Beside it, the folder above it works as any other.
  auto made = folders::create_folder(conn, lib, "outer", "fresh");
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::is_directory(root / "outer" / "fresh"));
}

}  // namespace
