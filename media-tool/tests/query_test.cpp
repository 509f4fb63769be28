// The query modes: durations, "W H" dimensions, the keys of `meta` and
// `fontinfo`, and the containers the tool refuses like its platform does.
#include <nlohmann/json.hpp>

#include "fixtures.hpp"

namespace thumb_test {
namespace {

using nlohmann::json;

// Both helpers check the exit code with EXPECT, so a wrong code is recorded and parsing still goes
// on. Output that is not JSON makes json::parse throw, which GoogleTest reports as a failure of
// that test alone.
class Query : public MediaTest {
 protected:
  // The search for a space proves compact output only while no value holds one, so use this helper
  // with fixtures whose metadata has no spaces. The trailing newline is plain whitespace to the
  // parser.
  json meta(const std::string& file) {
    RunResult r = run_tool({"meta", file});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find(' '), std::string::npos) << "compact: " << r.out;
    EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n');
    return json::parse(r.out);
  }
  // There is no compactness check here, because names such as "DejaVu Sans" contain spaces.
  json fontinfo(const std::string& file) {
    RunResult r = run_tool({"fontinfo", file});
    EXPECT_EQ(r.exit_code, 0);
    return json::parse(r.out);
  }
};

// At 2 frames a second, 90.5 seconds is exactly 181 frames, so the length is exact and the output
// can be compared as a string. The copies are remuxed, not re-encoded, and must all give the same
// answer.
TEST_F(Query, DurationPrintsSecondsWithThreeDecimals) {
  std::string long_clip = ffmpeg("long.mp4", {"-f", "lavfi", "-i", "color=s=16x16:r=2", "-t", "90.5", "-c:v", "mpeg4"});
  // Fragmented movies keep their length outside the movie header.
  std::string fragmented =
      ffmpeg("fragmented.mp4", {"-i", long_clip, "-c", "copy", "-movflags", "frag_keyframe+empty_moov"});
  std::string as_m4v = ffmpeg("long.m4v", {"-i", long_clip, "-c", "copy"});
  std::string as_mov = ffmpeg("long.mov", {"-i", long_clip, "-c", "copy"});
  for (const auto& file : {long_clip, fragmented, as_m4v, as_mov}) {
    RunResult r = run_tool({"duration", file});
    EXPECT_EQ(r.exit_code, 0) << file;
    EXPECT_EQ(r.out, "90.500\n") << file;
  }
}

// Encoders pad or trim the ends of a song, hence a tolerance of 0.1 second instead of an exact
// string.
TEST_F(Query, DurationReadsTheCommonAudioFormats) {
  for (std::string name : {"a.mp3", "a.wav", "a.m4a", "a.flac", "a.ogg"}) {
    RunResult r = run_tool({"duration", song(name)});
    EXPECT_EQ(r.exit_code, 0) << name;
    // This has to be an ASSERT, since std::stod throws on an empty string.
    ASSERT_FALSE(r.out.empty()) << name;
    EXPECT_NEAR(std::stod(r.out), 2.0, 0.1) << name;
    // One digit, the point, three decimals and the newline make six characters, as in "2.012\n".
    EXPECT_EQ(r.out.size(), 6u) << r.out;  // "2.0xx\n"
  }
}

// Each mode refuses in its own way: duration exits with 6 and prints nothing, video exits with 4,
// and meta still succeeds but gives an empty object.
TEST_F(Query, ContainersOutsideTheMovieFamilyAreRefused) {
  std::string clip = movie();
  // Most copies keep the clip's streams, so only the container differs. WebM does not take H.264,
  // so that clip is encoded afresh as VP8, and the WMV one is re-encoded too.
  const std::pair<std::string, std::vector<std::string>> copies[] = {
      {"clip.mkv", {"-i", clip, "-c", "copy"}},
      {"clip.avi", {"-i", clip, "-c", "copy"}},
      {"clip.flv", {"-i", clip, "-c", "copy"}},
      {"clip.webm", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "2", "-c:v", "libvpx", "-deadline",
                     "realtime"}},
      {"clip.wmv", {"-i", clip, "-c:v", "wmv2", "-c:a", "wmav2"}},
  };
  for (const auto& [name, args] : copies) {
    std::string file = ffmpeg(name, args);
    RunResult duration = run_tool({"duration", file});
    EXPECT_EQ(duration.exit_code, 6) << name;
    EXPECT_EQ(duration.out, "") << name;
    EXPECT_EQ(meta(file), json::object()) << name;
    EXPECT_EQ(run_tool({"video", file, path("out.jpg")}).exit_code, 4) << name;
  }
}

TEST_F(Query, DimsPrintsWidthSpaceHeight) {
  for (std::string suffix : {"png", "jpg", "webp", "gif", "tif", "bmp", "ico", "psd", "heic", "avif"}) {
    std::string file = image("p." + suffix, 250, 120);
    // An empty path means the fixture could not be written. That counts as a failure, not a skip,
    // but the loop still goes on to the other formats.
    if (file.empty()) {
      ADD_FAILURE() << "this machine cannot write ." << suffix << " fixtures";
      continue;
    }
    RunResult r = run_tool({"dims", file});
    EXPECT_EQ(r.exit_code, 0) << suffix;
    EXPECT_EQ(r.out, "250 120\n") << suffix;
  }
  struct Svg {
    std::string root;
    std::string out;
  };
  // Plain numbers are taken as they are, and a missing width and height fall back to the viewBox.
  // Inches count as 72 points, so 1in by 0.5in gives 72 by 36.
  const Svg svgs[] = {
      {"width='120' height='80'", "120 80\n"},
      {"viewBox='0 0 300 150'", "300 150\n"},
      {"width='1in' height='0.5in'", "72 36\n"},
      {"width='10em' height='5em'", "120 60\n"},  // relative units: the full reader, 12 pt
  };
  for (const auto& s : svgs) {
    // The rectangle is smaller than each expected size, so measuring the drawing instead of the
    // root element would give a wrong answer.
    std::string file = text_file("p.svg", "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg' " +
                                              s.root + "><rect width='10' height='10'/></svg>");
    RunResult r = run_tool({"dims", file});
    EXPECT_EQ(r.exit_code, 0) << s.root;
    EXPECT_EQ(r.out, s.out) << s.root;
  }
  // A PDF only the full reader knows: its page in points.
  EXPECT_EQ(run_tool({"dims", pdf("page.pdf", 300, 200)}).out, "300 200\n");
  // The suffix claims a picture and the text even starts like a valid answer, so this passes only
  // if the content itself is judged.
  RunResult none = run_tool({"dims", text_file("notes.png", "640 480\nnot a picture\n")});
  EXPECT_EQ(none.exit_code, 7);
  EXPECT_EQ(none.out, "");
}

TEST_F(Query, MetaOfAMovie) {
  json m = meta(movie());
  EXPECT_EQ(m["codec"], "avc1");
  EXPECT_EQ(m["width"], 320);
  EXPECT_EQ(m["height"], 240);
  // A missing key reads as null: the plain comparisons then just fail, while get<double>() throws
  // and ends the test.
  EXPECT_NEAR(m["duration"].get<double>(), 3.0, 0.05);
  EXPECT_EQ(m["sample_rate"], 44100);
  EXPECT_EQ(m["channels"], 1);
  EXPECT_GT(m["bitrate"].get<int>(), 0);
}

// Stream copy leaves the stored frames at 320x240 and changes only the rotation, so width and
// height must come back swapped.
TEST_F(Query, MetaOfARotatedMovieGivesTheUprightSize) {
  std::string turned = ffmpeg("turned.mp4", {"-i", movie(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  json m = meta(turned);
  EXPECT_EQ(m["width"], 240);
  EXPECT_EQ(m["height"], 320);
  EXPECT_EQ(m["codec"], "avc1");
}

TEST_F(Query, MetaTakesTheVideoBitrateWhateverTheTrackOrder) {
  std::string video = ffmpeg("v.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v",
                                       "mpeg4", "-b:v", "900k"});
  std::string audio = song("a.m4a");
  // The -map order puts the audio track first, so code that simply takes the first track would
  // report the wrong codec and bitrate.
  std::string audio_first = ffmpeg("audio-first.mp4", {"-i", video, "-i", audio, "-map", "1:a", "-map", "0:v",
                                                       "-c", "copy"});
  json video_only = meta(video), both = meta(audio_first);
  EXPECT_EQ(both["codec"], "mp4v");
  // The video stream is copied unchanged, so its bitrate must equal that of the file without
  // audio.
  EXPECT_EQ(both["bitrate"], video_only["bitrate"]);
  EXPECT_GT(both["bitrate"].get<int>(), 300);
}

// Cover art is stored as a picture, which could be mistaken for a video track and add codec, width
// and height.
TEST_F(Query, MetaOfAudioHasOnlyAudioKeysEvenWithCoverArt) {
  for (std::string name : {"covered.mp3", "covered.m4a"}) {
    json m = meta(song(name, image("c-" + name + ".png", 300, 300)));
    // This loop only rules out other keys. It does not require all four, so the sample rate and
    // channels are checked separately below.
    for (auto& [key, value] : m.items())
      EXPECT_TRUE(key == "duration" || key == "sample_rate" || key == "channels" || key == "bitrate")
          << name << ": " << key;
    EXPECT_EQ(m["sample_rate"], 44100) << name;
    EXPECT_EQ(m["channels"], 1) << name;
  }
  EXPECT_EQ(meta(text_file("notes.mp4", "plain text")), json::object());
}

TEST_F(Query, FontinfoNamesTheFirstFaceAndCountsFaces) {
  // Comparing the whole object also catches an extra or missing key, which the single lookups
  // below would not.
  EXPECT_EQ(fontinfo(kDejaVuSans),
            (json{{"family", "DejaVu Sans"}, {"full_name", "DejaVu Sans"}, {"style", "Book"}, {"faces", 1}}));
  EXPECT_EQ(fontinfo(kDejaVuSansBold)["style"], "Bold");
  EXPECT_EQ(fontinfo(kDejaVuSansBold)["full_name"], "DejaVu Sans Bold");
  // A collection holds several faces in one file: all three are counted, but the family comes from
  // the first.
  json collection = fontinfo(kZenHeiCollection);
  EXPECT_EQ(collection["faces"], 3);
  EXPECT_EQ(collection["family"], "WenQuanYi Zen Hei");
  EXPECT_EQ(fontinfo(text_file("notes.ttf", "not a font")), json::object());
}

}  // namespace
}  // namespace thumb_test
