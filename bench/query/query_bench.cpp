// Read-side benchmark: the list commands through the test bridge (the
// window's command backend behind loopback HTTP, replies wrapped and sent as
// the page receives them), each against its anchor, in one run.
//
// - search_assets, for eight search shapes on a synthetic index of 100,000
//   assets and again on a heavily tagged one, against the sqlite3 command-line
//   shell running the search's own statement with the same parameters on the
//   same database file (output to /dev/null); target at most 1.2x.
// - query_assets of the whole library, request to last byte, against
//   `sqlite3 -json` of the same SELECT (goals: at most 1.0x, and 150 ms at
//   100,000 assets, 450 ms at 300,000), the bridge's peak memory added by
//   the call against the reply's size (at most 1.5x), and the streamed list
//   (GET /list): time to its first line and to its last byte.
// - list_libraries, p50 and p95 (goal 20 ms).
// - list_folders on a tree of 100,000 files in 112 folders, against
//   `find DIR -type d` (output to /dev/null); target at most 1.5x.
// - the duplicate finder on equal-size files, one hashing thread and the
//   default pool.
// Times are p50 and p95 over interleaved runs, so both sides see the same
// load; the load average is printed before and after.
//
// Usage: bench_query [asset counts, default 100000,300000; the searches, the
// folder tree and the duplicates run on the first]. Works in a fresh
// temporary folder, removed at the end (kept, and named, when
// CORVANE_BENCH_KEEP is set). Needs sqlite3 and find on the PATH.
#include <fcntl.h>
#include <sqlite3.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/bridge_client.hpp"
#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "models/classify.hpp"
#include "models/models.hpp"
#include "query/duplicates.hpp"
#include "query/rules.hpp"
#include "query/search.hpp"
#include "query/statement.hpp"
#include "util/process.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using util::Json;

constexpr int kRuns = 20;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Stats {
  double p50 = 0, p95 = 0;
};

Stats stats(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  const std::size_t n = t.size();
  std::size_t k = static_cast<std::size_t>(std::ceil(static_cast<double>(n) * 0.95));
  k = std::clamp<std::size_t>(k, 1, n) - 1;
  return {t[n / 2], t[k]};
}

void die(const std::string& what) {
  std::fprintf(stderr, "bench_query: %s\n", what.c_str());
  std::exit(1);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Times two operations run by turns, so that both see the same load on a
// busy machine.
template <class F, class G>
std::pair<Stats, Stats> measure_pair(F&& f, G&& g, int runs = kRuns) {
  f();
  g();
  std::vector<double> tf, tg;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    tf.push_back(ms_since(t0));
    t0 = Clock::now();
    g();
    tg.push_back(ms_since(t0));
  }
  return {stats(std::move(tf)), stats(std::move(tg))};
}

// Runs a program from its argument list with every standard stream on
// /dev/null, and waits for it.
void run_quiet(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) die("cannot start " + argv[0] + ": " + std::strerror(rc));
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die(argv[0] + " failed");
}

// The sqlite3 shell running statements, in order in one process, with the
// first one's positional parameters, on the database file.
std::vector<std::string> sqlite_shell(const fs::path& db_file, const std::vector<std::string>& statements,
                                      const query::Params& params) {
  std::vector<std::string> argv{"sqlite3"};
  int i = 1;
  for (const auto& p : params) {
    std::string value;
    if (const auto* n = std::get_if<int64_t>(&p)) {
      value = std::to_string(*n);
    } else {
      const auto& s = std::get<std::string>(p);
      if (s.find_first_of("'\"\\ ") != std::string::npos) die("parameter the shell cannot take: " + s);
      value = "\"'" + s + "'\"";  // an SQL text literal, quoted for the shell's own parser
    }
    argv.push_back("-cmd");
    argv.push_back(".parameter set ?" + std::to_string(i++) + " " + value);
  }
  argv.push_back(db_file.string());
  argv.insert(argv.end(), statements.begin(), statements.end());
  return argv;
}

// The first column of every row the shell prints for a statement (the ids,
// for a statement of ASSET_COLUMNS), in its order.
std::vector<std::string> shell_ids(const std::vector<std::string>& argv) {
  auto r = util::run_process(argv, {.max_output = std::size_t{1} << 30});
  if (!r || !r->ok()) die("sqlite3 failed: " + (r ? r->err : r.error()));
  std::vector<std::string> ids;
  for (std::size_t at = 0, nl; (nl = r->out.find('\n', at)) != std::string::npos; at = nl + 1)
    ids.push_back(r->out.substr(at, std::min(nl, r->out.find('|', at)) - at));
  return ids;
}

// The ids of a reply's asset records, in order.
std::vector<std::string> reply_ids(const Json& assets) {
  std::vector<std::string> ids;
  for (const auto& a : assets) ids.push_back(a["id"].get<std::string>());
  return ids;
}

volatile std::size_t g_sink = 0;

// The statement alone on a connection opened as the readers open theirs:
// every row stepped, every column read. Shows what the command adds to the
// statement on the same footing.
double bare_p50(const fs::path& db_file, const std::string& sql, const query::Params& params) {
  auto c = db::open_reader(db_file.string());
  if (!c) die(c.error());
  std::vector<double> t;
  for (int i = 0; i <= kRuns; ++i) {
    auto t0 = Clock::now();
    auto st = c->prepare(sql);
    if (!st) die(st.error());
    query::bind_all(*st, params);
    std::size_t bytes = 0;
    for (;;) {
      auto more = st->step();
      if (!more) die(more.error());
      if (!*more) break;
      for (int col = 0; col < st->column_count(); ++col)
        if (auto v = st->get_text_view(col)) bytes += v->size();
    }
    if (i > 0) t.push_back(ms_since(t0));  // the first run warms the cache
    g_sink = g_sink + bytes;
  }
  return stats(std::move(t)).p50;
}

struct Case {
  const char* label;
  const char* query;
  std::vector<std::string> kinds;
  std::vector<std::string> tag_ids;
};

int64_t add_library(db::Conn& c, const fs::path& root, const char* name) {
  auto st = c.prepare("INSERT INTO library(path, name, added_at) VALUES(?1, ?2, 1)");
  if (!st) die(st.error());
  st->bind(1, root.string()).bind(2, name);
  if (auto r = st->run(); !r) die(r.error());
  return c.last_insert_rowid();
}

// A synthetic library. Every asset gets the two bench tags in a fixed
// pattern, and on top either one of 30 tags for one asset in five, or
// (heavily tagged) six distinct tags of 300.
int64_t build_index(db::Conn& c, const fs::path& root, int count, bool heavy) {
  const int64_t lib = add_library(c, root, "bench");
  auto txn = db::Txn::begin(c);
  if (!txn) die(txn.error());
  c.exec("INSERT INTO tag(id, name, color, created_at) VALUES('bench_pick', '基准精选', '#c8f542', 1),"
         "('bench_visual', '基准视觉', '#4f6ef7', 1)");
  const int extra_tags = heavy ? 300 : 30;
  for (int t = 0; t < extra_tags; ++t)
    c.exec("INSERT INTO tag(id, name, created_at) VALUES('tag" + std::to_string(t) + "', '标签" + std::to_string(t) +
           "', 1)");
  static const char* kWords[] = {"海报", "设计", "会议", "报告", "照片", "截图", "合同", "logo", "banner", "notes",
                                 "草图", "素材", "封面", "视频", "录音", "发票"};
  struct KindExt {
    const char* ext;
    int weight;
  };
  static const KindExt kExts[] = {{"jpg", 30}, {"png", 15}, {"mp4", 10}, {"docx", 15}, {"pdf", 8},
                                  {"mp3", 10}, {"js", 5},   {"zip", 4},  {"bin", 3}};
  std::vector<const char*> ext_pool;
  for (const auto& k : kExts)
    for (int w = 0; w < k.weight; ++w) ext_pool.push_back(k.ext);

  auto ins = c.prepare(
      "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, width, height, favorite, "
      "missing, created_at, color_family) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9, ?10, ?11, ?12, ?8, ?13)");
  auto tag = c.prepare("INSERT OR IGNORE INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, ?2, 1)");
  if (!ins || !tag) die("prepare failed");
  std::mt19937_64 rng(42);
  static const char* kFamilies[] = {"red", "blue", "green", "gray", "unknown"};
  for (int i = 0; i < count; ++i) {
    const char* ext = ext_pool[rng() % ext_pool.size()];
    const std::string kind = models::classify(ext);
    const std::string name = std::string(kWords[rng() % 16]) + "_" + kWords[rng() % 16] + "_" + std::to_string(i) +
                             "." + ext;
    const std::string rel = "项目" + std::to_string(i % 97) + "/子目录" + std::to_string(i % 13) + "/" + name;
    const std::string id = models::asset_id(lib, rel);
    const bool image = kind == "image";
    ins->reset();
    ins->bind(1, id).bind(2, lib).bind(3, rel).bind(4, name).bind(5, ext).bind(6, kind);
    ins->bind(7, static_cast<int64_t>(1000 + rng() % 50'000'000));
    ins->bind(8, static_cast<int64_t>(1'600'000'000'000 + static_cast<int64_t>(rng() % 100'000'000'000)));
    if (image) ins->bind(9, int64_t{1920}).bind(10, int64_t{1080}).bind(13, kFamilies[rng() % 5]);
    else ins->bind_null(9).bind_null(10).bind_null(13);
    ins->bind(11, rng() % 10 == 0).bind(12, rng() % 100 == 0);
    if (auto r = ins->run(); !r) die(r.error());
    auto link = [&](const std::string& t) {
      tag->reset();
      tag->bind(1, id).bind(2, t);
      if (auto r = tag->run(); !r) die(r.error());
    };
    if (i % 2 == 0) link("bench_pick");
    if ((kind == "image" || kind == "video" || kind == "pdf") && i % 3 == 0) link("bench_visual");
    if (heavy) {
      for (int k = 0; k < 6; ++k) link("tag" + std::to_string(rng() % extra_tags));
    } else if (rng() % 5 == 0) {
      link("tag" + std::to_string(rng() % extra_tags));
    }
  }
  if (auto r = txn->commit(); !r) die(r.error());
  // No ANALYZE: the application never runs it, so its statements (and the
  // anchors' copies of them) are planned here as on a user's index.
  c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return lib;
}

int64_t count_of(db::Conn& c, const char* sql) {
  auto st = c.prepare(sql);
  if (!st || !st->step()) die("count failed");
  return *st->get_int(0);
}

// The statements a search runs for a result of these rows (their ids, in
// order): its own; then, for the tags, every tag at the first row, and as
// the rows are stepped in groups, the links of each group in one statement
// (its ids written out as the JSON text the command binds), the links
// counted once the rows asked for call for it, and every link in one pass
// from the group at which the list calls for that.
std::vector<std::string> search_statements(const std::string& sql, const std::vector<std::string>& ids,
                                           int64_t links) {
  std::vector<std::string> out{sql};
  if (ids.empty()) return out;
  out.emplace_back(query::AssetTags::kAllTags);
  if (links == 0) return out;
  const std::string batch = query::AssetTags::kLinksOfAssets;
  const std::string bound = "?1";
  int64_t asked = 0;
  bool counted = false;
  for (std::size_t at = 0; at < ids.size(); at += query::AssetRows::kGroupRows) {
    const std::vector<std::string_view> group(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                              ids.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                ids.size(), at + query::AssetRows::kGroupRows)));
    asked += static_cast<int64_t>(group.size());
    if (asked >= 64 && !counted) {
      out.emplace_back(query::AssetTags::kCountLinks);
      counted = true;
    }
    if (query::AssetTags::reads_every_link(asked, links)) {
      out.emplace_back(query::AssetTags::kAllLinks);
      break;
    }
    const std::string json = query::AssetTags::ids_json(group);
    if (json.find('\'') != std::string::npos) die("an asset id the shell's text literal cannot take");
    std::string statement = batch;
    statement.replace(statement.find(bound), bound.size(), "'" + json + "'");
    out.push_back(std::move(statement));
  }
  return out;
}

// The shell running statements from a file (".read"): a long list of ids
// would not fit in its arguments.
std::vector<std::string> sqlite_shell_file(const fs::path& db_file, const fs::path& file,
                                           const std::vector<std::string>& statements, const query::Params& params) {
  std::ofstream out(file);
  for (const auto& st : statements) out << st << ";\n";
  if (!out) die("cannot write " + file.string());
  return sqlite_shell(db_file, {".read " + file.string()}, params);
}

void bench_searches(const bench::BridgeProcess& bridge, const fs::path& db_file, int64_t lib, int64_t links) {
  const Json sort = Json::parse(R"({"dir":"desc","field":"mtime"})");
  const std::vector<Case> cases = {
      {"1 文件名关键词：海报（仅图片）", "海报", {"image"}, {}},
      {"2 文件名+类型+标签：设计 + image + 基准精选", "设计", {"image"}, {"bench_pick"}},
      {"3 标签关键词：基准精选（仅文档）", "基准精选", {"doc"}, {}},
      {"4 类型+标签：image/video + 基准视觉", "", {"image", "video"}, {"bench_visual"}},
      {"5 仅类型：doc", "", {"doc"}, {}},
      {"6 纯关键词：会议", "会议", {}, {}},
      {"7 无结果：绝对不存在的关键词XYZ", "绝对不存在的关键词XYZ", {}, {}},
      {"8 全部素材（空条件）", "", {}, {}},
  };
  std::printf("%-46s %7s | %17s %17s %6s | %9s\n", "search_assets shape", "rows", "sqlite3 p50/p95",
              "command p50/p95", "ratio", "bare p50");
  for (const auto& cs : cases) {
    const auto ss = query::search_statement(lib, cs.query, cs.kinds, cs.tag_ids, sort);
    const Json args = {{"libraryId", lib}, {"query", cs.query}, {"kinds", cs.kinds}, {"tagIds", cs.tag_ids},
                       {"sort", sort}};
    const std::string args_text = util::dump_compact(args);
    const auto reply = Json::parse(bench::BridgeProcess::value_of(bridge.invoke("search_assets", args_text)));
    const std::size_t rows = reply["total"].get<std::size_t>();
    if (shell_ids(sqlite_shell(db_file, {ss.sql}, ss.params)) != reply_ids(reply["assets"]))
      die(std::string("the rows or their order differ from the shell's for ") + cs.label);
    const auto shell = sqlite_shell_file(db_file, db_file.parent_path() / "anchor.sql",
                                         search_statements(ss.sql, reply_ids(reply["assets"]), links), ss.params);
    const auto [cli, cmd] = measure_pair([&] { run_quiet(shell); },
                                         [&] { bridge.invoke("search_assets", args_text, false); });
    std::printf("%-46s %7zu | %7.2f / %7.2f %7.2f / %7.2f %5.2fx | %9.2f\n", cs.label, rows, cli.p50, cli.p95,
                cmd.p50, cmd.p95, cmd.p50 / cli.p50, bare_p50(db_file, ss.sql, ss.params));
  }
}

// The whole library through the bridge: query_assets and the streamed
// list, against sqlite3 -json of the same rows.
void bench_full_list(const bench::BridgeProcess& bridge, const fs::path& db_file, int64_t lib, int count) {
  const auto qs = query::build_statement(Json::object(), lib);
  auto shell = sqlite_shell(db_file, {qs.sql}, qs.params);
  shell.insert(shell.begin() + 1, "-json");
  const std::string args = util::dump_compact(Json{{"libraryId", lib}});
  const std::string whole = bench::BridgeProcess::value_of(bridge.invoke("query_assets", args));
  // The stream says the same, line by line.
  const auto streamed = bridge.list(lib);
  std::string joined = "[";
  std::size_t lines = 0;
  for (std::size_t at = 0, nl; (nl = streamed.body.find('\n', at)) != std::string::npos; at = nl + 1) {
    if (std::string_view(streamed.body).substr(at).starts_with("{\"end\":")) break;
    if (lines++) joined += ',';
    joined.append(streamed.body, at, nl - at);
  }
  joined += ']';
  if (joined != whole) die("the streamed list differs from the query_assets reply");
  if (shell_ids(sqlite_shell(db_file, {qs.sql}, qs.params)) != reply_ids(Json::parse(whole)))
    die("the query_assets rows or their order differ from the shell's");

  const auto [cli, cmd] = measure_pair([&] { run_quiet(shell); }, [&] { bridge.invoke("query_assets", args, false); });
  std::vector<double> first, last;
  const auto [cli2, stream] = measure_pair([&] { run_quiet(shell); }, [&] {
    const auto r = bridge.list(lib, false);
    first.push_back(r.first_line_ms);
    last.push_back(r.total_ms);
  });
  std::vector<double> added;
  for (int i = 0; i < 3; ++i) {
    const long long before = bridge.reset_peak();
    bridge.invoke("query_assets", args, false);
    added.push_back(static_cast<double>(bridge.peak() - before));
  }
  std::sort(added.begin(), added.end());
  const double goal_ms = count <= 100'000 ? 150 : 450;
  const double mb = static_cast<double>(whole.size()) / 1e6;
  std::printf("\nquery_assets through the bridge, whole library (%zu rows, %.1f MB reply), request to last byte:\n"
              "  command p50 %.1f ms, p95 %.1f ms (goal at most %.0f ms); sqlite3 -json p50 %.1f ms, p95 %.1f ms; "
              "ratio %.2fx (goal at most 1.0x); bare statement p50 %.1f ms\n",
              lines, mb, cmd.p50, cmd.p95, goal_ms, cli.p50, cli.p95, cmd.p50 / cli.p50,
              bare_p50(db_file, qs.sql, qs.params));
  std::printf("  bridge peak memory added by the call: median %.1f MB, %.2fx the reply (goal at most 1.5x)\n",
              added[1] / 1e6, added[1] / static_cast<double>(whole.size()));
  std::printf("  streamed list (GET /list): first line p50 %.1f ms, last byte p50 %.1f ms, p95 %.1f ms; "
              "sqlite3 -json p50 %.1f ms; ratio %.2fx\n",
              stats(first).p50, stream.p50, stream.p95, cli2.p50, stream.p50 / cli2.p50);
  std::printf("  (load average %s)\n", load_average().c_str());
}

void bench_list_libraries(const bench::BridgeProcess& bridge, int count) {
  std::vector<double> t;
  bridge.invoke("list_libraries", "{}", false);
  for (int i = 0; i < 50; ++i) t.push_back(bridge.invoke("list_libraries", "{}", false).total_ms);
  const Stats s = stats(std::move(t));
  std::printf("list_libraries through the bridge, %d assets in the data directory: p50 %.2f ms, p95 %.2f ms "
              "(goal p95 at most 20 ms; during a scan: bench_commands)\n",
              count, s.p50, s.p95);
}

// 112 folders (8 with 13 subfolders each), the files spread evenly over them.
void build_tree(const fs::path& root, int files) {
  std::vector<fs::path> dirs;
  for (int a = 0; a < 8; ++a) {
    dirs.push_back(root / ("dir" + std::to_string(a)));
    for (int b = 0; b < 13; ++b) dirs.push_back(dirs[a * 14] / ("sub" + std::to_string(b)));
  }
  for (const auto& d : dirs) fs::create_directories(d);
  for (int i = 0; i < files; ++i) {
    const fs::path f = dirs[static_cast<std::size_t>(i) % dirs.size()] / ("file" + std::to_string(i) + ".jpg");
    const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) die("cannot create " + f.string());
    ::close(fd);
  }
}

void bench_list_folders(const bench::BridgeProcess& bridge, const fs::path& root, int64_t lib, int files) {
  const std::string args = util::dump_compact(Json{{"libraryId", lib}});
  const std::size_t folders = Json::parse(bench::BridgeProcess::value_of(bridge.invoke("list_folders", args))).size();
  const std::vector<std::string> find{"find", root.string(), "-type", "d"};
  const auto [anchor, cmd] = measure_pair([&] { run_quiet(find); }, [&] { bridge.invoke("list_folders", args, false); });
  std::printf("list_folders, %d files in %zu folders: command p50 %.2f ms, p95 %.2f ms; find -type d p50 %.2f ms, "
              "p95 %.2f ms; ratio %.2fx (target at most 1.5x)\n",
              files, folders, cmd.p50, cmd.p95, anchor.p50, anchor.p95, cmd.p50 / anchor.p50);
}

void bench_duplicates(db::Conn& c, const fs::path& root) {
  constexpr int kFiles = 512;
  constexpr std::size_t kSize = 1 << 20;
  const int64_t lib = add_library(c, root, "dups");
  auto ins = c.prepare(
      "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, created_at) "
      "VALUES(?1, ?2, ?3, ?3, 'bin', 'other', ?4, 1, 1, 1)");
  std::string block(kSize, '\0');
  for (int i = 0; i < kFiles; ++i) {
    // Pairs of equal files; all of the same size.
    std::mt19937_64 fill(static_cast<uint64_t>(i / 2));
    for (std::size_t b = 0; b + 8 <= kSize; b += 8) {
      const uint64_t v = fill();
      std::memcpy(&block[b], &v, 8);
    }
    const std::string rel = "f" + std::to_string(i) + ".bin";
    std::ofstream(root / rel, std::ios::binary).write(block.data(), static_cast<std::streamsize>(kSize));
    ins->reset();
    ins->bind(1, models::asset_id(lib, rel)).bind(2, lib).bind(3, rel).bind(4, static_cast<int64_t>(kSize));
    if (auto r = ins->run(); !r) die(r.error());
  }
  auto run = [&](unsigned threads, std::string* text) {
    auto r = query::find_duplicates(c, lib, {.threads = threads});
    if (!r) die(r.error());
    if (text) {
      r->elapsed_ms = 0;
      *text = models::to_json_text(*r);
    }
    return r->group_count;
  };
  std::string serial_text, pool_text;
  run(1, &serial_text);  // warms the page cache
  std::vector<double> serial, pool;
  for (int i = 0; i < 5; ++i) {
    auto t0 = Clock::now();
    run(1, nullptr);
    serial.push_back(ms_since(t0));
    t0 = Clock::now();
    run(0, nullptr);
    pool.push_back(ms_since(t0));
  }
  run(0, &pool_text);
  const Stats s = stats(serial), p = stats(pool);
  std::printf("\nfind_duplicates, %d files of %zu KiB (%d groups), page cache warm: one thread p50 %.1f ms, "
              "pool p50 %.1f ms (%.2fx); reports identical: %s\n",
              kFiles, kSize / 1024, kFiles / 2, s.p50, p.p50, s.p50 / p.p50, serial_text == pool_text ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (std::stringstream in(argc > 1 ? argv[1] : "100000,300000"); in.good();) {
    std::string part;
    std::getline(in, part, ',');
    if (!part.empty()) counts.push_back(std::atoi(part.c_str()));
  }
  if (counts.empty()) die("no asset count");
  const fs::path bridge_exe = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "corvane-bridge";
  if (!fs::exists(bridge_exe)) die("no bridge at " + bridge_exe.string() + " (build the corvane-bridge target)");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("load average at start: %s\n", load_average().c_str());
  std::string tmpl = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) die("mkdtemp failed");
  const fs::path tmp = tmpl;
  fs::create_directories(tmp / "lib");
  fs::create_directories(tmp / "dups");
  struct Run {
    int count;
    bool heavy;
  };
  std::vector<Run> runs{{counts[0], false}, {counts[0], true}};
  for (std::size_t i = 1; i < counts.size(); ++i) runs.push_back({counts[i], false});
  for (std::size_t n = 0; n < runs.size(); ++n) {
    const auto [count, heavy] = runs[n];
    const bool first = n == 0;
    const fs::path data = tmp / ("data-" + std::to_string(n));
    ::setenv("CORVANE_DATA_DIR", data.c_str(), 1);
    auto conn = db::open();
    if (!conn) die(conn.error());
    auto t0 = Clock::now();
    const int64_t lib = build_index(*conn, tmp / "lib", count, heavy);
    std::printf("\n%s index: %d assets, %lld tag links, built in %.0f ms (SQLite %s)\n",
                heavy ? "heavily tagged" : "synthetic", count,
                static_cast<long long>(count_of(*conn, "SELECT COUNT(*) FROM asset_tag")), ms_since(t0),
                sqlite3_libversion());
    int64_t tree_lib = 0;
    if (first) {
      bench_duplicates(*conn, tmp / "dups");
      build_tree(tmp / "tree", count);
      tree_lib = add_library(*conn, tmp / "tree", "tree");
    }
    const int64_t links = count_of(*conn, "SELECT COUNT(*) FROM asset_tag");
    conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    *conn = db::Conn();
    const bench::BridgeProcess bridge(bridge_exe);
    if (first || heavy) bench_searches(bridge, db::db_path(), lib, links);
    if (!heavy) {
      bench_full_list(bridge, db::db_path(), lib, count);
      bench_list_libraries(bridge, count);
    }
    if (first) bench_list_folders(bridge, tmp / "tree", tree_lib, count);
  }
  std::printf("\nload average at end: %s\n", load_average().c_str());
  if (std::getenv("CORVANE_BENCH_KEEP")) {
    std::printf("kept %s\n", tmp.c_str());
    return 0;
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}
