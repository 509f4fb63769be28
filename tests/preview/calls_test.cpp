// The media tool calls over a stub tool: how each outcome of a run (exit
// codes, a signal, a flood of output, a hang) turns into a result, and the
// reading rules of the query replies.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "fixture.hpp"
#include "preview/tool.hpp"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// Every test works in its own temporary folder. tmp_ comes first because the initialisers of the
// members after it build their paths from it, and members are initialised in declaration order.
class PreviewCallsTest : public ::testing::Test {
 protected:
  // Replaces the tool the test binary carries, so a test can switch to another script between two
  // calls.
  void use(const std::string& body) { preview_test::carry_tool(preview_test::stub(body)); }
  std::string log() const { return fs::exists(log_) ? read_file(log_) : ""; }

  TempDir tmp_;
  testing_support::ScopedEnv env_{"CORVANE_DATA_DIR", (tmp_ / "data").string()};
  fs::path log_ = tmp_ / "calls.log";
  fs::path input_ = tmp_ / "in.bin";
  fs::path out_ = tmp_ / "cache/a.jpg";
};

TEST_F(PreviewCallsTest, RunHelperRendersIntoATemporaryAndRenames) {
  // Each start appends one line of arguments to the log, so the number of lines is the number of
  // starts. The cache folder is not made here, so the redirection to $3 only works if run_helper
  // has created it.
  use("echo \"$@\" >> " + log_.string() + "\necho rendered > \"$3\"");
  ASSERT_TRUE(preview::run_helper("image", input_, out_, 512));
  EXPECT_EQ(read_file(out_), "rendered\n");
  // The tool is given a temporary name beside the target, with the extension still last: a.jpg
  // becomes a.tmp.jpg.
  EXPECT_EQ(log(), "image " + input_.string() + " " + (tmp_ / "cache/a.tmp.jpg").string() + " 512\n");
  EXPECT_FALSE(fs::exists(tmp_ / "cache/a.tmp.jpg"));

  // An existing output is kept and the tool is not started.
  ASSERT_TRUE(preview::run_helper("video", tmp_ / "other", out_, 1400));
  const std::string calls = log();
  // One line in the log means one start. The second call differs in mode, input and size, and
  // still succeeds on the strength of the existing output alone.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 1);
}

TEST_F(PreviewCallsTest, RunHelperFailsUnlessTheToolExitsZeroWithItsFile) {
  struct Case {
    const char* name;
    std::string body;
  };
  // The second and third scripts do write their output, so only the way they end can make the call
  // fail.
  const Case cases[] = {
      {"exit 0 without a file", "exit 0"},
      {"file but exit 3", "echo x > \"$3\"; exit 3"},
      {"killed by a signal", "echo x > \"$3\"; kill -KILL $$"},
      {"not an executable image", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty body selects bytes that cannot be executed, since stub("") would be a valid script
    // that exits 0. The literal is split after \x7f because E is a hex digit and would extend the
    // escape.
    if (*c.body.c_str() == 0)
      preview_test::carry_tool("\x7f" "ELF garbage");
    else
      use(c.body);
    EXPECT_FALSE(preview::run_helper("pdf", input_, out_, 512));
    // Nothing may stay at the final path after a failure, because an existing output counts as
    // success on the next call.
    EXPECT_FALSE(fs::exists(out_));
    EXPECT_FALSE(fs::exists(tmp_ / "cache/a.tmp.jpg"));
  }
}

TEST_F(PreviewCallsTest, AToolThatFloodsBothStreamsDoesNotBlockTheCaller) {
  // 4 MiB on each stream, far beyond what a pipe holds.
  use("head -c 4194304 /dev/zero | tr '\\0' x\nhead -c 4194304 /dev/zero | tr '\\0' y >&2\n"
      "echo '{\"codec\":\"h264\"}'");
  auto meta = preview::helper_json("meta", input_);
  // The flood precedes the object, so the output is no JSON object.
  EXPECT_FALSE(meta);
  // Here only stderr is flooded, so stdout holds just the object. The parse succeeds only if the
  // two streams are kept apart.
  use("head -c 4194304 /dev/zero | tr '\\0' y >&2\necho '{\"codec\":\"h264\"}'");
  meta = preview::helper_json("meta", input_);
  ASSERT_TRUE(meta);
  EXPECT_EQ((*meta)["codec"], "h264");
}

TEST_F(PreviewCallsTest, AToolThatHangsIsStoppedAtTheBound) {
  // With exec the sleep takes the place of the shell, so the process to be stopped is the started
  // one and not a child of it.
  use("exec sleep 600");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(preview::run_helper("video", input_, out_, 512));
  auto waited = std::chrono::steady_clock::now() - start;
  // The window ends far below the 600 seconds of the sleep, so a return inside it comes from the
  // bound and not from the tool finishing. A passing run therefore takes about a minute of real
  // time.
  EXPECT_GE(waited, std::chrono::seconds(59));
  EXPECT_LT(waited, std::chrono::seconds(120));
}

TEST_F(PreviewCallsTest, HelperJsonTakesOneNonEmptyObject) {
  struct Case {
    const char* body;
    std::optional<const char*> want;  // compact JSON of the result
  };
  // White space around the object is accepted, but text after it is not. The exit code does not
  // matter once an object was printed, unlike in run_helper.
  const Case cases[] = {
      {"echo '{\"a\":1}'; exit 1", "{\"a\":1}"},  // printed before a failing exit: still used
      {"printf '  {\"b\":\"x\"}\\n\\n'", "{\"b\":\"x\"}"},
      {"echo '{}'", std::nullopt},
      {"echo '[1]'", std::nullopt},
      {"echo '\"text\"'", std::nullopt},
      {"exit 0", std::nullopt},
      {"exit 2", std::nullopt},
      {"echo '{\"a\":1} x'", std::nullopt},
      {"echo '{\"a\":'", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    use(c.body);
    auto got = preview::helper_json("fontinfo", input_);
    if (c.want) {
      ASSERT_TRUE(got);
      EXPECT_EQ(util::dump_compact(*got), *c.want);
    } else {
      EXPECT_FALSE(got);
    }
  }
}

TEST_F(PreviewCallsTest, HelperJsonReplacesInvalidUtf8) {
  // The shell's printf turns the octal escape \377 into the single byte 0xFF, which is never valid
  // in UTF-8.
  use("printf '{\"name\":\"a\\377b\"}'");
  auto got = preview::helper_json("meta", input_);
  ASSERT_TRUE(got);
  // The three bytes are U+FFFD, the replacement character. The literal is split because b is a hex
  // digit and would be read as part of the last escape.
  EXPECT_EQ((*got)["name"], "a\xEF\xBF\xBD" "b");
}

TEST_F(PreviewCallsTest, DurationIsWholeMillisecondsOfAPositiveNumber) {
  struct Case {
    const char* out;
    int code;
    std::optional<int64_t> want;
  };
  // Seconds are rounded to the nearest millisecond: 0.0025 is 2.5 ms and gives 3, while 0.0004
  // gives 0, which is still a value because the seconds are positive. 1e300 is capped at
  // INT64_MAX. A failing exit discards even a good number, as with 3.000 and code 6.
  const Case cases[] = {
      {"0.25\\n", 0, 250},     {"90.500\\n", 0, 90500},  {"0.0025", 0, 3},   {"0.0004", 0, 0},
      {" 1.5 \\n", 0, 1500}, {"1e300", 0, INT64_MAX}, {"0", 0, {}},       {"-1", 0, {}},
      {"inf", 0, {}},          {"nan", 0, {}},           {"abc", 0, {}},     {"", 0, {}},
      {"3.000\\n", 6, {}},     {"1.5x", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    // The text is used as a printf format, so the \n in a case becomes a line end. A wrong mode
    // exits 9 and fails the cases that expect a value.
    use("[ \"$1\" = duration ] || exit 9\nprintf '" + std::string(c.out) + "'\nexit " + std::to_string(c.code));
    EXPECT_EQ(preview::probe_video_duration(input_), c.want);
  }
}

TEST_F(PreviewCallsTest, ColourProbeLeavesNoFileBehind) {
  const fs::path jpeg = tmp_ / "red.jpg";
  preview_test::write_image(jpeg, 64, 64);
  const fs::path probe_dir = tmp_ / "data/tmp";
  struct Case {
    std::string body;
    bool some;
  };
  // The first script also checks that the probe asks for mode image at size 256. The second
  // delivers a good JPEG but exits 4, and the third exits 0 with a file that cannot be decoded.
  const Case cases[] = {
      {"[ \"$1 $4\" = \"image 256\" ] || exit 9\ncp " + jpeg.string() + " \"$3\"", true},
      {"cp " + jpeg.string() + " \"$3\"; exit 4", false},
      {"echo not-a-jpeg > \"$3\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    use(c.body);
    auto colour = preview::color_via_helper(input_);
    EXPECT_EQ(colour.has_value(), c.some);
    if (colour) {
      EXPECT_EQ(colour->first.size(), 7u);
    }
    // This iterator throws when the folder does not exist, so the loop also needs the probe to
    // have created data/tmp.
    for (const auto& e : fs::directory_iterator(probe_dir))
      ADD_FAILURE() << "left behind: " << e.path();
  }
}

TEST_F(PreviewCallsTest, NoToolMeansNothingFromEveryCall) {
  // An empty image leaves nothing to install, so each call has to report no result by itself.
  preview_test::carry_tool("");
  EXPECT_FALSE(preview::run_helper("image", input_, out_, 512));
  EXPECT_FALSE(preview::helper_json("meta", input_));
  EXPECT_FALSE(preview::probe_video_duration(input_));
  EXPECT_FALSE(preview::color_via_helper(input_));
  EXPECT_FALSE(preview::dims_via_helper(input_));
}

}  // namespace
