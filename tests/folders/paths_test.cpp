// Relative-path helpers, name rules and the library root look-up.
#include <gtest/gtest.h>

#include "../fsops/library_fixture.hpp"
#include "folders/folders.hpp"
#include "fsops/fsops.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Two checks work together: the text of the path must be free of "." and ".." parts, and the place
// it leads to, with links resolved, must lie inside the root.
TEST(RelPaths, InsideRootRefusesEscapes) {
  TempDir t;
  fs::path root = t / "lib";
  fs::create_directories(root / "a" / "b");
  fs::create_directories(t / "outside");
  fs::create_directory_symlink(t / "outside", root / "out");
  fs::create_directory_symlink(root / "a", root / "in");
  struct Case {
    std::string rel;
    // "a/new" passes although it does not exist, which creating something there needs. "in/b"
    // passes because its link stays inside, "out" fails because its link leaves the root, and
    // "./a" fails although it would stay inside. The length 3 keeps the NUL byte in the string;
    // without it the text would end at "a".
    bool ok;
  } cases[] = {{"", true},          {"a/b", true},          {"a/new", true},       {"in/b", true},
               {"..", false},       {"../x", false},        {"a/../../b", false},  {"./a", false},
               {"a/./b", false},    {"out", false},         {"out/x", false},      {std::string("a\0b", 3), false},
               {"/etc", false}};
  for (const auto& c : cases) {
    auto r = folders::inside_root(root, c.rel);
    EXPECT_EQ(bool(r), c.ok) << c.rel;
  }
  // The message tells which check refused: a bad path text, or a link that leads outside.
  EXPECT_EQ(folders::inside_root(root, "..").error(), "路径无效：..");
  EXPECT_EQ(folders::inside_root(root, "out/x").error(), "路径指向素材库之外：out/x");
}

TEST(RelPaths, NormalFormJoinParentName) {
  struct Case {
    // Backslashes become slashes, and spaces, the ideographic space U+3000 and slashes are
    // stripped from both ends. parent_of and name_of cut at the last slash of that form, so "a//b"
    // gives the parent "a/".
    std::string in, norm, parent, name;
  } cases[] = {
      {"  /a/b/  ", "a/b", "a", "b"},
      {"\\a\\b\\", "a/b", "a", "b"},
      {"///", "", "", ""},
      {"", "", "", ""},
      {"a//b", "a//b", "a/", "b"},
      {"\u3000a\u3000", "a", "", "a"},
      {"x/y/z", "x/y/z", "x/y", "z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folders::norm_rel(c.in), c.norm) << c.in;
    EXPECT_EQ(folders::parent_of(c.in), c.parent) << c.in;
    EXPECT_EQ(folders::name_of(c.in), c.name) << c.in;
  }
  EXPECT_EQ(folders::join_rel("", "x"), "x");
  // The base is normalised before joining, and an empty base adds no slash, so a result never
  // starts with one here.
  EXPECT_EQ(folders::join_rel("/p/", "x"), "p/x");
  EXPECT_EQ(folders::join_rel(" a/b ", "c d"), "a/b/c d");
}

// A path counts as below itself. Otherwise the folder name must be followed by a slash, which is
// why "a_bc/x.jpg" is not below "a_b".
TEST(RelPaths, BelowIsBytewiseWithoutWildcards) {
  EXPECT_TRUE(folders::is_below("a_b", "a_b"));
  EXPECT_TRUE(folders::is_below("a_b/x.jpg", "a_b"));
  EXPECT_FALSE(folders::is_below("axb/x.jpg", "a_b"));
  EXPECT_FALSE(folders::is_below("A_b/x.jpg", "a_b"));
  EXPECT_FALSE(folders::is_below("a_bc/x.jpg", "a_b"));
  EXPECT_FALSE(folders::is_below("a%", "a_"));
}

TEST(NameRules, FolderNames) {
  struct Case {
    std::string in;
    // When several rules are broken, the first bad character decides: "a:b?" reports the colon and
    // "a?b:" the question mark. Tabs are trimmed at the ends but refused inside, while \x01 is
    // allowed. The literal "a\x01" "b" is split because b would otherwise be read as another hex
    // digit.
    std::string want;  // the trimmed name, or the message
    bool ok;
  } cases[] = {
      {"  photos\t", "photos", true},
      {"a\x01" "b", "a\x01" "b", true},
      {std::string(120, 'x'), std::string(120, 'x'), true},
      {std::string(121, 'x'), "文件夹名太长（最多 120 个字符）", false},
      {"", "文件夹名不能为空", false},
      {" \u3000 ", "文件夹名不能为空", false},
      {".hidden", "文件夹名不能以 . 开头（隐藏文件夹不会出现在列表里）", false},
      {"..", "文件夹名不能以 . 开头（隐藏文件夹不会出现在列表里）", false},
      {"a\tb", "文件夹名不能包含控制字符", false},
      {std::string("a\0b", 3), "文件夹名不能包含控制字符", false},
      {"a/b", "文件夹名不能包含 / 或 \\", false},
      {"a\\b", "文件夹名不能包含 / 或 \\", false},
      {"a:b?", "文件夹名不能包含冒号 :", false},
      {"a?b:", "文件夹名不能包含字符 ?", false},
      {"a|b", "文件夹名不能包含字符 |", false},
      {"say \"hi\"", "文件夹名不能包含字符 \"", false},
  };
  for (const auto& c : cases) {
    auto r = folders::validate_name(c.in);
    if (c.ok) {
      ASSERT_TRUE(r) << c.in << ": " << r.error();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), c.want) << c.in;
    }
  }
  std::string cjk;
  for (int i = 0; i < 120; ++i) cjk += "图";
  // The limit counts characters, not bytes; one more character makes 121 and is refused.
  EXPECT_TRUE(folders::validate_name(cjk));  // 360 bytes, 120 characters
  EXPECT_FALSE(folders::validate_name(cjk + "图"));
}

TEST(NameRules, FileNames) {
  struct Case {
    // The extension is what follows the last dot and needs 1 to 12 letters or digits. "Makefile"
    // has no dot and gets its own message, "a." has an empty extension. The length limit covers
    // the whole name: 121 letters plus ".t" make 123.
    std::string in, want;
    bool ok;
  } cases[] = {
      {" note.txt ", "note.txt", true},
      {"a.b.JPEG", "a.b.JPEG", true},
      {"x." + std::string(12, '1'), "x." + std::string(12, '1'), true},
      {"x." + std::string(13, '1'), "扩展名不合法（只能是 1-12 位字母或数字）", false},
      {"Makefile", "文件名需要带扩展名，例如 note.txt", false},
      {"a.", "扩展名不合法（只能是 1-12 位字母或数字）", false},
      {"a.t-x", "扩展名不合法（只能是 1-12 位字母或数字）", false},
      {"", "文件名不能为空", false},
      {".env", "文件名不能以 . 开头（隐藏文件不会出现在列表里）", false},
      {"a\tb.txt", "文件名不能包含控制字符", false},
      {"a/b.txt", "文件名不能包含 / 或 \\", false},
      {"a:b.txt", "文件名不能包含冒号 :", false},
      {"a*b.txt", "文件名不能包含字符 *", false},
      {std::string(121, 'n') + ".t", "文件名太长（最多 120 个字符）", false},
  };
  for (const auto& c : cases) {
    auto r = fsops::validate_file_name(c.in);
    if (c.ok) {
      ASSERT_TRUE(r) << c.in << ": " << r.error();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), c.want) << c.in;
    }
  }
}

class LibRoot : public fixture::Library {};

TEST_F(LibRoot, FoundMissingRowAndRemovedFolder) {
  auto r = folders::lib_root(conn, lib);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, root);
  EXPECT_EQ(folders::lib_root(conn, 999).error(), "素材库不存在");
  fs::path gone = tmp() / "gone";
  // This library has a row but no folder on disk, so the answer names the path instead of saying
  // that the library does not exist.
  int64_t other = add_library(gone);
  EXPECT_EQ(folders::lib_root(conn, other).error(), "素材库文件夹不存在或不可访问：" + gone.string());
}

}  // namespace
