// Read-side benchmark on a synthetic index of 100,000 assets.
//
// For each of the eight search shapes it compares, at p50 and p95 over 30
// runs, query::search_assets and query::query_assets against the very same
// statements run alone through the SQLite C API (prepare, bind, step, read
// every column; the library's tag statement included, since both operations
// run it). It then times the reply of the whole library (serialisation
// alone, and the full query_assets command through the dispatcher), and the
// duplicate finder on a tree of equal-size files with one hashing thread and
// with the default pool.
//
// Usage: bench_query [asset count, default 100000] [page cache KiB, default
// SQLite's]. Works in a fresh temporary data directory, removed at the end.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "models/models.hpp"
#include "query/duplicates.hpp"
#include "query/rules.hpp"
#include "query/search.hpp"
#include "scan/classify.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using util::Json;

constexpr int kRuns = 30;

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

template <class F>
Stats measure(F&& f) {
  f();  // warm-up
  std::vector<double> t;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    f();
    t.push_back(ms_since(t0));
  }
  return stats(std::move(t));
}

void die(const std::string& what) {
  std::fprintf(stderr, "bench_query: %s\n", what.c_str());
  std::exit(1);
}

// The library-wide tag statement that both operations run after their own.
constexpr const char* kTagsOfLibrary =
    "SELECT at.asset_id, t.id, t.name, t.color FROM asset_tag at\n"
    "         JOIN tag t ON t.id = at.tag_id\n"
    "         JOIN asset a ON a.id = at.asset_id\n"
    "         WHERE a.library_id = ?1 ORDER BY t.name COLLATE NOCASE";

volatile std::size_t g_sink = 0;

// Runs a statement alone: every row stepped, every column read.
std::size_t run_bare(sqlite3* h, const std::string& sql, const query::Params& params) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
    die(sqlite3_errmsg(h));
  int i = 1;
  for (const auto& p : params) {
    if (const auto* n = std::get_if<int64_t>(&p))
      sqlite3_bind_int64(st, i, *n);
    else {
      const auto& s = std::get<std::string>(p);
      sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    ++i;
  }
  std::size_t rows = 0, bytes = 0;
  const int cols = sqlite3_column_count(st);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < cols; ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: bytes += static_cast<std::size_t>(sqlite3_column_int64(st, c) & 1); break;
        case SQLITE_TEXT: bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c)); sqlite3_column_text(st, c); break;
        default: break;
      }
    }
  }
  if (rc != SQLITE_DONE) die(sqlite3_errmsg(h));
  sqlite3_finalize(st);
  g_sink = g_sink + bytes;
  return rows;
}

// Times two operations run by turns, so that both see the same load on a
// busy machine.
template <class F, class G>
std::pair<Stats, Stats> measure_pair(F&& f, G&& g) {
  f();
  g();
  std::vector<double> tf, tg;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    f();
    tf.push_back(ms_since(t0));
    t0 = Clock::now();
    g();
    tg.push_back(ms_since(t0));
  }
  return {stats(std::move(tf)), stats(std::move(tg))};
}

struct Case {
  const char* label;
  const char* query;
  std::vector<std::string> kinds;
  std::vector<std::string> tag_ids;
};

// The same filter as a rule query: kinds, all tags, each token in the name.
Json as_rules(const Case& c, const Json& sort) {
  Json rules = Json::array();
  if (!c.kinds.empty()) rules.push_back({{"field", "kind"}, {"op", "in"}, {"value", c.kinds}});
  if (!c.tag_ids.empty()) rules.push_back({{"field", "tag_id"}, {"op", "has_all"}, {"value", c.tag_ids}});
  if (*c.query) rules.push_back({{"field", "name"}, {"op", "contains"}, {"value", c.query}});
  return {{"rules", rules}, {"match", "all"}, {"sort", sort}};
}

int64_t add_library(db::Conn& c, const fs::path& root, const char* name) {
  auto st = c.prepare("INSERT INTO library(path, name, added_at) VALUES(?1, ?2, 1)");
  if (!st) die(st.error());
  st->bind(1, root.string()).bind(2, name);
  if (auto r = st->run(); !r) die(r.error());
  return c.last_insert_rowid();
}

int64_t build_index(db::Conn& c, const fs::path& root, int count) {
  const int64_t lib = add_library(c, root, "bench");
  auto txn = db::Txn::begin(c);
  if (!txn) die(txn.error());
  c.exec("INSERT INTO tag(id, name, color, created_at) VALUES('bench_pick', '基准精选', '#c8f542', 1),"
         "('bench_visual', '基准视觉', '#4f6ef7', 1)");
  for (int t = 0; t < 30; ++t)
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
  auto tag = c.prepare("INSERT INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, ?2, 1)");
  if (!ins || !tag) die("prepare failed");
  std::mt19937_64 rng(42);
  static const char* kFamilies[] = {"red", "blue", "green", "gray", "unknown"};
  for (int i = 0; i < count; ++i) {
    const char* ext = ext_pool[rng() % ext_pool.size()];
    const std::string kind = scan::classify(ext);
    const std::string name = std::string(kWords[rng() % 16]) + "_" + kWords[rng() % 16] + "_" + std::to_string(i) +
                             "." + ext;
    const std::string rel = "项目" + std::to_string(i % 97) + "/子目录" + std::to_string(i % 13) + "/" + name;
    const std::string id = scan::asset_id(lib, rel);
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
    if (rng() % 5 == 0) link("tag" + std::to_string(rng() % 30));
  }
  if (auto r = txn->commit(); !r) die(r.error());
  c.exec("ANALYZE");
  c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return lib;
}

void bench_searches(db::Conn& c, int64_t lib) {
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
  const query::Params tag_params{lib};
  {
    const auto all = query::search_statement(lib, "", {}, {}, sort);
    const Stats main_only = measure([&] { run_bare(c.handle(), all.sql, all.params); });
    const Stats tags_only = measure([&] { run_bare(c.handle(), kTagsOfLibrary, tag_params); });
    std::printf("bare, whole library: asset statement p50 %.2f ms, tag statement p50 %.2f ms\n", main_only.p50,
                tags_only.p50);
  }
  std::printf("\n%-46s %7s | %17s %17s %6s | %7s %17s %17s %6s\n", "search case", "rows", "bare SQL p50/p95",
              "search p50/p95", "ratio", "rows", "bare SQL p50/p95", "query p50/p95", "ratio");
  for (const auto& cs : cases) {
    const auto ss = query::search_statement(lib, cs.query, cs.kinds, cs.tag_ids, sort);
    std::size_t rows = 0;
    const auto [s_bare, s_cmd] = measure_pair(
        [&] {
          rows = run_bare(c.handle(), ss.sql, ss.params);
          run_bare(c.handle(), kTagsOfLibrary, tag_params);
        },
        [&] {
          auto r = query::search_assets(c, lib, cs.query, cs.kinds, cs.tag_ids, sort);
          if (!r) die(r.error());
        });

    const Json rules = as_rules(cs, sort);
    const auto qs = query::build_statement(rules, lib);
    std::size_t qrows = 0;
    const auto [q_bare, q_cmd] = measure_pair(
        [&] {
          qrows = run_bare(c.handle(), qs.sql, qs.params);
          run_bare(c.handle(), kTagsOfLibrary, tag_params);
        },
        [&] {
          auto r = query::query_assets(c, lib, rules);
          if (!r) die(r.error());
        });
    std::printf("%-46s %7zu | %7.2f / %7.2f %7.2f / %7.2f %6.2f | %7zu %7.2f / %7.2f %7.2f / %7.2f %6.2f\n",
                cs.label, rows, s_bare.p50, s_bare.p95, s_cmd.p50, s_cmd.p95, s_cmd.p50 / s_bare.p50, qrows,
                q_bare.p50, q_bare.p95, q_cmd.p50, q_cmd.p95, q_cmd.p50 / q_bare.p50);
  }
}

void bench_reply(app::AppState& state, int64_t lib) {
  std::vector<models::Asset> all;
  {
    auto l = state.lock();
    auto r = query::query_assets((*l)->conn(), lib, std::nullopt);
    if (!r) die(r.error());
    all = std::move(*r);
  }
  std::size_t bytes = 0;
  const Stats ser = measure([&] { bytes = models::to_json_text(all).size(); });
  app::NullEventSink sink;
  commands::Env env{state, sink, {"bench"}};
  const std::string args = R"({"libraryId":)" + std::to_string(lib) + "}";
  const Stats full = measure([&] {
    auto r = commands::dispatch(env, "query_assets", args);
    if (!r) die(r.error());
  });
  std::printf("\nreply of %zu assets: %.1f MB; serialisation p50 %.2f ms, p95 %.2f ms; "
              "query_assets command (dispatch, query, tags, reply) p50 %.2f ms, p95 %.2f ms\n",
              all.size(), static_cast<double>(bytes) / 1e6, ser.p50, ser.p95, full.p50, full.p95);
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
    ins->bind(1, scan::asset_id(lib, rel)).bind(2, lib).bind(3, rel).bind(4, static_cast<int64_t>(kSize));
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
  const int count = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const long cache_kib = argc > 2 ? std::atol(argv[2]) : 0;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string tmpl = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) die("mkdtemp failed");
  const fs::path tmp = tmpl;
  ::setenv("CORVANE_DATA_DIR", (tmp / "data").c_str(), 1);
  fs::create_directories(tmp / "lib");
  fs::create_directories(tmp / "dups");
  {
    auto conn = db::open();
    if (!conn) die(conn.error());
    auto t0 = Clock::now();
    const int64_t lib = build_index(*conn, tmp / "lib", count);
    if (cache_kib > 0) {
      // The page cache is a property of the connection, so it applies to the
      // bare statements and to the operations alike.
      auto r = conn->exec("PRAGMA cache_size = -" + std::to_string(cache_kib));
      if (!r) die(r.error());
    }
    std::printf("synthetic index: %d assets built in %.0f ms (SQLite %s, page cache %s)\n", count, ms_since(t0),
                sqlite3_libversion(), cache_kib > 0 ? (std::to_string(cache_kib) + " KiB").c_str() : "default");
    bench_searches(*conn, lib);
    bench_duplicates(*conn, tmp / "dups");
    app::AppState state(std::move(*conn));
    bench_reply(state, lib);
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}
