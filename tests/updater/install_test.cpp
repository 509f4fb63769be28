// Installation: entry-name and mode rules, unpacking, finding the new install
// folder, and whole installations into a fake install folder "Corvane.app"
// whose executable is a shell script, including every way back to the old
// version.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "updater/check.hpp"
#include "updater/install.hpp"
#include "updater/unzip.hpp"
#include "updater/zip_builder.hpp"
#include "support/support.hpp"
#include "util/sha256.hpp"

namespace updater_test {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// A name is judged by where its steps lead, not by whether it contains "..". "a/../b" goes down
// one, back up and down again, so it stays inside, while "a/../../z" ends one level above the root
// and is refused. A backslash does not count as a separator here, so "..\\x" passes as an ordinary
// name.
TEST(UpdateInstallRules, EntryNames) {
  struct Case {
    std::string name;
    bool ok;
  };
  // "a/.." comes back to the root without going above it, so it is allowed, and a bare ".." is
  // not. The NUL case needs the explicit length 3: built from the literal alone, the string would
  // end at "a" and test nothing.
  const Case cases[] = {{"a/b.txt", true},   {"a/../b", true},   {"./a/./b", true},   {"../x", false},
                        {"/abs/y", false},   {"a/../../z", false}, {"a/..", true},    {"..", false},
                        {std::string("a\0b", 3), false}, {"dir/", true}, {"..\\x", true}};
  for (const auto& c : cases) EXPECT_EQ(updater::entry_name_allowed(c.name), c.ok) << c.name;
}

// Only the update switches and their operands are taken out; the other arguments keep their order.
TEST(UpdateInstallRules, RelaunchArguments) {
  using V = std::vector<std::string>;
  // "--update-install" takes two operands with it, the package and the digest, so three of the
  // four strings go.
  EXPECT_EQ(updater::relaunch_args(V{"--update-install", "pkg.zip", "abc", "--keep"}), V{"--keep"});
  // These two switches have no operands, so "--y" right after "--update-check" must survive. The
  // extra parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(updater::relaunch_args(V{"--x", "--update-check", "--y", "--update-download"}), (V{"--x", "--y"}));
  // With the digest missing, the removal has to stop at the end of the list.
  EXPECT_EQ(updater::relaunch_args(V{"--update-install", "p"}), V{});
  // Switches match as whole strings, so one with "=1" attached is passed on, and so is an argument
  // containing a space.
  EXPECT_EQ(updater::relaunch_args(V{"--update-check=1", "a b"}), (V{"--update-check=1", "a b"}));
}

// Uses lstat, so a symbolic link would report itself and not its target. The result still holds
// the file type bits: callers mask with 07777 for permissions or pass it to S_ISREG.
mode_t perms(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode;
}

// The permission bits a file gets from its entry's host and attributes.
TEST(UpdateUnpack, EntryModes) {
  // Host 3 marks an entry made on Unix, whose attributes carry a mode; host 0 marks DOS
  // attributes. There 0x21 differs from 0x20 only in the read-only bit, which turns 0664 into
  // 0444.
  struct Case {
    unsigned host;
    uint32_t attrs;
    mode_t want;
  };
  const Case cases[] = {
      {3, unix_attrs(0100755), 0755}, {3, unix_attrs(0100600), 0600},
      {3, unix_attrs(0104755), 0755},  // never set-user-id from an archive
      {3, unix_attrs(0102755), 0755},  // nor set-group-id
      {0, 0x20, 0664},                 {0, 0x21, 0444},
      {3, 0, 0664},                    // no attributes: libarchive's default
      {11, 0x20, 0664},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so "f" is always created anew and cannot keep the mode of the
    // case before.
    TempDir t;
    fs::create_directories(t / "stage");
    write_file(t / "p.zip", build_zip({{"f", "data", c.host, c.attrs, false}}));
    // unpack_zip reads from an open descriptor, not a path, and the test closes it itself
    // afterwards.
    int fd = ::open((t / "p.zip").c_str(), O_RDONLY);
    ASSERT_TRUE(updater::unpack_zip(fd, t / "stage")) << c.host << " " << c.attrs;
    ::close(fd);
    // The mask 07777 includes the set-id bits; with 0777 a leftover 04755 would pass as 0755.
    EXPECT_EQ(perms(t / "stage" / "f") & 07777, c.want) << c.host << " " << std::oct << c.attrs;
  }
}

// Entries that would leave the stage folder are skipped one by one and the rest is still unpacked,
// so the call as a whole succeeds.
TEST(UpdateUnpack, SkipsEscapingNamesAndWritesOnlyFilesAndFolders) {
  TempDir t;
  fs::path stage = t / "stage";
  fs::create_directories(stage / "deep");
  // The stage lies directly below the temporary folder, so "../x" and "a/../../z" would land
  // beside it, where the checks look. "a/../b" resolves to "b". The link entry has the symbolic
  // link type in its mode, with the target as its data.
  std::string zip = build_zip({
      {"../x", "escape"},
      {"/abs/y", "escape"},
      {"a/../../z", "escape"},
      {"..\\w", "escape"},
      {"a/../b", "kept", 3, unix_attrs(0100644)},
      {"link", "target/elsewhere", 3, unix_attrs(0120777), false},
      {"dos.txt", "ro", 0, 0x21, false},
      {"tool", "#!/bin/sh\n", 3, unix_attrs(0104755)},
      {"d/", "", 3, unix_attrs(040700), false},
      {"plain", std::string(100000, 'q'), 3, 0},
  });
  write_file(t / "p.zip", zip);
  int fd = ::open((t / "p.zip").c_str(), O_RDONLY);
  ASSERT_TRUE(updater::unpack_zip(fd, stage));
  ::close(fd);
  EXPECT_FALSE(fs::exists(t / "x"));
  EXPECT_FALSE(fs::exists("/abs/y"));
  EXPECT_FALSE(fs::exists(t / "z"));
  EXPECT_FALSE(fs::exists(t / "w"));
  EXPECT_EQ(read_file(stage / "b"), "kept");
  // The link entry must come out as a regular file holding the target text. A real link could send
  // a later entry's data outside the stage folder.
  EXPECT_TRUE(S_ISREG(perms(stage / "link")));
  EXPECT_EQ(read_file(stage / "link"), "target/elsewhere");
  EXPECT_EQ(perms(stage / "dos.txt") & 07777, 0444u);
  EXPECT_EQ(perms(stage / "tool") & 07777, 0755u);  // no set-user-id from an archive
  EXPECT_TRUE(fs::is_directory(stage / "d"));
  EXPECT_EQ(read_file(stage / "plain"), std::string(100000, 'q'));
}

// The two error prefixes separate the stages: bytes that are not an archive fail on opening, and
// damaged contents fail while being extracted.
TEST(UpdateUnpack, DamagedArchives) {
  TempDir t;
  fs::create_directories(t / "stage");
  // Each call rewrites the same file and opens it again, so reading starts at offset 0 of the new
  // bytes.
  auto unpack = [&](const std::string& bytes) {
    write_file(t / "p.zip", bytes);
    int fd = ::open((t / "p.zip").c_str(), O_RDONLY);
    auto r = updater::unpack_zip(fd, t / "stage");
    ::close(fd);
    return r;
  };
  auto r = unpack("this is not a zip archive at all");
  ASSERT_FALSE(r);
  // Just the prefix is compared; the detail after the colon is left open.
  EXPECT_TRUE(r.error().starts_with("安装包格式无效：")) << r.error();
  std::string zip = build_zip({{"f.txt", "hello world", 3, unix_attrs(0100644), false}});
  // The search needs the file's bytes to stand uncompressed in the archive. One letter is replaced
  // in place ("jello world"), so sizes and offsets stay right and only the checksum fails.
  zip[zip.find("hello")] = 'j';  // data no longer matches its CRC-32
  r = unpack(zip);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("解压失败：")) << r.error();
}

// Offsets into a zip from build_zip: its end record, and each central record.
std::size_t end_record(const std::string& zip) { return zip.size() - 22; }
// Reads four bytes, lowest first, by starting at the highest: 50 4B 01 02 builds up as 02, 0201,
// 02014B, 02014B50. The cast stops bytes above 7F from being sign-extended. There is no bounds
// check, so at + 3 must lie inside the string.
uint32_t le32(const std::string& s, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
// Returns the offset of each central record in directory order. It relies on a 22-byte end record
// without an archive comment, and on plain archives, since it takes the directory offset from that
// record and not from the Zip64 ones.
std::vector<std::size_t> central_records(const std::string& zip) {
  std::vector<std::size_t> out;
  // The end record holds the start of the central directory at byte 16.
  std::size_t pos = le32(zip, end_record(zip) + 16);
  while (pos < end_record(zip)) {
    out.push_back(pos);
    // A central record is 46 fixed bytes plus name, extra field and comment, whose 16-bit lengths
    // stand at 28, 30 and 32. le32 reads four bytes, so the mask keeps the wanted two. A record
    // with only the name "one" takes 46 + 3 = 49 bytes.
    pos += 46 + (le32(zip, pos + 28) & 0xFFFF) + (le32(zip, pos + 30) & 0xFFFF) + (le32(zip, pos + 32) & 0xFFFF);
  }
  return out;
}

// The central directory in reverse, so its order differs from the order of
// the data: each file still gets its own mode and bytes.
TEST(UpdateUnpack, DirectoryOrderDiffersFromDataOrder) {
  TempDir t;
  fs::create_directories(t / "stage");
  std::string zip = build_zip({{"one", "first", 3, unix_attrs(0100600)},
                               {"sub\\two", "second", 3, unix_attrs(0100755)},
                               {"three", "third", 0, 0x21, false}});
  auto recs = central_records(zip);
  std::string reversed;
  // The test comes before the decrement, so the unsigned index visits 2, 1, 0 and then stops. Each
  // record runs up to the next one, and the last up to the end record.
  for (std::size_t i = recs.size(); i-- > 0;)
    reversed += zip.substr(recs[i], (i + 1 < recs.size() ? recs[i + 1] : end_record(zip)) - recs[i]);
  // The reversed directory has the same length as the old one, so the end record stays valid.
  // Every record keeps its own offset to its data, wherever it now stands.
  zip.replace(recs[0], reversed.size(), reversed);
  write_file(t / "p.zip", zip);
  int fd = ::open((t / "p.zip").c_str(), O_RDONLY);
  ASSERT_TRUE(updater::unpack_zip(fd, t / "stage"));
  ::close(fd);
  EXPECT_EQ(read_file(t / "stage" / "one"), "first");
  // Pairing records with data by position would give "one" the 0444 of "three", and "three" the
  // 0600 of "one".
  EXPECT_EQ(perms(t / "stage" / "one") & 07777, 0600u);
  // libarchive reads a backslash as a separator.
  EXPECT_EQ(read_file(t / "stage" / "sub" / "two"), "second");
  EXPECT_EQ(perms(t / "stage" / "sub" / "two") & 07777, 0755u);
  EXPECT_EQ(read_file(t / "stage" / "three"), "third");
  EXPECT_EQ(perms(t / "stage" / "three") & 07777, 0444u);
}

// Zip64 archives (every size and offset in the Zip64 records) unpack like
// plain ones.
TEST(UpdateUnpack, Zip64Archive) {
  TempDir t;
  fs::create_directories(t / "stage");
  const std::string big(300000, 'z');
  write_file(t / "p.zip", build_zip({{"Corvane.app/corvane", "#!/bin/sh\n", 3, unix_attrs(0100755)},
                                     {"Corvane.app/big", big, 3, unix_attrs(0100644), false},
                                     {"../escape", "x"}},
                                    /*zip64=*/true));
  int fd = ::open((t / "p.zip").c_str(), O_RDONLY);
  auto r = updater::unpack_zip(fd, t / "stage");
  ::close(fd);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(t / "stage" / "Corvane.app" / "corvane"), "#!/bin/sh\n");
  EXPECT_EQ(perms(t / "stage" / "Corvane.app" / "corvane") & 07777, 0755u);
  EXPECT_EQ(read_file(t / "stage" / "Corvane.app" / "big"), big);
  // Escaping names are skipped in this format too: the stage is one level below t, so "../escape"
  // would appear here.
  EXPECT_FALSE(fs::exists(t / "escape"));
}

// Unlike an escaping name, which is skipped, an encrypted entry makes the whole unpacking fail, in
// plain and Zip64 archives alike.
TEST(UpdateUnpack, RefusesEncryptedEntries) {
  for (bool zip64 : {false, true}) {
    TempDir t;
    fs::create_directories(t / "stage");
    ZipItem secret{"b.txt", "beta", 3, unix_attrs(0100644), false};
    secret.encrypted = true;
    write_file(t / "p.zip", build_zip({{"a.txt", "alpha", 3, unix_attrs(0100644), false}, secret}, zip64));
    int fd = ::open((t / "p.zip").c_str(), O_RDONLY);
    auto r = updater::unpack_zip(fd, t / "stage");
    ::close(fd);
    ASSERT_FALSE(r) << zip64;
    EXPECT_EQ(r.error(), "解压失败：encrypted entry: b.txt") << zip64;
    // The refusal must come before the output file is created, so not even an empty one is left.
    EXPECT_FALSE(fs::exists(t / "stage" / "b.txt")) << zip64;
  }
}

// The search goes down through nested folders and accepts only a folder ending in ".app".
TEST(UpdateFindBundle, Rules) {
  TempDir t;
  fs::create_directories(t / "a" / "pkg" / "inner" / "New.app");
  // This file lies nearer the top than the real folder, so a search going by name alone would
  // return it.
  write_file(t / "a" / "readme.app", "a file, not a folder");
  EXPECT_EQ(updater::find_app_bundle(t / "a"), t / "a" / "pkg" / "inner" / "New.app");
  write_file(t / "b" / "New.app", "plain file");
  EXPECT_FALSE(updater::find_app_bundle(t / "b"));
  // A root that does not exist gives an empty result, the same as a root without a match.
  EXPECT_FALSE(updater::find_app_bundle(t / "missing"));
}

// The new version answers "--version" like the real one and otherwise
// reports how it was started.
const char* kNewScript =
    "#!/bin/sh\n"
    "if [ \"$1\" = --version ]; then echo 'Corvane 9.0 (linux-x86_64)'; exit 0; fi\n"
    "echo \"$CORVANE_RELAUNCHED $*\" > \"$CORVANE_TEST_MARKER\"\n";

// Gives each test an install folder, a data directory and a package path of its own, all below one
// temporary folder. Tests build a package, call install_into with target(), then check the
// folders, the finished flag and, after a relaunch, the marker file.
class UpdateInstall : public ::testing::Test {
 protected:
  // Must stay the first member: the initialisers below use its path, and it is destroyed after
  // them.
  TempDir t;
  ScopedEnv data{"CORVANE_DATA_DIR", (t.path() / "data").string()};
  // Unset here, so a "1" in the marker can only come from the relaunch.
  ScopedEnv relaunched{"CORVANE_RELAUNCHED", std::nullopt};
  // Where the new version's script reports how it was started.
  ScopedEnv marker_path{"CORVANE_TEST_MARKER", (t.path() / "marker").string()};
  fs::path apps = t / "apps";
  fs::path bundle = apps / "Corvane.app";
  fs::path package = t / "pkg.zip";
  // Set by the finish callback from target(); it must stay false when an installation fails.
  bool finished = false;

  void SetUp() override {
    write_file(bundle / "corvane", "#!/bin/sh\necho old\n");
    fs::permissions(bundle / "corvane", fs::perms(0755));
    // No package contains this file, so its absence afterwards shows that the folder was replaced
    // and not merged.
    write_file(bundle / "old-only.txt", "old");
  }

  // The callback captures the fixture, so the returned target must not outlive the test.
  updater::InstallTarget target() {
    updater::InstallTarget tg;
    tg.exe = bundle / "corvane";
    // "abc" is only an operand for the relaunch to strip; the digest that is compared is the one
    // passed to install_into. Of these four, "--keep" alone reaches the new version.
    tg.args = {"--update-install", package.string(), "abc", "--keep"};
    tg.finish = [this] { finished = true; };
    return tg;
  }

  void make_package(std::vector<ZipItem> items) { write_file(package, build_zip(items)); }

  // Sorted because directory order is unspecified. A folder that cannot be opened gives an empty
  // list, so "stage is empty" also holds when no stage was ever made.
  std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  void expect_old_version_in_place() {
    EXPECT_EQ(read_file(bundle / "corvane"), "#!/bin/sh\necho old\n");
    EXPECT_EQ(entries(apps), std::vector<std::string>{"Corvane.app"});  // no backup beside it
    EXPECT_TRUE(entries(updater::stage_root()).empty());
    EXPECT_FALSE(finished);
  }
};

TEST_F(UpdateInstall, ReplacesTheInstallFolderAndRelaunches) {
  make_package({{"Corvane-9.0/Corvane.app/corvane", kNewScript, 3, unix_attrs(0100755)},
                {"Corvane-9.0/Corvane.app/lib/data.txt", "new data"}});
  // Taken before the installation, which deletes the package when it succeeds.
  const std::string sha = *util::sha256_file(package);
  ASSERT_TRUE(updater::install_into({package.string(), sha, 0, "", "zip"}, target()));
  EXPECT_TRUE(finished);
  EXPECT_EQ(read_file(bundle / "corvane"), kNewScript);
  EXPECT_EQ(read_file(bundle / "lib" / "data.txt"), "new data");
  EXPECT_FALSE(fs::exists(bundle / "old-only.txt"));
  EXPECT_EQ(entries(apps), std::vector<std::string>{"Corvane.app"});
  EXPECT_FALSE(fs::exists(package));
  EXPECT_TRUE(entries(updater::stage_root()).empty());
  // The new version ran with the marker set and the update switches removed.
  std::string marker;
  // The new version runs on its own after install_into returns, so its marker is polled for up to
  // 200 × 25 ms = 5 s.
  for (int i = 0; i < 200 && marker.empty(); ++i) {
    marker = read_file(t / "marker");
    if (marker.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(marker, "1 --keep\n");
}

TEST_F(UpdateInstall, WithoutDigestInstallsWithoutComparing) {
  make_package({{"Corvane.app/corvane", kNewScript, 3, unix_attrs(0100755)}});
  ASSERT_TRUE(updater::install_into({package.string(), "", 0, "", "zip"}, target()));
  EXPECT_EQ(read_file(bundle / "corvane"), kNewScript);
  // Waiting also lets the script write its marker before the temporary folder is removed.
  for (int i = 0; i < 200 && read_file(t / "marker").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(read_file(t / "marker"), "1 --keep\n");
}

TEST_F(UpdateInstall, FailuresKeepTheRunningVersion) {
  struct Case {
    const char* what;
    std::vector<ZipItem> items;
    std::string want;
    // True in every row below: a package that proves unusable is kept, and only a digest mismatch,
    // tested after the loop, discards it.
    bool package_kept;
  };
  const std::vector<Case> cases = {
      {"no install folder", {{"Other/corvane", kNewScript, 3, unix_attrs(0100755)}}, "安装包内未找到 Corvane.app", true},
      {"no executable", {{"Corvane.app/other", kNewScript, 3, unix_attrs(0100755)}}, "新版本可执行文件缺失，已恢复旧版本", true},
      {"executable without x bit", {{"Corvane.app/corvane", kNewScript, 3, unix_attrs(0100644)}},
       "新版本可执行文件缺失，已恢复旧版本", true},
      // An executable that has the x bit but does not run or answer.
      {"random bytes", {{"Corvane.app/corvane", std::string("\x7f\x45\x4c\x46\x01\x99garbage", 14), 3, unix_attrs(0100755)}},
       "新版本无法启动（Exec format error），已恢复旧版本", true},
      {"fails to start", {{"Corvane.app/corvane", "#!/bin/sh\nexit 3\n", 3, unix_attrs(0100755)}},
       "新版本无法启动（退出码 3），已恢复旧版本", true},
      {"another program", {{"Corvane.app/corvane", "#!/bin/sh\necho hello world\n", 3, unix_attrs(0100755)}},
       "新版本无法启动（版本信息不符：hello world），已恢复旧版本", true},
  };
  // The cases share one install folder. Each starts from the state that
  // expect_old_version_in_place confirmed for the one before.
  for (const auto& c : cases) {
    make_package(c.items);
    auto r = updater::install_into({package.string(), *util::sha256_file(package), 0, "", "zip"}, target());
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.want) << c.what;
    EXPECT_EQ(fs::exists(package), c.package_kept) << c.what;
    expect_old_version_in_place();
  }
  // A digest that differs discards the package before anything is unpacked.
  make_package({{"Corvane.app/corvane", kNewScript, 3, unix_attrs(0100755)}});
  auto r = updater::install_into({package.string(), std::string(64, '0'), 0, "", "zip"}, target());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "安装前校验失败，已丢弃安装包，当前版本不受影响");
  EXPECT_FALSE(fs::exists(package));
  expect_old_version_in_place();
  // Depends on the mismatch above having deleted the package; the missing file is reported as its
  // own error.
  r = updater::install_into({package.string(), "", 0, "", "zip"}, target());
  EXPECT_EQ(r.error(), "更新包已不存在，请重新下载");
}

TEST_F(UpdateInstall, RunningFromAPlainFolder) {
  make_package({{"Corvane.app/corvane", kNewScript, 3, unix_attrs(0100755)}});
  auto tg = target();
  write_file(t / "bin" / "corvane", "x");
  // The parent folder "bin" does not end in ".app", so the installation is refused with nothing
  // staged and the package kept.
  tg.exe = t / "bin" / "corvane";
  auto r = updater::install_into({package.string(), "", 0, "", "zip"}, tg);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "当前不是标准应用包，无法自动更新");
  EXPECT_TRUE(entries(updater::stage_root()).empty());
  EXPECT_TRUE(fs::exists(package));
}

TEST_F(UpdateInstall, DataDirectoryOnAnotherFileSystem) {
  // A rename cannot cross file systems, and differing device numbers show that these two are
  // separate.
  struct stat a {}, b {};
  if (::stat("/dev/shm", &a) != 0 || ::stat(t.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system";
  fs::path shm_data = fs::path("/dev/shm") / ("corvane-test-" + std::to_string(::getpid()));
  ScopedEnv on_shm("CORVANE_DATA_DIR", shm_data.string());
  make_package({{"Corvane.app/corvane", kNewScript, 3, unix_attrs(0100755)}});
  // The new folder is unpacked beside the install folder, so the swap is a
  // rename even when the data directory lies elsewhere.
  auto r = updater::install_into({package.string(), "", 0, "", "zip"}, target());
  // Cleaned up before the assertion, which leaves the test on failure and would strand the folder
  // in /dev/shm.
  fs::remove_all(shm_data);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(bundle / "corvane"), kNewScript);
  EXPECT_EQ(entries(apps), std::vector<std::string>{"Corvane.app"});
}

TEST_F(UpdateInstall, WithoutAnExchangingRenameTheBackupIsGoneAfterwards) {
  make_package({{"Corvane.app/corvane", kNewScript, 3, unix_attrs(0100755)}});
  auto tg = target();
  // Forces the way with two renames, where the old folder is first moved aside as a backup.
  tg.exchange = false;
  ASSERT_TRUE(updater::install_into({package.string(), "", 0, "", "zip"}, tg));
  EXPECT_EQ(read_file(bundle / "corvane"), kNewScript);
  EXPECT_EQ(entries(apps), std::vector<std::string>{"Corvane.app"});
}

// Reports another version than kNewScript, so the file contents show whether the install or the
// backup was kept.
const char* kAnswering = "#!/bin/sh\necho 'Corvane 0.2.1 (linux-x86_64)'\n";
const char* kSilent = "#!/bin/sh\nexit 1\n";

// A backup that a swap without exchange left beside the install folder (a
// kill between its two renames) is put back when the install folder is
// missing or does not answer, and dropped once the install answers.
TEST_F(UpdateInstall, RepairPutsABackupBackOnlyWhenNeeded) {
  struct Case {
    const char* what;
    // An empty string means the folder exists but holds no executable.
    std::optional<std::string> install;  // the install's executable; none: no install folder
    std::string backup;
    // The caller vouches for the install: a silent one is then left alone and the backup is still
    // dropped.
    bool known_good;
    std::string want_install;  // "" = still missing
    std::vector<std::string> want_entries;
  };
  const std::string backup_name = ".Corvane-updating-1700000000000.old";
  const std::vector<Case> cases = {
      {"install missing", std::nullopt, kAnswering, false, kAnswering, {"Corvane.app"}},
      {"install without executable", "", kAnswering, false, kAnswering, {"Corvane.app"}},
      {"install does not answer", kSilent, kAnswering, false, kAnswering, {"Corvane.app"}},
      {"install answers", kNewScript, kAnswering, false, kNewScript, {"Corvane.app"}},
      {"running from the install", kSilent, kAnswering, true, kSilent, {"Corvane.app"}},
      {"backup does not answer either", std::nullopt, kSilent, false, "", {backup_name}},
  };
  for (const auto& c : cases) {
    // Every case rebuilds the folder, since the one before may have moved or deleted the backup.
    fs::remove_all(apps);
    if (c.install) {
      fs::create_directories(bundle);
      if (!c.install->empty()) {
        write_file(bundle / "corvane", *c.install);
        fs::permissions(bundle / "corvane", fs::perms(0755));
      }
    }
    write_file(apps / backup_name / "corvane", c.backup);
    fs::permissions(apps / backup_name / "corvane", fs::perms(0755));
    updater::repair_install(bundle, "corvane", c.known_good);
    EXPECT_EQ(read_file(bundle / "corvane"), c.want_install) << c.what;
    // The last case keeps its backup although it does not answer, because it is the only copy
    // left.
    EXPECT_EQ(entries(apps), c.want_entries) << c.what;
  }
}

// The next installation repairs first: with only the backup left, it still
// finds its install folder and replaces it.
TEST_F(UpdateInstall, NextInstallRepairsFirst) {
  // The target's executable path now names nothing until the repair has moved the backup into
  // place.
  fs::remove_all(bundle);
  write_file(apps / ".Corvane-updating-1700000000000.old" / "corvane", kAnswering);
  fs::permissions(apps / ".Corvane-updating-1700000000000.old" / "corvane", fs::perms(0755));
  make_package({{"Corvane.app/corvane", kNewScript, 3, unix_attrs(0100755)}});
  auto r = updater::install_into({package.string(), "", 0, "", "zip"}, target());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(bundle / "corvane"), kNewScript);
  EXPECT_EQ(entries(apps), std::vector<std::string>{"Corvane.app"});
}

TEST_F(UpdateInstall, CommandNeedsADownloadOfThisRun) {
  // The last download is state shared by the whole process, so it is cleared in case another test
  // set it.
  updater::LAST_DL.value.reset();
  state::AppState state(std::move(*db::open_at(t.path() / "x.sqlite")));
  state::NullEventSink sink;
  commands::Env cenv{state, sink, {}};
  auto r = commands::dispatch(cenv, "update_install", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "还没有下载好的更新包");
}

}  // namespace
}  // namespace updater_test
