// The diagnostics package: its folder, manifest and zip checked against the
// files on disk (the zip read back with libarchive and its headers byte by
// byte), the 50 MiB cap, what is left out, and the export's errors.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <clocale>
#include <map>

#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "diagnostics/export.hpp"
#include "support/support.hpp"
#include "util/process.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// Members are initialised in the order written: the data folder setting and both paths are built
// from t. The connection is opened only in SetUp, when the environment is already in place. The
// target folder is not created here, so a successful export has to create it, parents included.
class DiagnosticsExport : public ::testing::Test {
 protected:
  TempDir t;
  ScopedEnv data{"CORVANE_DATA_DIR", (t.path() / "data").string()};
  db::Conn conn;
  fs::path diag = t / "data" / "diagnostics";
  fs::path target = t / "out" / "nested";

  void SetUp() override {
    auto c = db::open();
    ASSERT_TRUE(c) << c.error();
    conn = std::move(*c);
  }
};

// Reads two bytes with the low one first, as zip stores numbers. The casts to unsigned char keep
// bytes from 0x80 up from being sign-extended into the high half.
uint16_t u16(const std::string& s, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}
// The low half comes first here too, so the bytes 50 4B 05 06 read as 0x06054b50.
uint32_t u32(const std::string& s, std::size_t at) { return u16(s, at) | (static_cast<uint32_t>(u16(s, at + 2)) << 16); }

// Filled by position in central_directory, so the field order must match the initialiser there.
struct CentralEntry {
  std::string name;
  uint16_t made_by, flags, method, time, date;
  uint32_t attrs;
};

// The central directory of a zip written without comment or extra fields.
std::vector<CentralEntry> central_directory(const std::string& zip) {
  // Without a comment the end record is exactly 22 bytes, so it starts that far from the end; the
  // two checks below confirm this. Offset 16 holds the start of the directory and offset 10 the
  // number of entries.
  std::size_t eocd = zip.size() - 22;
  EXPECT_EQ(u32(zip, eocd), 0x06054b50u);
  EXPECT_EQ(u16(zip, eocd + 20), 0);  // no comment
  std::size_t pos = u32(zip, eocd + 16);
  std::vector<CentralEntry> out;
  for (uint16_t i = 0; i < u16(zip, eocd + 10); ++i) {
    EXPECT_EQ(u32(zip, pos), 0x02014b50u);
    CentralEntry e{zip.substr(pos + 46, u16(zip, pos + 28)), u16(zip, pos + 4), u16(zip, pos + 8), u16(zip, pos + 10),
                   u16(zip, pos + 12), u16(zip, pos + 14), u32(zip, pos + 38)};
    // A directory header has 46 fixed bytes, followed by name, extra field and comment. With a
    // 10-byte name and nothing else the next header is 56 bytes further on.
    pos += 46 + u16(zip, pos + 28) + u16(zip, pos + 30) + u16(zip, pos + 32);
    out.push_back(e);
  }
  return out;
}

// Entry name to content, read by libarchive.
std::map<std::string, std::string> read_zip(const fs::path& zip) {
  std::map<std::string, std::string> out;
  // Unlike the thread-local switch of uselocale, this changes the whole process and is not undone
  // afterwards.
  std::setlocale(LC_ALL, "C.UTF-8");  // libarchive gives names in the locale's charset
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_filename(a, zip.c_str(), 65536), ARCHIVE_OK);
  archive_entry* e;
  for (;;) {
    int rc = archive_read_next_header(a, &e);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) break;  // a warning: names are not in the locale's charset
    std::string data;
    char buf[65536];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
    // The loop ends on 0 at the end of the data and on a negative number after an error, so this
    // check tells a complete entry from a broken one.
    EXPECT_EQ(n, 0) << archive_error_string(a);
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    // A repeated name would overwrite the earlier content, which the caller notices because it
    // compares the number of entries.
    out[name ? name : ""] = std::move(data);
  }
  archive_read_free(a);
  return out;
}

TEST_F(DiagnosticsExport, PackageFolderManifestAndZip) {
  write_file(diag / "crash-1.log", "boom\n");
  write_file(diag / "client-errors.log", "{\"message\":\"x\"}\n");
  write_file(diag / ".hidden", "secret");
  write_file(diag / "sub" / "inner.log", "not copied");
  write_file(t / "private.key", "not for the package");
  fs::create_symlink(t / "private.key", diag / "linked.log");
  write_file(diag / "big-ok.log", "");
  // 52428800 is 50 * 1024 * 1024, the largest size still packed; the file below is one byte larger
  // and must be skipped. resize_file extends the empty files with zeros, so no such content has to
  // be built in memory.
  fs::resize_file(diag / "big-ok.log", 52'428'800);
  write_file(diag / "big-no.log", "");
  fs::resize_file(diag / "big-no.log", 52'428'801);
  ASSERT_TRUE(conn.exec("INSERT INTO tag(id, name, created_at) VALUES ('t1', 'one', 1), ('t2', 'two', 2)"));

  // The spaces around the target must be trimmed, since the paths compared below contain none.
  auto r = diagnostics::export_package("  " + target.string() + " ", conn);
  ASSERT_TRUE(r) << r.error();
  const std::string package = (*r)["package"];
  EXPECT_TRUE(package.starts_with("Corvane-诊断包-"));
  const fs::path folder = target / package;
  EXPECT_EQ((*r)["folder"], folder.string());
  EXPECT_EQ((*r)["zip"], (target / (package + ".zip")).string());
  EXPECT_EQ((*r)["manifest"], (folder / "manifest.json").string());
  EXPECT_EQ((*r)["ok"], true);
  EXPECT_EQ((*r)["version"], "0.2.1");
  // The files come back sorted by name, not in the order they were written. The hidden file, the
  // subfolder and the link appear neither here nor among the skipped ones.
  EXPECT_EQ((*r)["diagnostics_files"], util::Json::parse(R"([{"name":"big-ok.log","size":52428800},
      {"name":"client-errors.log","size":16},{"name":"crash-1.log","size":5}])"));
  EXPECT_EQ((*r)["diagnostics_skipped"],
            util::Json::parse(R"([{"name":"big-no.log","reason":"超过 50MB 未打包","size":52428801}])"));
  EXPECT_FALSE(fs::exists(folder / "diagnostics" / ".hidden"));
  EXPECT_FALSE(fs::exists(folder / "diagnostics" / "sub"));

  auto manifest = util::Json::parse(read_file(folder / "manifest.json"));
  EXPECT_EQ(manifest["diagnostics_included"], util::Json::parse(R"(["big-ok.log","client-errors.log","crash-1.log"])"));
  EXPECT_EQ(manifest["skipped"], (*r)["diagnostics_skipped"]);
  EXPECT_EQ(manifest["package"], package);
  EXPECT_EQ(manifest["note"], "manifest 自身不在 files 列表内；SHA-256 用于完整性校验");
  std::vector<std::string> listed;
  uint64_t total = 0;
  for (const auto& f : manifest["files"]) {
    const std::string path = f["path"];
    listed.push_back(path);
    // Hash and size are computed again from the files on disk, so the manifest is checked against
    // what was really written.
    EXPECT_EQ(f["sha256"], *util::sha256_file(folder / path)) << path;
    EXPECT_EQ(f["size"], fs::file_size(folder / path)) << path;
    total += f["size"].get<uint64_t>();
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"README.txt", "diagnostics/big-ok.log", "diagnostics/client-errors.log",
                                              "diagnostics/crash-1.log", "version.json"}));
  EXPECT_EQ((*r)["total_bytes"], total);
  // The five files listed in the manifest plus the manifest itself, which cannot carry its own
  // hash. The byte total above covers only the listed five.
  EXPECT_EQ((*r)["files_count"], 6);
  // Both files have to carry the same moment, so the time is taken once per export.
  EXPECT_EQ(manifest["generated_at_ms"], util::Json::parse(read_file(folder / "version.json"))["exported_at_ms"]);

  auto version = util::Json::parse(read_file(folder / "version.json"));
  EXPECT_EQ(version["stats"]["tags"], 2);
  EXPECT_EQ(version["stats"]["assets"], 0);
  EXPECT_EQ(version["os"], "linux");
  EXPECT_EQ(version["family"], "unix");
  EXPECT_EQ(version["data_dir"], (t.path() / "data").string());
  EXPECT_EQ(version["schema_version"], db::get_meta(conn, "schema_version").value_or(""));
  const std::string readme = read_file(folder / "README.txt");
  EXPECT_TRUE(readme.starts_with("Corvane 诊断包（"));
  EXPECT_TRUE(readme.ends_with("\n本包不含素材文件内容。\n"));
  EXPECT_EQ(std::count(readme.begin(), readme.end(), '\n'), 12);

  // The zip: sorted entries under the package's name, unpacking to the folder.
  const std::string zip_bytes = read_file(target / (package + ".zip"));
  EXPECT_EQ((*r)["zip_bytes"], zip_bytes.size());
  auto cd = central_directory(zip_bytes);
  std::vector<std::string> names;
  for (const auto& e : cd) {
    names.push_back(e.name);
    // The high byte of made_by names the host system, and 3 is Unix; this makes the upper 16 bits
    // of attrs a file mode, here a regular file with 0644. Method 8 is deflate.
    EXPECT_EQ(e.made_by >> 8, 3);
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.time, 0);
    // A zip date packs year since 1980, month and day: 0x21 is (0 << 9) | (1 << 5) | 1, which is 1
    // January 1980. With the time at 0 the entries do not carry the moment of export.
    EXPECT_EQ(e.date, 0x21);
    EXPECT_EQ(e.attrs, 0100644u << 16);
    EXPECT_TRUE(e.flags & 0x800);
  }
  std::vector<std::string> want;
  for (const auto& p : listed) want.push_back(package + "/" + p);
  want.push_back(package + "/manifest.json");
  // Byte order puts README.txt before the lowercase names and manifest.json between the
  // diagnostics files and version.json.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
  auto contents = read_zip(target / (package + ".zip"));
  ASSERT_EQ(contents.size(), want.size());
  // Entry names begin with the package name, so they are also valid paths below the target, where
  // the unpacked folder stands.
  for (const auto& [name, bytes] : contents)
    EXPECT_EQ(bytes, read_file(target / name)) << name;

  // The export adds one JSON line to a log in the diagnostics folder. The log is not among the
  // packed files checked above.
  auto log = read_file(diag / "diagnostics-export.jsonl");
  auto line = util::Json::parse(log.substr(0, log.find('\n')));
  EXPECT_EQ(line["files"], 6);
  EXPECT_EQ(line["folder"], folder.string());
  EXPECT_EQ(line["ts"], manifest["generated_at_ms"]);
}

// With nothing to collect there are still three files: README.txt, version.json and the manifest,
// which lists only the other two.
TEST_F(DiagnosticsExport, EmptyDiagnosticsFolder) {
  auto r = diagnostics::export_package(target.string(), conn);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["files_count"], 3);
  EXPECT_EQ((*r)["diagnostics_files"], util::Json::array());
  auto manifest = util::Json::parse(read_file(fs::path((*r)["manifest"].get<std::string>())));
  ASSERT_EQ(manifest["files"].size(), 2u);
  EXPECT_EQ(manifest["files"][0]["path"], "README.txt");
  EXPECT_EQ(manifest["files"][1]["path"], "version.json");
}

TEST_F(DiagnosticsExport, Errors) {
  for (const char* blank : {"", "  \t "}) {
    auto r = diagnostics::export_package(blank, conn);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "导出目录为空：请指定一个文件夹");
  }
  // A regular file stands where the target folder should be, so creating the folder fails.
  write_file(t / "file", "x");
  auto r = diagnostics::export_package((t / "file").string(), conn);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("无法创建目标文件夹: ")) << r.error();
  // A package of the same name already there (retried if the second turns).
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The name holds a time stamp, so the collision happens only if the export runs within the
    // same second as this call. Otherwise the export succeeds and the loop tries again; the check
    // after the loop fails if three attempts all missed.
    const fs::path taken = target / ("Corvane-诊断包-" + diagnostics::stamp());
    fs::create_directories(taken);
    r = diagnostics::export_package(target.string(), conn);
    if (!r) {
      EXPECT_EQ(r.error(), "目标目录已存在同名诊断包: " + taken.string());
      break;
    }
  }
  EXPECT_FALSE(r);
}

TEST_F(DiagnosticsExport, StampAndCount) {
  const std::string s = diagnostics::stamp();
  ASSERT_EQ(s.size(), 15u);
  EXPECT_EQ(s[8], '-');
  EXPECT_EQ(diagnostics::count(conn, "SELECT COUNT(*) FROM library"), 0);
  // A query that fails counts as 0 instead of raising an error, so the result does not tell a
  // missing table from an empty one.
  EXPECT_EQ(diagnostics::count(conn, "SELECT COUNT(*) FROM no_such_table"), 0);
}

TEST_F(DiagnosticsExport, Command) {
  // Takes over the fixture's connection, so from here on the database is reached only through the
  // state.
  state::AppState state(std::move(conn));
  state::NullEventSink sink;
  commands::Env env{state, sink, {}};
  auto reply = commands::dispatch(env, "export_diagnostics", util::Json{{"targetDir", target.string()}}.dump());
  ASSERT_TRUE(reply) << reply.error();
  auto j = util::Json::parse(*reply);
  EXPECT_EQ(j["files_count"], 3);
  EXPECT_TRUE(fs::exists(j["zip"].get<std::string>()));
  EXPECT_FALSE(commands::dispatch(env, "export_diagnostics", "{}"));

  // A relative target is refused before anything is written below the
  // working folder.
  for (const char* relative : {"out-here", " ./out-here ", "../out-here"}) {
    auto refused = commands::dispatch(env, "export_diagnostics", util::Json{{"targetDir", relative}}.dump());
    ASSERT_FALSE(refused) << relative;
    EXPECT_EQ(refused.error(), "导出目录必须是绝对路径: " + util::trim(relative));
  }
  EXPECT_FALSE(fs::exists("out-here"));
  // The third path points beside the working folder, so the parent has to be checked as well.
  EXPECT_FALSE(fs::exists("../out-here"));
}

}  // namespace

namespace {

TEST(DiagnosticsExportMode, PrintsTheReplyOrTheError) {
  const std::filesystem::path exe = std::filesystem::path(CORVANE_BINARY_DIR) / "corvane";
  if (!std::filesystem::exists(exe)) GTEST_SKIP() << "the executable is not built";
  TempDir t;
  util::ProcessOptions opts;
  // The child process gets its own data folder through the environment, so it does not touch the
  // one of the user running the tests.
  opts.extra_env = {{"CORVANE_DATA_DIR", (t.path() / "data").string()}};
  auto out = util::run_process({exe.string(), "--export-diagnostics", (t.path() / "out").string()}, opts);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->exit_code, 0) << out->err;
  // Standard output is parsed as a whole, so it must hold the JSON reply and nothing else.
  EXPECT_EQ(util::Json::parse(out->out)["files_count"], 3);
  // A missing folder argument ends in the same error as a blank one, on standard error and with
  // exit code 1.
  out = util::run_process({exe.string(), "--export-diagnostics"}, opts);
  EXPECT_EQ(out->exit_code, 1);
  EXPECT_EQ(out->err, "EXPORT ERROR: 导出目录为空：请指定一个文件夹\n");
}

}  // namespace
