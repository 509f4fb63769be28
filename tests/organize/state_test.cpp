// Identifiers and the database lock as the bodies of this area use them.
#include <regex>
#include <set>

#include "commands/canvas.hpp"
#include "commands/smart_folders.hpp"
#include "commands/tagging.hpp"
#include "fixture.hpp"
#include "util/uuid.hpp"

namespace organize_test {
namespace {

TEST(OrganizeUuid, VersionFourCanonicalTextAndNoRepeats) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto id = util::uuid_v4();
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(std::regex_match(*id, form)) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

using OrganizeLock = Organize;

// The bodies that take the lock themselves answer the poisoned-lock text
// after an earlier command failed while holding it.
TEST_F(OrganizeLock, SelfLockingBodiesReportAPoisonedLock) {
  try {
    auto held = state_->lock();
    ASSERT_TRUE(held);
    throw std::runtime_error("failure inside a command");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(state_->poisoned());
  const std::string poisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(commands::set_asset_tags(*state_, {"a"}, "t", true).error(), poisoned);
  EXPECT_EQ(commands::save_smart_folder(*state_, std::nullopt, "n", "{}", std::nullopt).error(), poisoned);
  EXPECT_EQ(commands::set_canvas_collapsed(*state_, 1, "root", true).error(), poisoned);
  for (const char* name : {"create_tag", "list_smart_folders", "get_canvas_state", "set_favorite"}) {
    SCOPED_TRACE(name);
    const util::Json args = {{"name", "x"}, {"libraryId", 1}, {"assetIds", util::Json::array()}, {"favorite", true}};
    EXPECT_EQ(err(name, args), poisoned);
  }
}

}  // namespace
}  // namespace organize_test
