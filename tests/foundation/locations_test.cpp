/*
 * Checks how the db functions find their folders from the executable's path and from environment
 * variables, and how library paths are written relative to the executable's folder. Most tests set
 * or clear variables through ScopedEnv objects and then call the look-ups, so the variables have
 * to be in place before the call. The test for the marker folder runs this program a second time
 * from a temporary folder and judges it by its exit status. Clock conversions are covered at the
 * end.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app-config/identity.hpp"
#include "db/locations.hpp"
#include "support/support.hpp"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
namespace fs = std::filesystem;

// The test executable's own folder plays the executable root.
fs::path my_exe_root() { return *db::exe_root(); }

// A path through Contents/MacOS gives the folder that holds the bundle, so
// "/X/App.app/Contents/MacOS/app" gives "/X". MacOS without Contents above it is an ordinary
// folder and gives the plain parent, "/X/MacOS". With no bundle folder above Contents, or no
// folder at all, there is no root.
TEST(Locations, ExeRootFromPath) {
  struct Case {
    const char* exe;
    std::optional<const char*> root;
  };
  const Case cases[] = {
      {"/X/App.app/Contents/MacOS/app", "/X"},
      {"/X/bin/app", "/X/bin"},
      {"/X/MacOS/app", "/X/MacOS"},
      {"/Contents/MacOS/app", std::nullopt},
      {"app", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = db::exe_root_from(c.exe);
    if (c.root) {
      ASSERT_TRUE(got.has_value()) << c.exe;
      EXPECT_EQ(got->string(), *c.root) << c.exe;
    } else {
      // The message is evaluated only when the expectation fails, which is when got holds a value,
      // so got->string() never reads an empty optional.
      EXPECT_FALSE(got.has_value()) << c.exe << " -> " << got->string();
    }
  }
}

// A Corvane-data folder beside the executable turns portable mode on; a
// regular file of that name does not. Nothing is created by the look-ups.
// The marker would lie beside every executable of the build, which other
// tests run at the same time, so this runs in a copy of this test program in
// a folder of its own.
void portable_by_marker_folder_and_purity() {
  const fs::path marker = my_exe_root() / "Corvane-data";
  std::error_code ec;
  fs::remove_all(marker, ec);
  // Both variables are cleared so that the marker alone decides the outcome.
  ScopedEnv d("CORVANE_DATA_DIR", std::nullopt), p("CORVANE_PORTABLE", std::nullopt), h("HOME", "/h");
  EXPECT_FALSE(db::portable_root().has_value());
  (void)db::data_dir();
  (void)db::trash_dir();
  // The two look-ups above are called for their side effects only: neither may leave the folder
  // behind.
  EXPECT_FALSE(fs::exists(marker));
  testing_support::write_file(marker, "x");
  EXPECT_FALSE(db::portable_root().has_value());
  // The regular file has to go first, as a directory can't be created over it.
  fs::remove(marker);
  fs::create_directory(marker);
  EXPECT_EQ(db::portable_root(), my_exe_root());
  EXPECT_EQ(db::data_dir(), marker);
  fs::remove_all(marker);
  EXPECT_FALSE(db::portable_root().has_value());  // read afresh on every call
}

TEST(Locations, DataAndTrashDirectoryOverEnvironment) {
  const fs::path exe = my_exe_root();
  struct Case {
    const char* label;
    // nullopt leaves a variable unset, while "" sets it to an empty text. The table has rows for
    // both, since they are different states of the environment.
    std::optional<std::string> data, portable, trash, home, xdg;
    std::string want_data, want_trash;
  };
  const std::string bundle = app_config::kBundleId;
  // For data, CORVANE_DATA_DIR wins over portable mode, which wins over an absolute XDG_DATA_HOME,
  // then HOME. For trash, CORVANE_TRASH_DIR comes first, then "trash" inside the data directory,
  // but only in portable mode: "/d" alone keeps the trash under "/h", while "/d" with portable "1"
  // gives "/d/trash". Only the exact texts "1" and "true" turn portable mode on.
  const Case cases[] = {
      {"plain", std::nullopt, std::nullopt, std::nullopt, "/h", std::nullopt,
       "/h/.local/share/" + bundle, "/h/.local/share/Trash/files"},
      {"xdg data home", std::nullopt, std::nullopt, std::nullopt, "/h", "/x",
       "/x/" + bundle, "/x/Trash/files"},
      {"relative xdg ignored", std::nullopt, std::nullopt, std::nullopt, "/h", "rel",
       "/h/.local/share/" + bundle, "/h/.local/share/Trash/files"},
      {"data dir", "/d", std::nullopt, std::nullopt, "/h", std::nullopt, "/d", "/h/.local/share/Trash/files"},
      {"data dir blanks kept", " /d ", std::nullopt, std::nullopt, "/h", std::nullopt, " /d ",
       "/h/.local/share/Trash/files"},
      {"empty data dir is unset", "", std::nullopt, std::nullopt, "/h", std::nullopt,
       "/h/.local/share/" + bundle, "/h/.local/share/Trash/files"},
      {"invalid utf8 data dir is unset", "/d\xff", std::nullopt, std::nullopt, "/h", std::nullopt,
       "/h/.local/share/" + bundle, "/h/.local/share/Trash/files"},
      {"trash dir", std::nullopt, std::nullopt, "/t", "/h", std::nullopt, "/h/.local/share/" + bundle, "/t"},
      {"portable 1", std::nullopt, "1", std::nullopt, "/h", std::nullopt, (exe / "Corvane-data").string(),
       (exe / "Corvane-data" / "trash").string()},
      {"portable true", std::nullopt, "true", std::nullopt, "/h", std::nullopt, (exe / "Corvane-data").string(),
       (exe / "Corvane-data" / "trash").string()},
      {"portable with data dir", "/d", "1", std::nullopt, "/h", std::nullopt, "/d", "/d/trash"},
      {"portable with trash dir", std::nullopt, "1", "/t", "/h", std::nullopt, (exe / "Corvane-data").string(),
       "/t"},
      {"portable TRUE", std::nullopt, "TRUE", std::nullopt, "/h", std::nullopt, "/h/.local/share/" + bundle,
       "/h/.local/share/Trash/files"},
      {"portable yes", std::nullopt, "yes", std::nullopt, "/h", std::nullopt, "/h/.local/share/" + bundle,
       "/h/.local/share/Trash/files"},
      {"portable 1 blank", std::nullopt, "1 ", std::nullopt, "/h", std::nullopt, "/h/.local/share/" + bundle,
       "/h/.local/share/Trash/files"},
      {"empty home", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, ".local/share/" + bundle,
       ".local/share/Trash/files"},
  };
  for (const auto& c : cases) {
    // These live for one pass of the loop, so each row starts from its own six values. USERPROFILE
    // has no column and is cleared, which keeps the machine's own value out of the results.
    ScopedEnv a("CORVANE_DATA_DIR", c.data), b("CORVANE_PORTABLE", c.portable), t("CORVANE_TRASH_DIR", c.trash),
        h("HOME", c.home), x("XDG_DATA_HOME", c.xdg), u("USERPROFILE", std::nullopt);
    EXPECT_EQ(db::data_dir().string(), c.want_data) << c.label;
    EXPECT_EQ(db::trash_dir().string(), c.want_trash) << c.label;
    // The database file and the diagnostics folder must follow the data directory in every row,
    // wherever it came from.
    EXPECT_EQ(db::db_path(), db::data_dir() / "corvane.sqlite") << c.label;
    EXPECT_EQ(db::diagnostics_dir(), db::data_dir() / "diagnostics") << c.label;
  }
}

TEST(Locations, HomeFallsBackToUserProfileThenDot) {
  ScopedEnv x("XDG_DATA_HOME", std::nullopt), d("CORVANE_DATA_DIR", std::nullopt), p("CORVANE_PORTABLE", std::nullopt);
  {
    ScopedEnv h("HOME", std::nullopt), u("USERPROFILE", "/users/me");
    EXPECT_EQ(db::home_dir(), "/users/me");
  }
  ScopedEnv h("HOME", std::nullopt), u("USERPROFILE", std::nullopt);
  // An unset HOME gives ".", unlike the empty HOME in the table above, whose paths start at
  // ".local" with no dot folder before it.
  EXPECT_EQ(db::home_dir(), ".");
  EXPECT_EQ(db::data_dir(), fs::path("./.local/share") / app_config::kBundleId);
}

// Tells the spawned copy that it is the copy. Without it the copy would take the parent's branch
// and spawn a further copy of itself, without end.
constexpr const char* kInCopy = "CORVANE_TEST_MARKER_COPY";

TEST(Locations, PortableMarkerBesideTheExecutable) {
  if (std::getenv(kInCopy)) {
    portable_by_marker_folder_and_purity();
    return;
  }
  TempDir tmp;
  const fs::path copy = tmp.path() / "test_foundation";
  // On Linux this link names the running executable, and copy_file follows it, so the copy holds
  // the program itself.
  fs::copy_file("/proc/self/exe", copy);
  // The copy needs its execute permission to be spawned.
  fs::permissions(copy, fs::perms::owner_all);
  // Limits the copy to this one test, which takes the first branch there.
  const std::string filter = "--gtest_filter=Locations.PortableMarkerBesideTheExecutable";
  // The array holds bare pointers into copy and filter, so both strings must outlive the spawn,
  // and the null entry ends the list.
  char* argv[] = {const_cast<char*>(copy.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  // Has to be set before the spawn, because the child gets the environment as it is at that
  // moment.
  ScopedEnv in_copy(kInCopy, "1");
  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno, so 0 means success.
  ASSERT_EQ(::posix_spawn(&pid, copy.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  // A signal can interrupt the wait before the child has ended; waiting again makes sure status
  // holds the child's own result.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A failed expectation in the copy gives a nonzero exit code, and a crash is no normal exit, so
  // both end up here as a failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy's checks failed (status " << status << ")";
}

TEST(Locations, DecodeLibraryPath) {
  ScopedEnv p("CORVANE_PORTABLE", "1");
  const fs::path root = my_exe_root();
  EXPECT_EQ(db::decode_lib_path(""), fs::path());
  EXPECT_EQ(db::decode_lib_path("@pkg/"), root);
  EXPECT_EQ(db::decode_lib_path("@pkg/Photos"), root / "Photos");
  EXPECT_EQ(db::decode_lib_path("@pkg/a/b"), root / "a/b");
  // The slash belongs to the prefix: without it the text is an ordinary path and comes back
  // unchanged.
  EXPECT_EQ(db::decode_lib_path("@pkg"), fs::path("@pkg"));
  EXPECT_EQ(db::decode_lib_path("@pkgPhotos"), fs::path("@pkgPhotos"));
  EXPECT_EQ(db::decode_lib_path("/abs/lib"), fs::path("/abs/lib"));
  // Without portable mode a relative form still resolves against the executable's folder.
  ScopedEnv off("CORVANE_PORTABLE", std::nullopt);
  EXPECT_EQ(db::decode_lib_path("@pkg/Photos"), root / "Photos");
}

TEST(Locations, EncodeLibraryPath) {
  const std::optional<fs::path> root = fs::path("/a/b");
  EXPECT_EQ(db::encode_lib_path("/a/b/c", root), "@pkg/c");
  EXPECT_EQ(db::encode_lib_path("/a/b/c/d", root), "@pkg/c/d");
  // The root itself keeps the trailing slash, the form that decodes back to the root.
  EXPECT_EQ(db::encode_lib_path("/a/b", root), "@pkg/");
  // Whole path components are compared, not text: "/a/bc" begins with "/a/b" but does not lie
  // below it.
  EXPECT_EQ(db::encode_lib_path("/a/bc", root), "/a/bc");
  EXPECT_EQ(db::encode_lib_path("/a", root), "/a");
  EXPECT_EQ(db::encode_lib_path("/a/b/c", std::nullopt), "/a/b/c");
  // Encoded paths are valid UTF-8, so the stray byte becomes U+FFFD, and a path like this can't be
  // decoded back to the original.
  EXPECT_EQ(db::encode_lib_path("/x/\xff", std::nullopt), "/x/\xEF\xBF\xBD");
}

TEST(Clock, BeforeEpochIsZero) {
  EXPECT_EQ(db::ms_from_timespec(-5, 0), 0);
  // One second is 1000 ms and 999,999,999 ns add 999: the fraction is cut off, not rounded up to
  // 2000.
  EXPECT_EQ(db::ms_from_timespec(1, 999'999'999), 1999);
  // A clock that returned seconds would be about a thousand times too small to pass.
  EXPECT_GT(db::now_ms(), 1'600'000'000'000);
}

}  // namespace
