// The command line: the usage line, the order of the mode tests, maxDim
// parsing, extra arguments, and each mode's code for unusable paths.
#include <sys/stat.h>

#include <filesystem>

#include "fixtures.hpp"

namespace thumb_test {
namespace {

// Compared whole with the tool's output, so a changed word, space or final newline on either side
// fails the usage cases.
const std::string kUsage =
    "usage: corvane-thumb <video|pdf|image|audio|font> <in> <out.jpg> [maxDim] | "
    "duration|dims|meta|fontinfo <in>\n";

class CommandLine : public MediaTest {};

TEST_F(CommandLine, PrintsTheUsageLineOnlyForTooFewArgumentsOrTwoWithoutAQueryMode) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The exit code is 2 throughout; what differs is the output. Two arguments whose first is no
  // query mode print the usage line, while an unknown mode with three or more arguments prints
  // nothing.
  const Case cases[] = {
      {{}, kUsage},
      {{"video"}, kUsage},
      {{"video", "in.mp4"}, kUsage},
      {{"Dims", "in.png"}, kUsage},  // mode names are case-sensitive
      {{"foo", "in", "out.jpg"}, ""},
      {{"Video", "in.mp4", "out.jpg", "256"}, ""},
  };
  for (const auto& c : cases) {
    RunResult r = run_tool(c.args);
    std::string shown = c.args.empty() ? "(none)" : c.args[0] + " +" + std::to_string(c.args.size() - 1);
    EXPECT_EQ(r.exit_code, 2) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
  }
}

TEST_F(CommandLine, QueryModesIgnoreFurtherArguments) {
  std::string png = image("p.png", 64, 48);
  RunResult plain = run_tool({"dims", png});
  RunResult extra = run_tool({"dims", png, "more", "and more"});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.out, "64 48\n");
  EXPECT_EQ(extra.exit_code, plain.exit_code);
  EXPECT_EQ(extra.out, plain.out);
}

TEST_F(CommandLine, MaxDimIsParsedAsAWholeCLocaleNumberOrFallsBackTo512) {
  std::string source = image("big.png", 2000, 1500);
  struct Case {
    std::optional<std::string> max_dim;  // nothing: the argument is left out
    int exit_code;
    Size size;
  };
  // The source is 2000x1500, so 256 scales it by 0.128 to 256x192, and the fallback gives 512x384.
  // 0x1p8 is 256 in hexadecimal notation. A space on either side makes the whole argument fall
  // back, zero and negatives end at 1x1, and inf keeps the source size because pictures are not
  // enlarged. nan does not fall back: the render fails with 4.
  const Case cases[] = {
      {std::nullopt, 0, {512, 384}}, {"256", 0, {256, 192}},  {"1e3", 0, {1000, 750}},
      {"+512", 0, {512, 384}},       {"0x1p8", 0, {256, 192}}, {" 256", 0, {512, 384}},
      {"256 ", 0, {512, 384}},       {"", 0, {512, 384}},      {"abc", 0, {512, 384}},
      {"0", 0, {1, 1}},              {"-5", 0, {1, 1}},        {"inf", 0, {2000, 1500}},
      {"nan", 4, {}},
  };
  for (const auto& c : cases) {
    std::string out = path("out.jpg");
    // Without this, a picture left by the previous case could pass for this one's result.
    std::filesystem::remove(out);
    std::vector<std::string> args{"image", source, out};
    if (c.max_dim) args.push_back(*c.max_dim);
    RunResult r = run_tool(args);
    std::string shown = c.max_dim ? "'" + *c.max_dim + "'" : "(none)";
    ASSERT_EQ(r.exit_code, c.exit_code) << shown;
    EXPECT_EQ(r.out, "") << shown;
    if (c.exit_code == 0) {
      EXPECT_EQ(jpeg_size(out), c.size) << shown;
    }
  }
}

TEST_F(CommandLine, MissingInputGivesEachModesOwnCode) {
  std::string missing = path("missing.file");
  std::string out = path("out.jpg");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  // meta and fontinfo answer a missing file with an empty object and success; the other modes
  // print nothing and each has its own code.
  const Case cases[] = {
      {{"duration", missing}, 6, ""},         {{"dims", missing}, 7, ""},
      {{"meta", missing}, 0, "{}\n"},          {{"fontinfo", missing}, 0, "{}\n"},
      {{"video", missing, out}, 4, ""},       {{"pdf", missing, out}, 3, ""},
      {{"image", missing, out}, 5, ""},       {{"audio", missing, out}, 9, ""},
      {{"font", missing, out}, 10, ""},
  };
  for (const auto& c : cases) {
    RunResult r = run_tool(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CommandLine, OutputInAMissingFolderFailsAndCreatesNoFolder) {
  std::string folder = path("no-such-folder");
  std::string out = folder + "/o.jpg";
  std::string pdf_file = pdf("page.pdf", 612, 792);
  struct Case {
    std::string mode, input;
    int exit_code;
  };
  // The inputs are readable, so the failure comes from writing: image and pdf give 4 here, not
  // their 5 and 3 for a missing file. audio gives 9 in both situations; its song carries a cover
  // so that there is a picture to save.
  const Case cases[] = {
      {"image", image("p.png", 64, 48), 4},
      {"pdf", pdf_file, 4},
      {"font", kDejaVuSans, 4},
      {"video", movie(), 4},
      {"audio", song("s.mp3", image("cover.png", 60, 40)), 9},
  };
  for (const auto& c : cases) {
    RunResult r = run_tool({c.mode, c.input, out});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.mode;
    EXPECT_EQ(r.out, "") << c.mode;
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(CommandLine, AnExistingOutputFileIsReplaced) {
  // The old content is no JPEG, so jpeg_size would return nothing had the file been left alone.
  std::string out = text_file("out.jpg", std::string(100000, 'x'));
  ASSERT_EQ(run_tool({"image", image("p.png", 64, 48), out}).exit_code, 0);
  EXPECT_EQ(jpeg_size(out), (Size{64, 48}));
}

}  // namespace
}  // namespace thumb_test
