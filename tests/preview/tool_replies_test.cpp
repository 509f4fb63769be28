// What the media tool prints, read as the scan and the duration probe read it.
#include <gtest/gtest.h>

#include <limits>

#include "preview/tool.hpp"
#include "preview/tool_replies.hpp"
#include "support/support.hpp"

namespace {

// The table fixes the reading of a size reply: leading blanks and a single plus sign are accepted,
// and text after the second number is ignored, so "7\n9 extra" gives 7 by 9. The upper bound is
// inclusive: 4294967295 passes, 4294967296 does not.
TEST(ToolReplies, DimsNeedTwoNonZeroUnsigned32BitNumbers) {
  using D = std::optional<std::pair<int64_t, int64_t>>;
  struct Case {
    const char* out;
    D want;
  } cases[] = {
      {"640 480", D{{640, 480}}},           {"+640\t480\n", D{{640, 480}}},
      {"  7\n9 extra", D{{7, 9}}},          {"4294967295 1", D{{4294967295LL, 1}}},
      {"0 480", std::nullopt},              {"640", std::nullopt},
      {"-1 2", std::nullopt},               {"4294967296 1", std::nullopt},
      {"++1 2", std::nullopt},              {"1.5 2", std::nullopt},
      {"", std::nullopt},                   {"0x10 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(preview::parse_dims_reply(c.out), c.want) << '"' << c.out << '"';
}

// The sign is judged before rounding, so 0.0004 is a valid duration of 0 ms while "0" is refused.
// 0.0025 is 2.5 ms and rounds up to 3. 1e300 is clamped to the largest int64, but 1e400 exceeds a
// double and is refused. Unlike the size reply, trailing text such as the "s" in "1.5s" spoils it.
TEST(ToolReplies, DurationIsPositiveFiniteSecondsRoundedToMilliseconds) {
  using D = std::optional<int64_t>;
  struct Case {
    const char* out;
    D want;
  } cases[] = {
      {"0.25\n", 250},  {"0.0025", 3},      {"0.0004", 0},         {"1e3", 1000000},
      {" 90.500 \n", 90500}, {"+2", 2000}, {"1e300", std::numeric_limits<int64_t>::max()},
      {"0", std::nullopt}, {"-1", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"abc", std::nullopt}, {"", std::nullopt}, {"1e400", std::nullopt}, {"+-1", std::nullopt},
      {"1.5s", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(preview::parse_duration_reply(c.out), c.want) << '"' << c.out << '"';
}

TEST(ToolCalls, UnreadableInputsGiveNothingAndLeaveNoProbeFile) {
  // Holds whether or not this build carries the media tool.
  testing_support::TempDir tmp;
  // Redirects the data directory into tmp, so the loop below sees only what these calls left.
  testing_support::ScopedEnv data("CORVANE_DATA_DIR", (tmp / "data").string());
  testing_support::write_file(tmp / "x.heic", "not really");
  testing_support::write_file(tmp / "x.mp4", "not really");
  EXPECT_EQ(preview::dims_via_helper(tmp / "x.heic"), std::nullopt);
  EXPECT_EQ(preview::probe_video_duration(tmp / "x.mp4"), std::nullopt);
  EXPECT_EQ(preview::color_via_helper(tmp / "x.heic"), std::nullopt);
  // With an error code a directory that was never created yields an empty loop instead of an
  // exception.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(tmp / "data" / "tmp", ec))
    ADD_FAILURE() << "left behind: " << e.path();
}

}  // namespace
