/*
 * Checks archive listing, document text extraction and asset info against files the tests build in
 * temporary folders. Small helpers write zip, 7z, tar and gzip data with libarchive and zlib, so
 * the readers face real archives, and the expected names, sizes and texts sit next to the input.
 * The first tests call the preview functions directly on a path. The later ones share a fixture
 * that opens a database, registers one library and adds assets by relative path, so a call goes
 * from asset id to database row to file. Each row must be added before its id is queried.
 */
#include <gtest/gtest.h>
#include <locale.h>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "models/classify.hpp"
#include "preview/archive_listing.hpp"
#include "preview/asset_info.hpp"
#include "preview/doc_text.hpp"
#include "support/support.hpp"
#include "updater/zip_builder.hpp"
#include "util/utf8.hpp"

namespace {

using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// Tests fill this by position, as in {"folder/", "", true}, so the order of the fields matters.
// When dir is set it wins over link, and a link carries no data of its own.
struct Entry {
  std::string name;
  std::string data;
  bool dir = false;
  bool encrypted = false;
  std::string link;  // a symbolic link to this target
};

// Writes an archive with libarchive in the given format ("zip", "7zip", "gnutar").
// Encryption is set per archive: the first entry's flag decides for all.
void write_archive(const fs::path& p, const char* format, const std::vector<Entry>& entries) {
  // Written as a tool in a UTF-8 session writes it; the reader under test
  // runs in the test's own "C" locale again.
  locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // uselocale changes the calling thread only. libarchive converts narrow names from the current
  // locale's charset, so without this switch names outside ASCII could not be stored as Unicode.
  // The old locale is put back before the new one is freed, since a locale in use must not be
  // freed.
  locale_t before = ::uselocale(utf8);
  archive* w = archive_write_new();
  archive_write_set_format_by_name(w, format);
  // Options and passphrase have to be set before the archive is opened for writing. The empty
  // check guards front() on a list without entries.
  if (!entries.empty() && entries.front().encrypted) {
    archive_write_set_options(w, "zip:encryption=zipcrypt");
    archive_write_set_passphrase(w, "secret");
  }
  archive_write_open_filename(w, p.c_str());
  for (const auto& e : entries) {
    archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_filetype(ae, e.dir ? AE_IFDIR : !e.link.empty() ? AE_IFLNK : AE_IFREG);
    if (!e.link.empty()) archive_entry_set_symlink(ae, e.link.c_str());
    archive_entry_set_perm(ae, 0644);
    // The header is written before the data, so the size has to be known here. Directories and
    // links declare 0 bytes.
    archive_entry_set_size(ae, e.dir || !e.link.empty() ? 0 : static_cast<la_int64_t>(e.data.size()));
    archive_write_header(w, ae);
    if (!e.dir) archive_write_data(w, e.data.data(), e.data.size());
    archive_entry_free(ae);
  }
  archive_write_close(w);
  archive_write_free(w);
  ::uselocale(before);
  ::freelocale(utf8);
}

// Compresses in a single deflate call. Adding 16 to the window bits asks zlib for a gzip wrapper
// instead of a zlib one. Z_FINISH in one call needs room for the whole result, so the buffer is
// the input size plus 128 bytes, which covers header, trailer and block overhead for the small
// inputs used here.
std::string gzip_bytes(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(data.size() + 128, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(ArchiveListing, ZipLimitsDirsSizesAndPasswords) {
  TempDir tmp;
  std::vector<Entry> many;
  // Names run from f0.txt to f349.txt. The listing keeps the first 300 entries but goes on
  // counting, so total is 350 while the array has 300.
  for (int i = 0; i < 350; ++i) many.push_back({"f" + std::to_string(i) + ".txt", "x"});
  write_archive(tmp / "many.zip", "zip", many);
  auto l = preview::archive_listing(tmp / "many.zip", "zip");
  ASSERT_TRUE(l);
  EXPECT_EQ((*l)["entries"].size(), 300u);
  EXPECT_EQ((*l)["total"], 350);
  EXPECT_EQ((*l)["truncated"], true);
  EXPECT_EQ((*l)["limit"], 300);

  // The boundary case: exactly 300 entries fill the limit and nothing is left out, so truncated
  // must stay false.
  many.resize(300);
  write_archive(tmp / "exact.zip", "zip", many);
  EXPECT_EQ((*preview::archive_listing(tmp / "exact.zip", "zip"))["truncated"], false);

  write_archive(tmp / "mixed.zip", "zip",
                {{"folder/", "", true}, {"big.txt", std::string(900, 'a')}});
  // The whole reply is compared as text, which fixes the member names, their alphabetical order
  // and the trailing slash of the folder name as well as the values.
  auto m = preview::archive_listing(tmp / "mixed.zip", "zip");
  ASSERT_TRUE(m);
  EXPECT_EQ(util::dump_compact(*m),
            R"({"entries":[{"is_dir":true,"name":"folder/","size":0},{"is_dir":false,"name":"big.txt","size":900}],)"
            R"("limit":300,"total":2,"truncated":false})");

  write_archive(tmp / "locked.zip", "zip", {{"a.txt", "secret", false, true}, {"b.txt", "more", false, true}});
  auto locked = preview::archive_listing(tmp / "locked.zip", "zip");
  ASSERT_TRUE(locked);
  EXPECT_EQ((*locked)["total"], 0);  // entries that need a password are neither listed nor counted

  // A file that is no zip and a path that does not exist both give no value at all, unlike the
  // locked archive above, which gives a listing with total 0.
  write_file(tmp / "junk.zip", "not a zip at all");
  EXPECT_FALSE(preview::archive_listing(tmp / "junk.zip", "zip"));
  EXPECT_FALSE(preview::archive_listing(tmp / "absent.zip", "zip"));
}

// Names outside ASCII, as current tools write them: pax headers in tar,
// UTF-16 names in 7z, the UTF-8 flag in zip. None of them may end the
// listing or lose its name; a 7z link shows its target.
TEST(ArchiveListing, NamesOutsideAsciiAndLinks) {
  TempDir tmp;
  const std::vector<Entry> entries = {{"a.txt", "1"}, {"照片/夏天 é.jpg", "22"}, {"z.txt", "333"}};
  const std::string want_names = "a.txt|照片/夏天 é.jpg|z.txt|";
  // Joins the names with a bar after each one, so a lost, extra or reordered entry shows up in one
  // string comparison.
  auto names = [](const util::Json& l) {
    std::string out;
    for (const auto& e : l["entries"]) out += e["name"].get<std::string>() + "|";
    return out;
  };
  for (const char* format : {"pax", "zip", "7zip"}) {
    write_archive(tmp / "u.arc", format, entries);
    // The file is called u.arc for all three formats, so its name tells nothing about the type;
    // the extension is passed separately. The pax format is an extended tar and is therefore
    // listed as "tar".
    const std::string ext = std::string(format) == "pax" ? "tar" : std::string(format) == "zip" ? "zip" : "7z";
    auto l = preview::archive_listing(tmp / "u.arc", ext);
    ASSERT_TRUE(l) << format;
    EXPECT_EQ(names(*l), want_names) << format;
    EXPECT_EQ((*l)["total"], 3) << format;
    EXPECT_EQ((*l)["entries"][2]["size"], 3) << format;
    if (ext == "tar") {
      // The same tar bytes inside gzip must list the same names, which covers the compressed path
      // without building a second archive.
      write_file(tmp / "u.tgz", gzip_bytes(testing_support::read_file(tmp / "u.arc")));
      auto g = preview::archive_listing(tmp / "u.tgz", "tgz");
      ASSERT_TRUE(g);
      EXPECT_EQ(names(*g), want_names);
    }
  }
  // The fifth field makes this entry a symbolic link. Its listed name becomes the link's own name,
  // an arrow and the target.
  write_archive(tmp / "l.7z", "7zip", {{"target.txt", "x"}, {"链接", "", false, false, "target.txt"}});
  auto l = preview::archive_listing(tmp / "l.7z", "7z");
  ASSERT_TRUE(l);
  EXPECT_EQ(names(*l), "target.txt|链接 -> target.txt|");
}

// A zip name without the UTF-8 flag is code page 437; with the flag it is UTF-8.
TEST(ArchiveListing, ZipNamesWithoutTheUtf8FlagAreCodePage437) {
  TempDir tmp;
  // In code page 437 byte 0x91 is æ, 0x86 is å and 0xE1 is ß. Flag 0x800 is bit 11 of the zip
  // flags, which marks the name as UTF-8. The plain ASCII name reads the same either way.
  const struct {
    std::string stored;
    uint16_t flags;
    std::string listed;
  } cases[] = {
      {"filename_with_\x91o\x86.txt", 0, "filename_with_æoå.txt"},
      {"\x80\x9a\xe1\xfb.txt", 0, "ÇÜß√.txt"},
      {"plain/ascii.txt", 0, "plain/ascii.txt"},
      {"照片/é.jpg", 0x800, "照片/é.jpg"},
  };
  for (const auto& c : cases) {
    // build_zip takes the raw name bytes and the flags from the test, which write_archive has no
    // parameter for.
    write_file(tmp / "n.zip", updater_test::build_zip({{.name = c.stored, .data = "abc", .flags = c.flags}}));
    auto l = preview::archive_listing(tmp / "n.zip", "zip");
    ASSERT_TRUE(l) << c.listed;
    // Asserted before the index below is used, so a lost entry ends the test here with the case's
    // name.
    ASSERT_EQ((*l)["entries"].size(), 1u) << c.listed;
    EXPECT_EQ((*l)["entries"][0]["name"], c.listed);
    EXPECT_EQ((*l)["entries"][0]["size"], 3);
  }
}

TEST(ArchiveListing, TarGzipAndOtherFormats) {
  TempDir tmp;
  // In this tar each header and each started piece of data takes a 512-byte block: the header of
  // dir, the header of one.txt, its data, then the header and data of two.txt.
  write_archive(tmp / "a.tar", "gnutar", {{"dir", "", true}, {"dir/one.txt", "12345"}, {"two.txt", "ab"}});
  auto t = preview::archive_listing(tmp / "a.tar", "tar");
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)["total"], 3);
  EXPECT_EQ((*t)["entries"][0]["is_dir"], true);
  EXPECT_EQ((*t)["entries"][1]["size"], 5);

  // Cut in the middle of the second entry's data: the first entries stay.
  std::string whole = testing_support::read_file(tmp / "a.tar");
  // 512 * 3 + 100 is 1636 bytes: three whole blocks with dir and all of one.txt, then 100 bytes of
  // the fourth block. The checks below accept a total of 1 or 2, but neither an error nor the full
  // 3.
  write_file(tmp / "cut.tar", whole.substr(0, 512 * 3 + 100));
  auto cut = preview::archive_listing(tmp / "cut.tar", "tar");
  ASSERT_TRUE(cut);
  EXPECT_GE((*cut)["total"], 1);
  EXPECT_LT((*cut)["total"], 3);
  write_file(tmp / "plain.tar", "hello");
  auto empty = preview::archive_listing(tmp / "plain.tar", "tar");
  ASSERT_TRUE(empty);  // a file that is no tar archive is an empty listing, not nothing
  EXPECT_EQ((*empty)["total"], 0);

  write_file(tmp / "a.tgz", gzip_bytes(whole));
  EXPECT_EQ((*preview::archive_listing(tmp / "a.tgz", "tgz"))["total"], 3);

  // A bare gzip file holds one unnamed stream, so the listing is a single entry named after the
  // file without .gz. Its size is the inflated length, 5 for "hello".
  write_file(tmp / "notes.txt.gz", gzip_bytes("hello"));
  EXPECT_EQ(util::dump_compact(*preview::archive_listing(tmp / "notes.txt.gz", "gz")),
            R"({"entries":[{"is_dir":false,"name":"notes.txt","size":5}],"limit":300,"total":1,"truncated":false})");
  std::string bad = gzip_bytes(std::string(10000, 'z'));
  // Half of the compressed stream is missing, so inflating never reaches its end. A damaged .gz
  // gives no value, while the cut tar above still gives the entries it could read.
  bad.resize(bad.size() / 2);
  write_file(tmp / "bad.gz", bad);
  EXPECT_FALSE(preview::archive_listing(tmp / "bad.gz", "gz"));

  write_archive(tmp / "a.7z", "7zip", {{"x.txt", "hello"}, {"sub", "", true}});
  auto seven = preview::archive_listing(tmp / "a.7z", "7z");
  ASSERT_TRUE(seven);
  EXPECT_EQ((*seven)["total"], 2);
  write_file(tmp / "junk.rar", "Rar!junk");
  EXPECT_FALSE(preview::archive_listing(tmp / "junk.rar", "rar"));
  // a.tar was listed without trouble above, so the refusal here depends on the extension passed
  // in, not on the content.
  EXPECT_FALSE(preview::archive_listing(tmp / "a.tar", "bz2"));
}

TEST(DocText, StripXml) {
  // Tags go first and entities are decoded afterwards, so the "<b>" that comes out of the second
  // case is not stripped as a tag. There &amp; turns into & before &lt; is looked for, which is
  // why &amp;lt; ends as "<". A reference that names no valid character, such as the surrogate
  // D800, stays as written.
  const std::pair<const char*, const char*> cases[] = {
      {"<a>x</a>y>z", "xyz"},
      {"&amp;lt;b&gt;", "<b>"},
      {"&#x4E2D;&#20013;", "中中"},
      {"&#xZZ; &nbsp; &#;", "&#xZZ; &nbsp; &#;"},
      {"&quot;&apos;&#10;", "\"'\n"},
      {"&#xD800;", "&#xD800;"},
      {"&#+65;", "A"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(preview::strip_xml(in), want) << in;
}

TEST(DocText, OfficeOpenXml) {
  TempDir tmp;
  write_archive(tmp / "a.docx", "zip",
                {{"word/document.xml",
                  "<w:document><w:p><w:r><w:t>One</w:t><w:tab/><w:t>two</w:t></w:r></w:p><w:p></w:p>"
                  "<w:p><w:t>three</w:t><w:br/><w:t> four </w:t></w:p></w:document>"}});
  // A tab element becomes a tab, a paragraph end and a break become newlines. The empty paragraph
  // adds no blank line, and the spaces around "four" are trimmed.
  EXPECT_EQ(*preview::extract_text(tmp / "a.docx", "docx"), "One\ttwo\nthree\nfour");

  // Cells with t="s" hold an index into the shared strings: 0 is "name", 1 is empty, 2 is "cat &
  // dog". Index 9 is out of range and yields nothing. Empty cells leave no tab behind, so the
  // second row is two values with one tab between them. A formula is put directly in front of its
  // value.
  write_archive(tmp / "a.xlsx", "zip",
                {{"xl/sharedStrings.xml", "<sst><si><t>name</t></si><si><t></t></si><si><t>cat &amp; dog</t></si></sst>"},
                 {"xl/worksheets/sheet1.xml",
                  "<sheetData><row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>42</v></c>"
                  "<c r=\"C1\"><f>SUM(B1)</f><v>42</v></c></row>"
                  "<row><c t=\"s\"><v>2</v></c><c t=\"s\"><v>1</v></c><c><v>1.5</v></c><c t=\"s\"><v>9</v></c></row>"
                  "</sheetData>"}});
  EXPECT_EQ(*preview::extract_text(tmp / "a.xlsx", "xlsx"), "name\t42\tSUM(B1)42\ncat & dog\t1.5");

  std::vector<Entry> slides;
  for (int i = 1; i <= 10; ++i)
    slides.push_back({"ppt/slides/slide" + std::to_string(i) + ".xml", "<a:p>S" + std::to_string(i) + "</a:p>"});
  write_archive(tmp / "a.pptx", "zip", slides);
  // Slides are taken in string order of their names, where slide10 comes before slide2. The page
  // heading counts positions, so page 2 shows S10 and page 10 shows S9.
  auto p = preview::extract_text(tmp / "a.pptx", "pptx");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->starts_with("—— 第 1 页 ——\nS1\n—— 第 2 页 ——\nS10\n")) << *p;
  EXPECT_TRUE(p->ends_with("—— 第 10 页 ——\nS9")) << *p;

  // An unreadable pptx gives an empty text, but an unreadable docx gives an error. Callers have to
  // be ready for both.
  write_file(tmp / "fake.pptx", "not zip");
  EXPECT_EQ(*preview::extract_text(tmp / "fake.pptx", "pptx"), "");
  write_file(tmp / "fake.docx", "not zip");
  EXPECT_FALSE(preview::extract_text(tmp / "fake.docx", "docx"));
  write_archive(tmp / "empty.docx", "zip", {{"other.xml", "x"}});
  EXPECT_EQ(preview::extract_text(tmp / "empty.docx", "docx").error(), "specified file not found in archive");
  // The single byte E9 is é in Latin-1 but an incomplete sequence in UTF-8. The entry is refused
  // as a whole rather than repaired.
  write_archive(tmp / "latin.docx", "zip", {{"word/document.xml", "caf\xe9"}});
  EXPECT_EQ(preview::extract_text(tmp / "latin.docx", "docx").error(), "stream did not contain valid UTF-8");
}

TEST(DocText, Rtf) {
  EXPECT_EQ(preview::rtf_text(R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Arial;}}{\*\generator x;}\f0 Hello\par )"
                              R"(caf\'e9\tab end \u20013?\u25991?})"),
            "Hello\ncafé\tend 中文");
  // In code page 936 a character may take two bytes, so neighbouring hex escapes have to be
  // collected before decoding: D6 D0 is 中 and CE C4 is 文.
  EXPECT_EQ(preview::rtf_text(R"({\rtf1\ansicpg936 \'d6\'d0\'ce\'c4})"), "中文");
  EXPECT_EQ(preview::rtf_text(R"({\rtf1 a\{b\}\\c})"), "a{b}\\c");
}

// \u carries UTF-16 units: a surrogate pair is one character, a lone half is U+FFFD.
TEST(DocText, RtfSurrogatePairs) {
  const struct {
    const char* rtf;
    const char* text;
  } cases[] = {
      {R"({\rtf1\ansi\uc1 Emoji \u-10179?\u-8704? end})", "Emoji \U0001F600 end"},
      {R"({\rtf1\uc0 \u55357\u56832})", "\U0001F600"},
      {R"({\rtf1\uc2 a\u-10179\'3f\'3f\u-8704??b})", "a\U0001F600b"},
      {R"({\rtf1 a\u-10179? b})", "a\uFFFD b"},
      {R"({\rtf1 a\u-10179?})", "a\uFFFD"},
      {R"({\rtf1 a\u-10179?\'e9})", "a\uFFFD\u00e9"},
      {R"({\rtf1 a\u-10179?\u-10179?\u-8704?})", "a\uFFFD\U0001F600"},
      {R"({\rtf1 a\u-8704?b})", "a\uFFFDb"},
      {R"({\rtf1 a\u-8704?\u-10179?b})", "a\uFFFD\uFFFDb"},
  };
  for (const auto& c : cases) EXPECT_EQ(preview::rtf_text(c.rtf), c.text) << c.rtf;
}

// Gives each test a fresh data folder, an open database and one empty library. Members are
// destroyed in reverse order, so the connection goes before the environment setting, and that
// before the temporary folder.
class DocTextDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // db::open takes no path, so the data folder must be set in the environment before it is
    // called.
    env_ = std::make_unique<testing_support::ScopedEnv>("CORVANE_DATA_DIR", (tmp_ / "data").string());
    auto c = db::open();
    ASSERT_TRUE(c);
    conn_ = std::move(*c);
    // The first row inserted becomes library 1, the number that add() and the tests use when they
    // compute asset ids.
    auto st = conn_.prepare("INSERT INTO library(path, name, added_at) VALUES(?1, 'lib', 1)");
    st->bind(1, (tmp_ / "lib").string());
    ASSERT_TRUE(st->run());
    fs::create_directories(tmp_ / "lib");
  }
  // Registers rel as an asset of library 1 and returns its id, which a test can also compute with
  // models::asset_id(1, rel). With write set to false only the row is made, either because the
  // test has already created the file or because it must be absent; the stored size is still that
  // of bytes.
  std::string add(const std::string& rel, std::string_view bytes, bool write = true) {
    if (write) write_file(tmp_ / "lib" / rel, bytes);
    std::string id = models::asset_id(1, rel);
    std::string ext = models::ext_of(rel);
    auto st = conn_.prepare(
        "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, created_at, width) "
        "VALUES(?1, 1, ?2, ?3, ?4, ?5, ?6, 7, 7, 7, ?7)");
    st->bind(1, id).bind(2, rel).bind(3, fs::path(rel).filename().string()).bind(4, ext).bind(5, models::classify(ext));
    st->bind(6, static_cast<int64_t>(bytes.size()));
    // Only png rows get a width, and height is never set, so asset info has one known and one null
    // dimension to report.
    if (ext == "png") st->bind(7, int64_t{64}); else st->bind_null(7);
    EXPECT_TRUE(st->run());
    return id;
  }
  TempDir tmp_;
  std::unique_ptr<testing_support::ScopedEnv> env_;
  db::Conn conn_;
};

TEST_F(DocTextDb, LimitsAndErrors) {
  std::string log(1 << 20, 'a');
  auto big = preview::doc_text(conn_, add("big.log", log), 8000);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->text.size(), 8000u);
  EXPECT_TRUE(big->truncated);
  // A limit of 0 still tells the caller that there was text to cut.
  auto zero = preview::doc_text(conn_, add("z.txt", "abc"), 0);
  EXPECT_EQ(zero->text, "");
  EXPECT_TRUE(zero->truncated);
  // Five characters at a limit of 5 fit exactly and are not truncated; the six characters in the
  // next check are.
  auto exact = preview::doc_text(conn_, add("e.md", "abcde"), 5);
  EXPECT_FALSE(exact->truncated);
  EXPECT_TRUE(preview::doc_text(conn_, add("e2.md", "abcdef"), 5)->truncated);
  // The limit counts characters, not bytes: three of these characters are nine bytes in UTF-8.
  auto cjk = preview::doc_text(conn_, add("c.txt", "文件画布与素材库"), 3);
  EXPECT_EQ(cjk->text, "文件画");
  // A multi-byte character cut at the read cap becomes U+FFFD, not an error.
  std::string capped(524287, 'a');
  // 524287 is one less than 512 KiB, so only the first of this character's three bytes fits below
  // that mark. The limit of 1 << 20 used below is larger, so it does not cut the text first.
  capped += "中";
  auto cut = preview::doc_text(conn_, add("cap.txt", capped), 1 << 20);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->text.ends_with("\xEF\xBF\xBD"));

  struct Case {
    std::string rel;
    const char* error;
  };
  // The content is the same single letter each time; the extension alone selects the error.
  for (const Case& c : {Case{"s.xls", "LEGACY_OFFICE"}, Case{"s.key", "LEGACY_OFFICE"},
                        Case{"p.bmp", "该类型暂不支持文本预览"}}) {
    EXPECT_EQ(preview::doc_text(conn_, add(c.rel, "x"), 10).error(), c.error) << c.rel;
  }
  EXPECT_EQ(preview::doc_text(conn_, add("gone.txt", "x", false), 10).error(), "文件已丢失");
  // A stored path that leaves the library is never opened.
  write_file(tmp_ / "outside.txt", "secret");
  // Only the row is added, because the file itself was written just above. It exists on disk, yet
  // the reply is the same as for a missing file, so it does not reveal that something is there.
  const std::string escaping = add("../outside.txt", "", false);
  EXPECT_EQ(preview::doc_text(conn_, escaping, 10).error(), "文件已丢失");
  EXPECT_EQ((*preview::asset_info(conn_, escaping))["missing"], true);
  EXPECT_EQ(preview::doc_text(conn_, "nope", 10).error(), "asset not found");
  // The row now names library 9, which was never inserted, while the asset keeps the id computed
  // from library 1. This separates an unknown library from an unknown asset.
  ASSERT_TRUE(conn_.exec("UPDATE asset SET library_id = 9 WHERE rel_path = 'z.txt'"));
  EXPECT_EQ(preview::doc_text(conn_, models::asset_id(1, "z.txt"), 10).error(), "library not found");
}

TEST_F(DocTextDb, AssetInfoMembers) {
  auto img = preview::asset_info(conn_, add("a.png", "not really a png"));
  ASSERT_TRUE(img);
  EXPECT_EQ(util::dump_compact(*img),
            R"({"asset_id":")" + models::asset_id(1, "a.png") +
                R"(","duration_ms":null,"ext":"png","height":null,"kind":"image","mtime":7,"name":"a.png",)"
                R"("size":16,"width":64})");
  // Without its file the font asset reports missing and has no font member at all.
  auto font = preview::asset_info(conn_, add("f.ttf", "", false));
  EXPECT_EQ((*font)["missing"], true);
  EXPECT_FALSE(font->contains("font"));
  // For bz2 the archive member is present but null, matching the listing, which gives no value for
  // that extension.
  auto bz = preview::asset_info(conn_, add("x.bz2", "BZh9"));
  EXPECT_TRUE((*bz)["archive"].is_null());
  EXPECT_FALSE(preview::asset_info(conn_, "unknown"));

  // Media data only fills gaps. The duration is null, so 0.25 seconds become 250 ms; width keeps
  // 640 although 1920 is offered; height takes 1080; the null codec is dropped and the bitrate is
  // added.
  util::Json info = {{"duration_ms", nullptr}, {"width", 640}, {"height", nullptr}};
  preview::merge_media_meta(info, {{"duration", 0.25}, {"width", 1920}, {"height", 1080}, {"codec", nullptr},
                                   {"bitrate", 128000}});
  EXPECT_EQ(util::dump_compact(info), R"({"bitrate":128000,"duration_ms":250,"height":1080,"width":640})");
  util::Json stored = {{"duration_ms", 9000}};
  preview::merge_media_meta(stored, {{"duration", 1.0}});
  EXPECT_EQ(stored["duration_ms"], 9000);
}

TEST_F(DocTextDb, LinksOutOfTheLibraryAreRefusedNotRead) {
  write_file(tmp_ / "outside/secret.txt", "secret");
  write_archive(tmp_ / "outside/a.zip", "zip", {{"x.txt", "1"}});
  // The assets start as ordinary files inside the library and are swapped for links afterwards, so
  // the rows look normal and only the disk has changed. Each original is removed first because
  // create_symlink fails on an existing path.
  const std::string text = add("note.txt", "mine");
  const std::string nested = add("docs/inner.txt", "mine");
  const std::string zip = add("a.zip", "PK");
  fs::remove(tmp_ / "lib/note.txt");
  fs::create_symlink(tmp_ / "outside/secret.txt", tmp_ / "lib/note.txt");
  fs::remove_all(tmp_ / "lib/docs");
  // Here a parent folder is the link, not the file itself, so checking only the last path
  // component would miss it.
  fs::create_symlink(tmp_ / "outside", tmp_ / "lib/docs");
  write_file(tmp_ / "outside/inner.txt", "secret");
  fs::remove(tmp_ / "lib/a.zip");
  fs::create_symlink(tmp_ / "outside/a.zip", tmp_ / "lib/a.zip");

  EXPECT_EQ(preview::doc_text(conn_, text, 100).error(), "路径指向素材库之外：note.txt");
  EXPECT_EQ(preview::doc_text(conn_, nested, 100).error(), "路径指向素材库之外：docs/inner.txt");
  // The link's target is a valid zip, so following it would give entries. The file also counts as
  // present, which is why missing is absent.
  auto info = preview::asset_info(conn_, zip);
  ASSERT_TRUE(info);
  EXPECT_TRUE((*info)["archive"].is_null());
  EXPECT_FALSE(info->contains("missing"));
  // A real archive inside the library is still listed from its opened file.
  write_archive(tmp_ / "lib/b.zip", "zip", {{"y.txt", "22"}});
  auto listed = preview::asset_info(conn_, add("b.zip", "", false));
  EXPECT_EQ((*listed)["archive"]["entries"][0]["name"], "y.txt");
}

// A zip entry written in pieces: head, then unit repeated count times, then
// tail; a large count inflates far beyond the archive's own size.
struct Repeated {
  std::string name;
  std::string head;
  std::string unit;
  std::size_t count = 0;
  std::string tail;
};

// Writes entries far larger than memory should hold at once. Names are passed without switching
// the locale as write_archive does, so they should stay ASCII.
void write_repeated_zip(const fs::path& p, const std::vector<Repeated>& entries) {
  archive* w = archive_write_new();
  archive_write_set_format_zip(w);
  archive_write_open_filename(w, p.c_str());
  for (const auto& e : entries) {
    archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_filetype(ae, AE_IFREG);
    archive_entry_set_perm(ae, 0644);
    archive_entry_set_size(ae, static_cast<la_int64_t>(e.head.size() + e.unit.size() * e.count + e.tail.size()));
    archive_write_header(w, ae);
    archive_write_data(w, e.head.data(), e.head.size());
    std::string block;
    // The block holds up to 4096 units and is written again and again. With a count of 5000 the
    // loop below writes 4096 units and then 904; with a count of 0 it writes none.
    for (std::size_t i = 0; i < 4096 && i < e.count; ++i) block += e.unit;
    for (std::size_t done = 0; done < e.count;) {
      std::size_t n = std::min<std::size_t>(4096, e.count - done);
      archive_write_data(w, block.data(), n * e.unit.size());
      done += n;
    }
    archive_write_data(w, e.tail.data(), e.tail.size());
    archive_entry_free(ae);
  }
  archive_write_close(w);
  archive_write_free(w);
}

// The reference for cutting by characters: each step takes one lead byte and then its continuation
// bytes, which match 10xxxxxx. For 文件 and n = 1 it returns three bytes. An n beyond the end
// returns the whole text.
std::string first_chars(const std::string& text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < text.size() && chars < n; ++chars) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

TEST_F(DocTextDb, DecompressionBombsStopAtTheCaps) {
  constexpr std::size_t k64MiB = std::size_t{64} << 20;
  // Markup without text beyond the entry cap: the text after it is never
  // reached, and the reply says so.
  write_repeated_zip(tmp_ / "lib/sparse.docx",
                     {{"word/document.xml", "<w:p><w:t>start</w:t></w:p>", "<w:p></w:p>", k64MiB / 11,
                       "<w:p><w:t>end</w:t></w:p>"}});
  // The archive stays below 1 MiB although it inflates to more than 64 MiB, so its size on disk
  // gives no warning. The 11-byte unit repeated 64 MiB / 11 times puts the closing "end" past the
  // 64 MiB mark.
  ASSERT_LT(fs::file_size(tmp_ / "lib/sparse.docx"), 1u << 20);
  auto sparse = preview::doc_text(conn_, add("sparse.docx", "", false), 12000);
  ASSERT_TRUE(sparse) << sparse.error();
  EXPECT_EQ(sparse->text, "start");
  EXPECT_TRUE(sparse->truncated);

  // Dense text stops as soon as the limit is reached.
  write_repeated_zip(tmp_ / "lib/dense.docx", {{"word/document.xml", "", "<w:t>a</w:t>", (std::size_t{200} << 20) / 12, ""}});
  // Each 12-byte unit yields one letter, so the limit of 12000 is met after 144000 bytes of about
  // 200 MiB.
  auto dense = preview::doc_text(conn_, add("dense.docx", "", false), 12000);
  ASSERT_TRUE(dense) << dense.error();
  EXPECT_EQ(dense->text, std::string(12000, 'a'));
  EXPECT_TRUE(dense->truncated);

  // Shared strings beyond the cap: the strings read still serve the sheet.
  write_repeated_zip(tmp_ / "lib/strings.xlsx",
                     {{"xl/sharedStrings.xml", "<sst><si><t>first</t></si>", "<si/>", k64MiB / 5, "</sst>"},
                      {"xl/worksheets/sheet1.xml", "<row><c t=\"s\"><v>0</v></c><c><v>7</v></c></row>", "", 0, ""}});
  // Index 0 lies at the start of the shared strings and is still found. The sheet itself is
  // complete, but the reply is marked truncated because later strings were not read.
  auto strings = preview::doc_text(conn_, add("strings.xlsx", "", false), 12000);
  ASSERT_TRUE(strings) << strings.error();
  EXPECT_EQ(strings->text, "first\t7");
  EXPECT_TRUE(strings->truncated);

  // Slides that each stay under the entry cap but together pass the document's.
  std::vector<Repeated> slides;
  // Each slide inflates to about 15 MiB and the five together to about 75 MiB. The first two must
  // be in the text and the last must not; the checks leave open where in between reading stops.
  for (int i = 1; i <= 5; ++i)
    slides.push_back({"ppt/slides/slide" + std::to_string(i) + ".xml", "<a:p>S" + std::to_string(i) + "</a:p>",
                      "<a:p/>", (std::size_t{15} << 20) / 6, ""});
  write_repeated_zip(tmp_ / "lib/deck.pptx", slides);
  auto deck = preview::doc_text(conn_, add("deck.pptx", "", false), 12000);
  ASSERT_TRUE(deck) << deck.error();
  EXPECT_TRUE(deck->text.starts_with("—— 第 1 页 ——\nS1\n—— 第 2 页 ——\nS2")) << deck->text;
  EXPECT_EQ(deck->text.find("S5"), std::string::npos);
  EXPECT_TRUE(deck->truncated);

  // RTF is read to the document cap.
  {
    // The 50 MiB of digits sit in a \* group, which gives no text, and "end" comes only after
    // them. The enclosing block releases this string before the extraction runs.
    std::string rtf = "{\\rtf1 start\\par {\\*\\pict ";
    rtf.append(std::size_t{50} << 20, '0');
    rtf += "} end}";
    write_file(tmp_ / "lib/big.rtf", rtf);
  }
  auto rtf = preview::doc_text(conn_, add("big.rtf", "", false), 12000);
  ASSERT_TRUE(rtf) << rtf.error();
  EXPECT_EQ(rtf->text, "start");
  EXPECT_TRUE(rtf->truncated);
}

// Documents read only as far as the limit needs give exactly the text that
// reading them whole and cutting it gives.
TEST_F(DocTextDb, StoppingAtTheLimitKeepsTheText) {
  std::string body, sheet = "<sheetData>", shared = "<sst>", rtf = "{\\rtf1\\ansi\\ansicpg1252 ";
  std::vector<Entry> slides;
  // Mixes entities, tabs, padded text, empty paragraphs and hex escapes, so that a limit can fall
  // next to any of them. Cell indexes are i % 50, matching the 50 shared strings built below.
  for (int i = 0; i < 4000; ++i) {
    const std::string n = std::to_string(i);
    body += "<w:p><w:r><w:t>第 " + n + " 段 caf&#233; &amp; more</w:t><w:tab/><w:t> x" + n + " </w:t></w:r></w:p>";
    if (i % 7 == 0) body += "<w:p></w:p><w:br/>";
    sheet += "<row><c t=\"s\"><v>" + std::to_string(i % 50) + "</v></c><c><v>" + n + ".5</v></c></row>";
    rtf += "Zeile " + n + " caf\\'e9 \\u20013?\\tab ende\\par ";
    if (i < 300) slides.push_back({"ppt/slides/slide" + n + ".xml", "<a:p>Folie " + n + " &lt;x&gt;</a:p><a:p>zwei</a:p>"});
  }
  for (int i = 0; i < 50; ++i) shared += "<si><t>s" + std::to_string(i) + " &quot;q&quot;</t></si>";
  write_archive(tmp_ / "lib/long.docx", "zip", {{"word/document.xml", body}});
  write_archive(tmp_ / "lib/long.xlsx", "zip",
                {{"xl/sharedStrings.xml", shared + "</sst>"}, {"xl/worksheets/sheet1.xml", sheet + "</sheetData>"}});
  write_archive(tmp_ / "lib/long.pptx", "zip", slides);
  write_file(tmp_ / "lib/long.rtf", rtf + "}");
  for (const char* name : {"long.docx", "long.xlsx", "long.pptx", "long.rtf"}) {
    // extract_text takes no limit, so its result is the full text that each limited call is
    // measured against.
    auto whole = preview::extract_text(tmp_ / "lib" / name, models::ext_of(name));
    ASSERT_TRUE(whole) << name;
    const std::string id = add(name, "", false);
    // The limits range from nothing to 1 << 22, which is more than any of these texts holds, so
    // both truncated and complete replies are compared.
    for (std::size_t limit : {std::size_t{0}, std::size_t{999}, std::size_t{12000}, std::size_t{30001},
                              std::size_t{1} << 22}) {
      auto cut = preview::doc_text(conn_, id, limit);
      ASSERT_TRUE(cut) << name;
      EXPECT_EQ(cut->text, first_chars(*whole, limit)) << name << " " << limit;
      EXPECT_EQ(cut->truncated, util::char_count(*whole) > limit) << name << " " << limit;
    }
  }
}

// The connection moves into the application state, so assets have to be added before that. A null
// maxChars gives the whole short text, a number sent as a string is refused, and an unknown asset,
// which asset_info reports as no value, becomes an error message here.
TEST_F(DocTextDb, CommandsThroughDispatcher) {
  std::string id = add("n.txt", "hello");
  state::AppState state(std::move(conn_));
  state::NullEventSink sink;
  commands::Env env{state, sink, {}};
  auto r = commands::dispatch(env, "get_doc_text", R"({"assetId":")" + id + R"(","maxChars":2})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, R"({"text":"he","truncated":true})");
  EXPECT_EQ(*commands::dispatch(env, "get_doc_text", R"({"assetId":")" + id + R"(","maxChars":null})"),
            R"({"text":"hello","truncated":false})");
  EXPECT_FALSE(commands::dispatch(env, "get_doc_text", R"({"assetId":")" + id + R"(","maxChars":"5"})"));
  EXPECT_EQ(commands::dispatch(env, "asset_info", R"({"assetId":"zzz"})").error(), "素材不存在");
}

}  // namespace
