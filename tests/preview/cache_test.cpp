// The picture cache over a stub tool that logs its calls: which files are
// reduced in-process, which go to the tool in which mode and size, the
// cache paths, reuse, and the null answers.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <vips/vips8>

#include "commands/preview_commands.hpp"
#include "fixture.hpp"
#include "preview/cache.hpp"
#include "support/picture_bombs.hpp"

namespace {

using preview_test::jpeg_size;
using preview_test::write_image;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

// Runs the picture commands against a shell stub that logs its mode and size and copies a ready
// JPEG to the output path in the modes meant to succeed. A case usually registers an asset, calls
// a command and compares the reply, a quoted path or null, with the picture on disk and the logged
// calls. calls() empties the log as it reads it, so a check sees only the calls since the previous
// one. A path in the reply with an empty log means the picture was made in-process or was already
// cached.
class PreviewCacheTest : public preview_test::PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    // The picture has to exist before the stub first runs, because the stub copies it as its
    // result.
    write_image(fixture_, 40, 20);
    succeed_in("image video pdf font audio");
  }
  // The stub renders (copies a JPEG) in the listed modes and fails in others.
  void succeed_in(const std::string& modes, const std::string& before = "") {
    // Builds one shell branch for each listed mode. For "video" that is a `video)` branch copying
    // the fixture to $3; modes without a branch fall through to `*)` and exit with 3.
    std::string cases;
    for (std::string m : {"image", "video", "pdf", "font", "audio"})
      if (modes.find(m) != std::string::npos) cases += m + ") cp " + fixture_.string() + " \"$3\";; ";
    // The stub takes the mode as $1, the input as $2, the output as $3 and the size as $4. The log
    // line is written before the branch runs, so failed attempts are logged too, and `before` runs
    // ahead of both.
    preview_test::carry_tool(preview_test::stub(before + "echo \"$1 $4\" >> " + log_.string() + "\ncase \"$1\" in " +
                                                cases + "*) exit 3;; esac"));
  }
  // Reading removes the log. A log that doesn't exist gives the empty text, which stands for "the
  // tool was not called".
  std::string calls() {
    std::string s = fs::exists(log_) ? read_file(log_) : "";
    fs::remove(log_);
    return s;
  }
  // Writes a short text as the file's content only when no file is there, so a test needing a real
  // picture must write it first. With make_file false, only the database row is added.
  std::string asset(const std::string& rel, const std::string& kind, bool make_file = true) {
    if (make_file && !fs::exists(file(rel))) write_file(file(rel), "content");
    return add_asset(rel, kind);
  }
  static std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

  // These initialisers use tmp_, which belongs to the base class and is therefore constructed
  // before them.
  fs::path fixture_ = tmp_.path() / "fixture.jpg";
  fs::path log_ = tmp_.path() / "calls.log";
};

TEST_F(PreviewCacheTest, CommonImagesAreReducedInProcessToTheLongestSide512) {
  struct Case {
    const char* rel;
    int w, h;
    std::pair<int, int> want;
  };
  // The longer side becomes 512 and the other follows in proportion, rounded: 300 x 900 gives 300
  // * 512 / 900 = 170.7, so 171. Small pictures are enlarged, down to the single pixel that
  // becomes 512 x 512. In the strip, 7 * 512 / 3000 = 1.19 still leaves a height of 1.
  const Case cases[] = {
      {"small.png", 100, 50, {512, 256}},  {"photo.jpg", 4000, 3000, {512, 384}},
      {"tall.webp", 300, 900, {171, 512}}, {"dot.gif", 1, 1, {512, 512}},
      {"strip.bmp", 3000, 7, {512, 1}},    {"scan.tif", 1024, 768, {512, 384}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    // Must come before asset(), which would otherwise fill the path with text that is no picture.
    write_image(file(c.rel), c.w, c.h);
    auto id = asset(c.rel, "image");
    auto reply = call("ensure_thumbnail", id);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, quoted(thumb_path(id)));
    EXPECT_EQ(jpeg_size(thumb_path(id)), c.want);
    EXPECT_EQ(calls(), "");
  }
  // Six cases, six thumbnails; a temporary file left beside them would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(data() / "thumbnails/1"), fs::directory_iterator{}), 6)
      << "no temporary files are left";
}

TEST_F(PreviewCacheTest, DeepGreyAndAlphaImagesBecomePlainEightBitJpegs) {
  // 16-bit grey with alpha, and 16-bit RGB with alpha.
  vips::VImage xy = vips::VImage::xyz(64, 32);
  // Band 0 of xyz is the x coordinate, so values reach 63 * 1000 = 63000. The alpha from y reaches
  // 31 * 2000 = 62000. Both use most of the 16-bit range and stay below 65535.
  vips::VImage grey = (xy[0] * 1000).cast(VIPS_FORMAT_USHORT);
  // The cast changes only the number format. The interpretation is set separately so that the
  // picture counts as 16-bit grey.
  grey = grey.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
  vips::VImage alpha = (xy[1] * 2000).cast(VIPS_FORMAT_USHORT);
  // The pictures are saved with libvips directly, which does not create missing folders.
  fs::create_directories(root_);
  grey.bandjoin(alpha).pngsave(file("grey16.png").c_str());
  // Three copies of the grey band and one alpha band make the four bands of RGB with alpha.
  vips::VImage rgb = grey.bandjoin(grey).bandjoin(grey).bandjoin(alpha).copy(
      vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
  rgb.pngsave(file("rgb16.png").c_str());
  // The second value is the band count expected in the JPEG: alpha is gone in both, and grey stays
  // at one band instead of growing to three.
  for (auto [rel, bands] : {std::pair{"grey16.png", 1}, {"rgb16.png", 3}}) {
    SCOPED_TRACE(rel);
    auto id = asset(rel, "image");
    ASSERT_EQ(*call("ensure_thumbnail", id), quoted(thumb_path(id)));
    EXPECT_EQ(calls(), "");
    vips::VImage out = vips::VImage::new_from_file(thumb_path(id).c_str());
    EXPECT_EQ(out.width(), 512);
    EXPECT_EQ(out.height(), 256);
    EXPECT_EQ(out.bands(), bands);
    EXPECT_EQ(out.format(), VIPS_FORMAT_UCHAR);
  }
}

TEST_F(PreviewCacheTest, AnImageWhoseContentDoesNotMatchItsNameGoesToTheTool) {
  // Writes JPEG data under a .png name. The stub succeeds, so the thumbnail still appears, and the
  // logged call shows which way it was made.
  write_image(file("fake.png"), 64, 64, "jpg");
  auto id = asset("fake.png", "image");
  ASSERT_EQ(*call("ensure_thumbnail", id), quoted(thumb_path(id)));
  EXPECT_EQ(calls(), "image 512\n");
}

// Headers declaring 65000 x 65000 pixels are not reduced in-process; the
// tool, which refuses them on the same bound, answers for them.
TEST_F(PreviewCacheTest, PictureBombsAreNotDecodedInProcess) {
  // With no mode listed the stub fails each time, standing in for a tool that refuses the picture.
  succeed_in("");
  fs::create_directories(root_);
  write_file(file("bomb.png"), testing_support::png_declaring(65000, 65000));
  write_file(file("bomb.bmp"), testing_support::bmp_declaring(65000, 65000));
  for (const char* rel : {"bomb.png", "bomb.bmp"}) {
    SCOPED_TRACE(rel);
    auto reply = call("ensure_thumbnail", asset(rel, "image"));
    ASSERT_TRUE(reply);
    // A failed render is not a command error: the reply succeeds and holds null.
    EXPECT_EQ(*reply, "null");
    EXPECT_EQ(calls(), "image 512\n");
  }
}

TEST_F(PreviewCacheTest, ThumbnailRoutingByKind) {
  struct Case {
    const char* rel;
    const char* kind;
    const char* modes;  // where the stub succeeds
    const char* want_calls;
    bool some;
  };
  // An .ai file of kind psd is tried as a PDF first and as an image only if that fails, which d
  // and e show from both sides. For audio, documents, code, archives and other files the stub
  // would succeed in all modes, so an empty log proves that it was not asked.
  const Case cases[] = {
      {"a.heic", "image", "image", "image 512\n", true},
      {"b.mp4", "video", "video", "video 512\n", true},
      {"c.pdf", "pdf", "image", "pdf 512\n", false},  // no second attempt for a PDF thumbnail
      {"d.ai", "psd", "image", "pdf 512\nimage 512\n", true},
      {"e.ai", "psd", "pdf", "pdf 512\n", true},
      {"f.psd", "psd", "image", "image 512\n", true},
      {"g.dng", "raw", "image", "image 512\n", true},
      {"h.ttf", "font", "font", "font 512\n", true},
      {"i.mp3", "audio", "image video pdf font audio", "", false},
      {"j.docx", "doc", "image video pdf font audio", "", false},
      {"k.rs", "code", "image video pdf font audio", "", false},
      {"l.zip", "archive", "image video pdf font audio", "", false},
      {"m.xyz", "other", "image video pdf font audio", "", false},
      {"n.mkv", "video", "", "video 512\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    // Sets the succeeding modes anew for this case, so a null can be traced to the mode that
    // failed.
    succeed_in(c.modes);
    auto id = asset(c.rel, c.kind);
    auto reply = call("ensure_thumbnail", id);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, c.some ? quoted(thumb_path(id)) : "null");
    EXPECT_EQ(calls(), c.want_calls);
  }
}

TEST_F(PreviewCacheTest, PreviewImagesOnlyForWhatThePageCannotShow) {
  struct Case {
    const char* rel;
    const char* kind;
    const char* modes;
    const char* want_calls;
    bool some;
  };
  // Previews are asked for at 1400 instead of 512. Unlike its thumbnail, a PDF preview gets a
  // second attempt in image mode. For video and fonts the stub could render, yet no call is made.
  const Case cases[] = {
      {"a.heic", "image", "image", "image 1400\n", true},
      {"b.pdf", "pdf", "image", "pdf 1400\nimage 1400\n", true},
      {"c.pdf", "pdf", "pdf", "pdf 1400\n", true},
      {"d.ai", "psd", "image", "pdf 1400\nimage 1400\n", true},
      {"e.psd", "psd", "image", "image 1400\n", true},
      {"f.cr2", "raw", "", "image 1400\n", false},
      {"g.mp4", "video", "video image", "", false},
      {"h.ttf", "font", "font image", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    succeed_in(c.modes);
    auto id = asset(c.rel, c.kind);
    auto reply = call("ensure_preview_image", id);
    ASSERT_TRUE(reply);
    // Previews lie in a folder tree of their own, so a preview and a thumbnail of one asset don't
    // replace each other.
    EXPECT_EQ(*reply, c.some ? quoted(data() / "previews/1" / (id + ".jpg")) : "null");
    EXPECT_EQ(calls(), c.want_calls);
  }
  // Null here means that no preview is needed, not that one failed: the stub's log stays empty.
  // Together with the .heic case, this shows that the extension decides within the kind "image".
  for (const char* ext : {"png", "jpg", "jpeg", "webp", "gif", "bmp", "svg", "ico", "tif", "tiff"}) {
    SCOPED_TRACE(ext);
    auto id = asset(std::string("native.") + ext, "image");
    EXPECT_EQ(*call("ensure_preview_image", id), "null");
    EXPECT_EQ(calls(), "");
  }
}

TEST_F(PreviewCacheTest, CoversOnlyForAudio) {
  auto song = asset("song.mp3", "audio");
  // The suffix .cover.jpg keeps the cover apart from a thumbnail in the same folder; the check
  // below confirms that no thumbnail appeared.
  EXPECT_EQ(*call("ensure_cover", song), quoted(data() / "thumbnails/1" / (song + ".cover.jpg")));
  EXPECT_EQ(calls(), "audio 512\n");
  EXPECT_FALSE(fs::exists(thumb_path(song)));
  for (auto [rel, kind] : {std::pair{"v.mp4", "video"}, {"p.png", "image"}, {"f.ttf", "font"}}) {
    auto id = asset(rel, kind);
    EXPECT_EQ(*call("ensure_cover", id), "null");
  }
  EXPECT_EQ(calls(), "");
  // Audio mode now fails, as it would for a song without a picture inside, and the answer is null
  // instead of an error.
  succeed_in("image");  // no artwork
  EXPECT_EQ(*call("ensure_cover", asset("bare.m4a", "audio")), "null");
}

TEST_F(PreviewCacheTest, ACachedPictureIsReusedAsLongAsTheAssetFileExists) {
  auto id = asset("clip.mp4", "video");
  const std::string first = *call("ensure_thumbnail", id);
  ASSERT_NE(first, "null");
  auto before = fs::last_write_time(thumb_path(id));
  // The cache is not tied to the content: a changed file still gets the old picture, without a new
  // render.
  write_file(file("clip.mp4"), "changed content");
  EXPECT_EQ(*call("ensure_thumbnail", id), first);
  // The log was not read since the start of the test, so this one line covers both requests.
  EXPECT_EQ(calls(), "video 512\n");  // one render only
  EXPECT_EQ(fs::last_write_time(thumb_path(id)), before);

  // Once the asset file is gone, no picture is given, though it stays cached.
  fs::remove(file("clip.mp4"));
  EXPECT_EQ(*call("ensure_thumbnail", id), "null");
  EXPECT_TRUE(fs::exists(thumb_path(id)));
}

TEST_F(PreviewCacheTest, LinksOutOfTheLibraryAreNeverRendered) {
  // An outside picture and folder that links put in the place of asset files.
  write_image(tmp_.path() / "outside/photo.png", 64, 64);
  write_file(tmp_.path() / "outside/clip.mp4", "outside");
  // The assets are registered with ordinary files, which are then swapped for links. The picture
  // would be reduced in-process and the clips would go to the tool, so both ways are covered.
  const std::string photo = asset("photo.png", "image");
  const std::string clip = asset("clip.mp4", "video");
  const std::string nested = asset("dir/clip.mp4", "video");
  for (const char* rel : {"photo.png", "clip.mp4"}) {
    fs::remove(file(rel));
    fs::create_symlink(tmp_.path() / "outside" / rel, file(rel));
  }
  fs::remove_all(file("dir"));
  // Here the link is a folder on the way to the file and not the file itself, so checking only the
  // last part of the path would miss it.
  fs::create_symlink(tmp_.path() / "outside", file("dir"));
  for (const std::string& id : {photo, clip, nested}) {
    EXPECT_EQ(*call("ensure_thumbnail", id), "null");
    EXPECT_FALSE(fs::exists(thumb_path(id)));
  }
  EXPECT_EQ(calls(), "");
}

TEST_F(PreviewCacheTest, TheToolReadsTheOpenedAssetFile) {
  // Makes the stub copy its input $2 into the log before its usual line.
  succeed_in("video", "cat \"$2\" >> " + log_.string() + "\n");
  auto id = asset("clip.mp4", "video");
  EXPECT_EQ(*call("ensure_thumbnail", id), quoted(thumb_path(id)));
  // The asset's text "content" has no line end, so it runs straight into the mode. Finding it
  // there proves that the path given to the tool led to the asset's bytes.
  EXPECT_EQ(calls(), "contentvideo 512\n");
}

TEST_F(PreviewCacheTest, UnknownAssetsAndLibrariesGiveNull) {
  EXPECT_EQ(*call("ensure_thumbnail", "0123456789abcdef01234567"), "null");
  auto id = asset("x.mp4", "video");
  {
    // The inner block releases the lock before the next command, which has to take it itself.
    auto lock = state_->lock();
    ASSERT_TRUE((*lock)->conn().exec("DELETE FROM library"));
  }
  EXPECT_EQ(*call("ensure_thumbnail", id), "null");
  EXPECT_EQ(calls(), "");
}

TEST_F(PreviewCacheTest, ArgumentErrorsAreTheCommandLayersOwn) {
  // The required assetId is missing. prepare_picture must fail with the same text as the
  // dispatcher, so a caller may use either.
  auto reply = commands::dispatch(*env_, "ensure_thumbnail", "{}");
  ASSERT_FALSE(reply);
  auto split = commands::prepare_picture(*env_, "ensure_thumbnail", "{}");
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error(), reply.error());
}

TEST_F(PreviewCacheTest, APoisonedLockGivesNullPicturesButAnErrorForTheAssetFile) {
  auto id = asset("clip.mp4", "video");
  commands::Registry boom;
  // Stands in for a command that fails while holding the lock. The exception passes through the
  // lock's scope, which marks it as poisoned, and dispatch turns it into an error reply.
  boom.add("scan_library", [](commands::Env& env, const commands::Args&) -> Result<std::string> {
    auto lock = env.state.lock();
    throw std::runtime_error("boom");
  });
  ASSERT_FALSE(commands::dispatch(boom, *env_, "scan_library", "{}"));
  ASSERT_TRUE(state_->poisoned());
  for (const char* name : {"ensure_thumbnail", "ensure_preview_image", "ensure_cover"}) {
    EXPECT_EQ(*call(name, id), "null") << name;
    // Preparing still succeeds with a poisoned lock; the job simply answers null, matching the
    // dispatcher.
    auto job = commands::prepare_picture(*env_, name, util::dump_compact(util::Json{{"assetId", id}}));
    ASSERT_TRUE(job);
    EXPECT_EQ(commands::picture_reply(*job), "null");
  }
  // The file path has no null answer to fall back on, so this command reports the lock error.
  EXPECT_EQ(call("get_asset_file", id).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(calls(), "");
}

TEST_F(PreviewCacheTest, TheSplitHalvesGiveTheDispatchersReplyAndRenderWithoutTheLock) {
  auto id = asset("clip.mp4", "video");
  // The stub takes a second; meanwhile other commands must get the lock.
  succeed_in("video", "sleep 1\n");
  auto job = commands::prepare_picture(*env_, "ensure_thumbnail", util::dump_compact(util::Json{{"assetId", id}}));
  ASSERT_TRUE(job);
  // The job is captured by reference, so it must outlive the task; the get() further down waits
  // for the task before the test ends.
  auto rendering = std::async(std::launch::async, [&] { return commands::picture_reply(*job); });
  // Gives the render time to start, so the next command falls within the stub's one-second sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(call("get_asset_file", id));
  // About 800 ms of the sleep remain at this point. If rendering held the lock, the command would
  // wait that long and miss the 500 ms limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(rendering.get(), quoted(thumb_path(id)));
  EXPECT_EQ(*call("ensure_thumbnail", id), quoted(thumb_path(id)));
}

TEST_F(PreviewCacheTest, OverlappingRequestsForOnePictureShareOneRender) {
  auto id = asset("clip.mp4", "video");
  succeed_in("video", "sleep 1\n");
  std::vector<std::future<Result<std::string>>> replies;
  // Six threads ask at nearly the same time, and the slow stub keeps the first render running
  // while the others arrive.
  for (int i = 0; i < 6; ++i)
    replies.push_back(std::async(std::launch::async, [&] { return call("ensure_thumbnail", id); }));
  for (auto& r : replies) EXPECT_EQ(*r.get(), quoted(thumb_path(id)));
  // A single line for six replies: the later requests waited for the picture or found it cached,
  // and none started a render of its own.
  EXPECT_EQ(calls(), "video 512\n");
}

TEST_F(PreviewCacheTest, GetAssetFileGivesThePathInDeclaredOrder) {
  auto id = asset("dir/name.png", "image", false);  // no file: the path is still given
  auto reply = call("get_asset_file", id);
  ASSERT_TRUE(reply) << reply.error();
  // Spelled out as text so that the order of the members is checked along with their values.
  EXPECT_EQ(*reply, "{\"path\":" + quoted(file("dir/name.png")) +
                        ",\"kind\":\"image\",\"name\":\"name.png\",\"rel_path\":\"dir/name.png\",\"ext\":\"png\"}");
  // An unknown asset is an error here, with the database's own message, while the picture commands
  // answer null.
  EXPECT_EQ(call("get_asset_file", "nope").error(), "Query returned no rows");
}

}  // namespace
