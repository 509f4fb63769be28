// The window-independent parts of the shell: the asset scope, routing of the
// page's calls, drop events, the embedded files and the command thread.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "db/db.hpp"
#include "db/sqlite.hpp"
#include "shell/asset_scope.hpp"
#include "shell/backend.hpp"
#include "shell/drop_events.hpp"
#include "shell/routing.hpp"
#include "shell/web_files.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// Lays out a file in each folder the scope may serve, plus files it must refuse: the database
// beside the thumbnails, a second library that is not registered, and a file outside them all.
// Only lib is set as a library root, so thumbnails and previews have to be allowed without being
// named.
class ShellAssetScope : public ::testing::Test {
 protected:
  TempDir tmp;
  // Declared after tmp because its initializer reads tmp's path. Members are destroyed in reverse,
  // so the variable is restored before the folder goes.
  ScopedEnv data_env{"CORVANE_DATA_DIR", (tmp / "data").string()};
  shell::AssetScope scope;

  void SetUp() override {
    write_file(tmp / "data/thumbnails/t.jpg", "t");
    write_file(tmp / "data/previews/p.jpg", "p");
    write_file(tmp / "data/corvane.sqlite", "db");
    write_file(tmp / "lib/a/b.png", "b");
    write_file(tmp / "lib2/c.png", "c");
    write_file(tmp / "outside.txt", "o");
    // The two links cross the library's border in opposite directions, so a check that looked only
    // at where the link itself lies would get both of them wrong.
    fs::create_symlink(tmp / "outside.txt", tmp / "lib/link.txt");
    fs::create_symlink(tmp / "lib/a/b.png", tmp / "elsewhere.png");
    scope.set_library_roots({tmp / "lib"});
  }
};

TEST_F(ShellAssetScope, ServesOnlyFilesUnderItsFolders) {
  struct Case {
    std::string path;
    bool allowed;
  };
  const std::string t = tmp.path().string();
  // The last entry has a NUL byte after a servable path. Code that handed it on as a C string
  // would see only the part up to b.png and allow it, so the full length has to be judged. The
  // relative path is refused even though it names the same file below the temporary folder.
  const Case cases[] = {
      {t + "/data/thumbnails/t.jpg", true},
      {t + "/data/previews/p.jpg", true},
      {t + "/lib/a/b.png", true},
      {t + "/elsewhere.png", true},  // a link into a library names a file inside it
      {t + "/data/corvane.sqlite", false},
      {t + "/outside.txt", false},
      {t + "/lib/link.txt", false},  // a link out of the library
      {t + "/lib/../outside.txt", false},
      {t + "/lib2/c.png", false},  // a sibling whose name starts like the root
      {t + "/lib/a", false},       // a folder
      {t + "/lib/missing.png", false},
      {"lib/a/b.png", false},
      {"", false},
      {t + "/lib/a/b.png" + std::string("\0x", 2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.resolve(c.path).has_value(), c.allowed) << c.path;
}

TEST_F(ShellAssetScope, LibraryRootsCanBeReplaced) {
  const std::string file = (tmp / "lib2/c.png").string();
  EXPECT_FALSE(scope.resolve(file));
  // The new list replaces the old one instead of adding to it: lib2 becomes readable and lib stops
  // being so. The second entry names a folder that does not exist, which must not keep the first
  // from taking effect.
  scope.set_library_roots(shell::library_roots_from_reply(
      R"([{"id":1,"path":")" + (tmp / "lib2").string() + R"(","name":"lib2"},{"id":2,"path":"/no/such/root"}])"));
  EXPECT_TRUE(scope.resolve(file));
  EXPECT_FALSE(scope.resolve((tmp / "lib/a/b.png").string()));
  // A reply that cannot be parsed yields no roots, so it opens nothing.
  EXPECT_TRUE(shell::library_roots_from_reply("not json").empty());
}

TEST(ShellAssetContentType, ByExtensionNeverHtml) {
  // The extension is matched without regard to case.
  EXPECT_STREQ(shell::asset_content_type("/a/B.JPG"), "image/jpeg");
  EXPECT_STREQ(shell::asset_content_type("/a/clip.mp4"), "video/mp4");
  // HTML gets the same generic type as a file without an extension, so a page lying in a library
  // is not labelled as something to render.
  EXPECT_STREQ(shell::asset_content_type("/a/page.html"), "application/octet-stream");
  EXPECT_STREQ(shell::asset_content_type("/a/noext"), "application/octet-stream");
}

TEST(ShellRouting, CommandsBuiltinsAndRefusals) {
  using shell::Route;
  // A name without the plugin prefix is a command even when nobody knows it. A plugin name must
  // match a permitted one exactly, so a trailing space or a capital D is enough for a refusal.
  // Permission goes by the whole name, not by the plugin: window|toggle_maximize passes while
  // window|close does not.
  const std::pair<const char*, Route> cases[] = {
      {"app_info", Route::Command},
      {"no_such_command", Route::Command},  // the dispatcher answers not-found
      {"plugin:dialog|open", Route::Builtin},
      {"plugin:drag|start_drag", Route::Builtin},
      {"plugin:event|listen", Route::Builtin},
      {"plugin:event|unlisten", Route::Builtin},
      {"plugin:window|toggle_maximize", Route::Builtin},
      {"plugin:window|set_size", Route::Refused},
      {"plugin:window|close", Route::Refused},
      {"plugin:webview|set_webview_size", Route::Refused},
      {"plugin:shell|open", Route::Refused},
      {"plugin:dialog|open ", Route::Refused},
      {"plugin:Dialog|open", Route::Refused},
  };
  for (const auto& [name, route] : cases) EXPECT_EQ(shell::route_of(name), route) << name;
  // The error text has to quote the refused name, so that the page's developer can tell which call
  // was turned down.
  EXPECT_NE(shell::permission_error("plugin:window|set_size").find("plugin:window|set_size"), std::string::npos);
}

TEST(ShellDropEvents, InjectedDropsBecomeTheEventSequence) {
  // No "type" is given, which means a complete drop and expands to all three events in order.
  auto whole = shell::drop_from_json(util::Json::parse(R"({"paths":["/a","/b c"],"position":{"x":400,"y":300}})"));
  ASSERT_TRUE(whole) << whole.error();
  auto events = shell::drop_events(*whole);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, "corvane://drag-enter");
  EXPECT_EQ(events[1].first, "corvane://drag-over");
  EXPECT_EQ(events[2].first, "corvane://drag-drop");
  // Compared as text, so key order and number form count too: 400 must not turn into 400.0.
  EXPECT_EQ(util::dump_compact(events[2].second), R"({"paths":["/a","/b c"],"position":{"x":400,"y":300}})");

  auto leave = shell::drop_from_json(util::Json::parse(R"({"paths":["/a"],"position":{"x":1.5,"y":2},"type":"leave"})"));
  ASSERT_TRUE(leave);
  auto one = shell::drop_events(*leave);
  ASSERT_EQ(one.size(), 1u);
  // A leave gives a single event. Its paths are emptied although the input named /a, while the
  // position is kept.
  EXPECT_EQ(util::dump_compact(one[0].second), R"({"paths":[],"position":{"x":1.5,"y":2}})");

  // Malformed input is refused rather than filled in with defaults: an array at the top level, no
  // paths, an unknown type, or a coordinate given as a string.
  for (const char* bad : {R"([])", R"({"position":{"x":1,"y":2}})", R"({"paths":[1]})",
                          R"({"paths":[],"type":"drag"})", R"({"paths":[],"position":{"x":"1","y":2}})"})
    EXPECT_FALSE(shell::drop_from_json(util::Json::parse(bad))) << bad;
}

TEST(ShellDropEvents, UriListGivesLocalPaths) {
  // The comment line and the https entry are skipped, and the file entries keep their order.
  // Percent escapes are decoded as bytes, so the six in the last name join into two UTF-8
  // characters.
  auto paths = shell::paths_from_uri_list(
      "# a comment\r\nfile:///tmp/a%20b.png\r\nhttps://example.com/x\r\nfile:///tmp/%E7%B4%A0%E6%9D%90.jpg\r\n");
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/a b.png", "/tmp/素材.jpg"}));
  EXPECT_TRUE(shell::paths_from_uri_list("").empty());
}

TEST(ShellWebFiles, ServesTheEmbeddedPageAndNothingElse) {
  shell::WebFiles files(shell::product_web_files());
  auto index = files.get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  EXPECT_NE(index->bytes.find("Corvane · 文件画布与素材库"), std::string::npos);
  // The query string plays no part in the lookup.
  EXPECT_TRUE(files.get("/index.html?token=x"));
  EXPECT_FALSE(files.get("/no/such/file.js"));
  // The path is not normalised: /index.html is served, but a detour through ".." to the same name
  // is not.
  EXPECT_FALSE(files.get("/../index.html"));
  // Everything listed must also be obtainable, with exactly as many bytes as its entry declares.
  for (const auto& f : files.files()) {
    auto served = files.get(f.path);
    ASSERT_TRUE(served) << f.path;
    EXPECT_EQ(served->bytes.size(), f.size) << f.path;
  }
  static const unsigned char garbage[] = {1, 2, 3, 4};
  // The entry holds 4 bytes yet declares 100. Content that does not work out to its declared size
  // is withheld rather than served damaged.
  const shell::EmbeddedFile broken[] = {{"/x.js", "text/javascript", garbage, sizeof garbage, 100}};
  EXPECT_FALSE(shell::WebFiles(broken).get("/x.js"));
}

// Runs the main loop until pred holds (or a few seconds pass).
template <class P>
bool spin_until(P pred) {
  // Up to 5000 rounds with a 1 ms sleep each, so at least five seconds pass before giving up. The
  // null context is GLib's default one, run here on the test's own thread, which is where the
  // backend's replies are delivered.
  for (int i = 0; i < 5000 && !pred(); ++i) {
    // FALSE keeps the iteration from blocking. It only drains what is ready, so pred is looked at
    // again even when no event ever comes.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Asked once more, so that a condition met in the last round still counts.
  return pred();
}

// Opens a database in a fresh data folder for each test. The backend is left to the test body: as
// a local there it is destroyed before the state and sink it was given.
class ShellBackend : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv data_env{"CORVANE_DATA_DIR", (tmp / "data").string()};
  state::NullEventSink sink;
  std::unique_ptr<state::AppState> state;
  void SetUp() override {
    // Has to come after data_env is set, which holds because members are constructed before SetUp
    // runs.
    auto conn = db::open();
    ASSERT_TRUE(conn) << conn.error();
    state = std::make_unique<state::AppState>(std::move(*conn));
  }
};

TEST_F(ShellBackend, RunsCommandsOneAtATimeInArrivalOrder) {
  std::atomic<int> running{0}, overlap{0};
  std::vector<std::string> seen;  // command thread only
  std::thread::id worker;
  shell::Backend backend(*state, sink, {"corvane"}, std::chrono::steady_clock::now(),
                         [&](commands::Env&, std::string_view name, std::string_view) -> Result<std::string> {
                           // fetch_add returns the count before the addition, so anything but 0
                           // means another call is still inside. The 2 ms sleep below stretches
                           // each call to make an overlap likely to show.
                           if (running.fetch_add(1) != 0) overlap++;
                           worker = std::this_thread::get_id();
                           std::this_thread::sleep_for(std::chrono::milliseconds(2));
                           running.fetch_sub(1);
                           // The test never submits this command itself. It is answered with an
                           // empty list and kept out of seen, which must equal the submitted
                           // names.
                           if (name == "list_libraries") return std::string("[]");
                           seen.emplace_back(name);
                           if (name == "bad") return fail("bad text");
                           return "\"" + std::string(name) + "\"";
                         });
  backend.start();
  std::vector<std::string> replies;
  std::vector<std::thread::id> reply_threads;
  const std::vector<std::string> names = {"c1", "c2", "bad", "c4", "c5", "c6"};
  for (const auto& n : names)
    backend.submit(n, "{}", [&](const Result<std::string>& r) {
      replies.push_back(r ? *r : "error:" + r.error());
      reply_threads.push_back(std::this_thread::get_id());
    });
  ASSERT_TRUE(spin_until([&] { return replies.size() == names.size(); }));
  // The failure takes its place in the sequence as an error, and the commands after it still run.
  EXPECT_EQ(replies, (std::vector<std::string>{"\"c1\"", "\"c2\"", "error:bad text", "\"c4\"", "\"c5\"", "\"c6\""}));
  EXPECT_EQ(seen, names);
  EXPECT_EQ(overlap.load(), 0);
  EXPECT_NE(worker, std::this_thread::get_id());
  for (auto id : reply_threads) EXPECT_EQ(id, std::this_thread::get_id());  // replies come back on the main loop
  // Every submitted command has been answered, so the backend counts as idle and the stop must
  // succeed.
  EXPECT_TRUE(backend.stop_if_idle());
}

TEST_F(ShellBackend, ExitComesAfterTheReplyThatAskedForIt) {
  shell::Backend backend(*state, sink, {"corvane"}, std::chrono::steady_clock::now(),
                         [](commands::Env& env, std::string_view name, std::string_view) -> Result<std::string> {
                           // The exit is requested while the command is still running, before it
                           // has a result. The backend therefore has to hold it back until the
                           // reply is delivered.
                           if (name == "ui_selftest_report") env.request_exit(0);
                           return std::string("null");
                         });
  std::vector<std::string> order;
  backend.on_exit([&](int code) { order.push_back("exit " + std::to_string(code)); });
  backend.start();
  backend.submit("ui_selftest_report", "{}", [&](const Result<std::string>&) { order.push_back("reply"); });
  // Waits for both entries, since stopping at the first would not show their order.
  ASSERT_TRUE(spin_until([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"reply", "exit 0"}));
}

TEST_F(ShellBackend, AddingALibraryWidensTheAssetScope) {
  write_file(tmp / "lib/x.png", "x");
  std::atomic<bool> added{false};
  const std::string root = (tmp / "lib").string();
  shell::Backend backend(*state, sink, {"corvane"}, std::chrono::steady_clock::now(),
                         [&](commands::Env&, std::string_view name, std::string_view) -> Result<std::string> {
                           if (name == "add_library") {
                             added = true;
                             return std::string("{}");
                           }
                           // The only place the new root's path appears: neither the arguments nor
                           // the reply of add_library carry it. The scope can widen only if the
                           // backend asks for the list again after the command.
                           if (name == "list_libraries")
                             return added ? R"([{"path":")" + root + R"("}])" : std::string("[]");
                           return std::string("null");
                         });
  backend.start();
  bool first = false, second = false;
  backend.submit("app_info", "{}", [&](const Result<std::string>&) { first = true; });
  ASSERT_TRUE(spin_until([&] { return first; }));
  // The baseline: the backend is running and has answered a command, but the list is still empty,
  // so the file is refused.
  EXPECT_FALSE(backend.scope().resolve((tmp / "lib/x.png").string()));
  backend.submit("add_library", "{}", [&](const Result<std::string>&) { second = true; });
  ASSERT_TRUE(spin_until([&] { return second; }));
  // Must hold as soon as the reply has been seen, because a page may request a file from the new
  // library right after it.
  EXPECT_TRUE(backend.scope().resolve((tmp / "lib/x.png").string()));
}

TEST_F(ShellBackend, PictureCommandsAnswerFromTheRenderPool) {
  // No handler is passed here, so the backend runs its real commands.
  shell::Backend backend(*state, sink, {"corvane"}, std::chrono::steady_clock::now());
  backend.start();
  // Filled by index, because answers from the pool may arrive in a different order from the calls.
  std::vector<std::string> replies(3);
  int done = 0;
  const std::pair<const char*, const char*> calls[] = {
      {"ensure_thumbnail", R"({"assetId":"0123456789abcdef01234567"})"},
      {"ensure_cover", R"({"assetId":5})"},
      {"app_info", "{}"},
  };
  // The index is captured by value: the callbacks run after the loop has moved on. The rest is
  // captured by reference and outlives them, as the test waits for all three.
  for (int i = 0; i < 3; ++i)
    backend.submit(calls[i].first, calls[i].second, [&, i](const Result<std::string>& r) {
      replies[i] = r ? *r : "error:" + r.error();
      ++done;
    });
  ASSERT_TRUE(spin_until([&] { return done == 3; }));
  EXPECT_EQ(replies[0], "null");  // no such asset: nothing to show
  EXPECT_TRUE(replies[1].starts_with("error:")) << replies[1];
  // A number where a string belongs is an error that names the argument, unlike a well-formed id
  // that matches no asset, which gives null.
  EXPECT_NE(replies[1].find("assetId"), std::string::npos) << replies[1];
  EXPECT_NE(replies[2].find("data_dir"), std::string::npos) << replies[2];
}

// A write held open on the command thread: reads answer meanwhile from the
// last commit, and the writes queued behind it keep their order.
TEST_F(ShellBackend, ReadsAnswerBesideALongWriteFromTheLastCommit) {
  write_file(tmp / "a/x.txt", "x");
  // Runs add_library directly, before the backend exists, so library 1 is already committed when
  // the long write begins.
  commands::Env direct{*state, sink, {"corvane"}};
  ASSERT_TRUE(commands::dispatch(direct, "add_library", util::dump_compact(util::Json{{"path", (tmp / "a").string()}})));

  // Guards held, release and writes. The condition variable serves both directions: the handler
  // announces that it holds the write, and the test later tells it to go on.
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, release = false;
  std::vector<std::string> writes;  // in the order the command thread ran them
  shell::Backend backend(
      *state, sink, {"corvane"}, std::chrono::steady_clock::now(),
      [&](commands::Env& env, std::string_view name, std::string_view args) -> Result<std::string> {
        if (!commands::is_read_only(name)) {
          std::lock_guard<std::mutex> l(mu);
          writes.emplace_back(name);
        }
        // Only scan_library is replaced by the held write. Everything else goes through the real
        // dispatcher.
        if (name != "scan_library") return commands::dispatch(env, name, args);
        // Kept until the handler returns, so a read that needed this same lock could not answer
        // before the release. The transaction is declared later and therefore ends before the lock
        // is given back.
        auto lock = env.state.lock();
        if (!lock) return fail(lock.error());
        auto txn = db::Txn::begin((*lock)->conn());
        if (!txn) return fail(txn.error());
        // Inserted but not committed until the release, so this row shows whether a read sees past
        // the last commit.
        auto row = (*lock)->conn().exec("INSERT INTO library(path, name, added_at) VALUES('/held', 'held', 2)");
        if (!row) return fail(row.error());
        std::unique_lock<std::mutex> l(mu);
        held = true;
        cv.notify_all();
        // Waiting gives up mu, which lets the test set release. The 20 s limit keeps a test that
        // fails early from holding the command thread for ever.
        cv.wait_for(l, std::chrono::seconds(20), [&] { return release; });
        if (auto c = txn->commit(); !c) return fail(c.error());
        return std::string("null");
      });
  ASSERT_GT(backend.reader_threads(), 0u);
  backend.start();

  std::map<std::string, std::string> replies;
  auto ask = [&](const std::string& key, const std::string& name, const std::string& args) {
    // The key is copied because the reply arrives after ask has returned. It is separate from the
    // command name so that one command can be asked under different keys.
    backend.submit(name, args, [&, key](const Result<std::string>& r) { replies[key] = r ? *r : "error:" + r.error(); });
  };
  ask("scan", "scan_library", R"({"libraryId":1})");
  {
    std::unique_lock<std::mutex> l(mu);
    // The other calls are sent only once the write is known to be open. Otherwise the reads might
    // finish before it started and prove nothing.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return held; }));
  }
  // Two writes go in ahead of the three reads, so the reads have to overtake both the running
  // write and the queued ones.
  ask("select", "set_active_library", R"({"libraryId":1})");
  ask("create_tag", "create_tag", R"({"name":"t"})");
  ask("during", "list_libraries", "{}");
  ask("search", "search_assets", R"({"libraryId":1,"query":"x"})");
  ask("tags", "list_tags", R"({"libraryId":1})");
  ASSERT_TRUE(spin_until([&] { return replies.size() == 3; }));
  // Only the reads have answered, with the state before the held write.
  EXPECT_FALSE(replies.count("scan") || replies.count("select") || replies.count("create_tag"));
  auto during = util::Json::parse(replies["during"]);
  // Only the library added at the start: the /held row exists but is not committed.
  ASSERT_EQ(during.size(), 1u) << replies["during"];
  EXPECT_EQ(during[0]["path"], (tmp / "a").string());
  EXPECT_EQ(util::Json::parse(replies["search"])["total"], 0);  // never scanned: no assets yet
  EXPECT_EQ(replies["tags"], "[]");

  {
    // Set under mu, so that the change cannot fall between the handler's check of release and its
    // going to sleep and be missed.
    std::lock_guard<std::mutex> l(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(spin_until([&] { return replies.size() == 6; }));
  EXPECT_EQ(replies["scan"], "null");
  EXPECT_EQ(replies["select"], "null");
  EXPECT_TRUE(replies["create_tag"].find("\"name\":\"t\"") != std::string::npos) << replies["create_tag"];
  {
    std::lock_guard<std::mutex> l(mu);
    // The queued writes ran after the held one and in the order they were submitted. The reads are
    // not recorded.
    EXPECT_EQ(writes, (std::vector<std::string>{"scan_library", "set_active_library", "create_tag"}));
  }
  // Without this the wait below would be satisfied at once by the earlier reply, which lists one
  // library instead of two.
  replies.erase("during");
  ask("during", "list_libraries", "{}");
  ASSERT_TRUE(spin_until([&] { return replies.count("during") == 1; }));
  // The same read now finds /held as well, since its transaction has been committed.
  EXPECT_EQ(util::Json::parse(replies["during"]).size(), 2u);
  EXPECT_TRUE(backend.stop_if_idle());
}
