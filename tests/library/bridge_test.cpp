// add_library and scan_library as the page's test transport reaches them:
// through the corvane-bridge executable over HTTP. Skipped when the build
// has no bridge.
#include <gtest/gtest.h>

#include "support/bridge_process.hpp"
#include "support/support.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

using Bridge = testing_support::BridgeProcess;

// Starts the real bridge executable on temporary folders and sends it commands, each reply
// carrying ok with either a value or an error. The environment must be set before the process
// starts, because the child takes it over at launch, and ready() must succeed before the first
// command. A library is added first, and the id in that reply is what the scan and folder commands
// take. The second test repeats this for libraries that contain the application's own data.
TEST(Bridge, AddAndScanALibrary) {
  const fs::path exe = fs::path(CORVANE_BINARY_DIR) / "corvane-bridge";
  if (!fs::exists(exe)) GTEST_SKIP() << "no bridge in this build";
  TempDir tmp;
  ScopedEnv data("CORVANE_DATA_DIR", (tmp / "data").string());
  write_file(tmp / "lib/a.txt", "a");
  write_file(tmp / "lib/sub/b.md", "b");
  write_file(tmp / "lib/.hidden", "h");
  Bridge bridge(exe);
  ASSERT_TRUE(bridge.ready());

  auto added = bridge.invoke("add_library", {{"path", (tmp / "lib").string()}});
  ASSERT_EQ(added["ok"], true) << added.dump();
  EXPECT_EQ(added["value"]["name"], "lib");
  EXPECT_EQ(added["value"]["active"], true);
  const int64_t id = added["value"]["id"].get<int64_t>();

  auto scanned = bridge.invoke("scan_library", {{"libraryId", id}});
  ASSERT_EQ(scanned["ok"], true) << scanned.dump();
  // Three files were written; .hidden is not counted. The .txt and the .md file both fall under
  // "doc".
  EXPECT_EQ(scanned["value"]["total"], 2);
  EXPECT_EQ(scanned["value"]["added"], 2);
  EXPECT_EQ(scanned["value"]["by_kind"], (util::Json{{"doc", 2}}));

  auto listed = bridge.invoke("list_libraries", util::Json::object());
  ASSERT_EQ(listed["ok"], true);
  EXPECT_EQ(listed["value"][0]["asset_count"], 2);

  // Only one library was added, so the next id belongs to none.
  auto missing = bridge.invoke("scan_library", {{"libraryId", id + 1}});
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"], "library not found: Query returned no rows");
}

// The home folder (with no data directory set, so the per-user one lies in
// it, hidden or not) and a portable root (the executable in a folder marked
// portable) are ordinary libraries; their scan and folder tree leave the
// data directory out.
TEST(Bridge, LibrariesThatHoldTheDataDirectory) {
  const fs::path built = fs::path(CORVANE_BINARY_DIR) / "corvane-bridge";
  if (!fs::exists(built)) GTEST_SKIP() << "no bridge in this build";
  TempDir tmp;
  const fs::path home = tmp / "home", kit = tmp / "kit";
  // This folder beside the executable marks kit as portable, so it must exist before the bridge
  // starts from there.
  fs::create_directories(kit / "Corvane-data");
  fs::copy_file(built, kit / "corvane-bridge");
  fs::permissions(kit / "corvane-bridge", fs::perms::owner_all);
  const struct {
    const char* name;
    fs::path exe, library;
    std::optional<std::string> data_home;
    // The portable root also holds the copied executable, which counts as one more file: 2 + 1 =
    // 3.
    int64_t other_files;  // what the library holds besides the two written below
    // A visible data home such as "Data" is still listed as a folder; only the data directory
    // inside it is left out.
    std::vector<std::string> folders;
  } cases[] = {
      {"home folder", built, home, std::nullopt, 0, {"sub"}},
      {"home folder, visible data home", built, home, (home / "Data").string(), 0, {"Data", "sub"}},
      {"portable root", kit / "corvane-bridge", kit, std::nullopt, 1, {"sub"}},
  };
  // These would override the location under test, so they are cleared for every case.
  ScopedEnv no_data("CORVANE_DATA_DIR", std::nullopt);
  ScopedEnv no_portable("CORVANE_PORTABLE", std::nullopt);
  ScopedEnv home_env("HOME", home.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both home cases use the same folder, so the second also runs with the hidden data directory
    // the first one left behind; its total must still be 2.
    ScopedEnv data_home("XDG_DATA_HOME", c.data_home);
    write_file(c.library / "a.txt", "a");
    write_file(c.library / "sub/b.md", "b");
    Bridge bridge(c.exe);
    ASSERT_TRUE(bridge.ready());
    auto info = bridge.invoke("app_info", util::Json::object());
    // The running process is asked where its data lies, so the test does not repeat the rules for
    // choosing the place.
    const fs::path data = info["value"]["data_dir"].get<std::string>();
    // Proves the data directory is really in use before the checks rely on its being left out.
    ASSERT_TRUE(fs::exists(data / "corvane.sqlite")) << data;
    // Planted before the scan: a .txt file would be counted if the data directory were scanned,
    // giving 3 instead of 2 in the home cases.
    write_file(data / "thumbnails/t.txt", "not library content");

    auto added = bridge.invoke("add_library", {{"path", c.library.string()}});
    ASSERT_EQ(added["ok"], true) << added.dump();
    auto scanned = bridge.invoke("scan_library", {{"libraryId", added["value"]["id"]}});
    ASSERT_EQ(scanned["ok"], true) << scanned.dump();
    EXPECT_EQ(scanned["value"]["total"], 2 + c.other_files) << scanned.dump();
    auto tree = bridge.invoke("list_folders", {{"libraryId", added["value"]["id"]}});
    ASSERT_EQ(tree["ok"], true) << tree.dump();
    std::vector<std::string> folders;
    for (const auto& f : tree["value"]) folders.push_back(f["rel_path"].get<std::string>());
    // The vectors are compared in order, so "Data" must come before "sub".
    EXPECT_EQ(folders, c.folders);
  }
}

}  // namespace
