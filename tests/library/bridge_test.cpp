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
  EXPECT_EQ(scanned["value"]["total"], 2);
  EXPECT_EQ(scanned["value"]["added"], 2);
  EXPECT_EQ(scanned["value"]["by_kind"], (util::Json{{"doc", 2}}));

  auto listed = bridge.invoke("list_libraries", util::Json::object());
  ASSERT_EQ(listed["ok"], true);
  EXPECT_EQ(listed["value"][0]["asset_count"], 2);

  auto missing = bridge.invoke("scan_library", {{"libraryId", id + 1}});
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"], "library not found: Query returned no rows");
}

}  // namespace
