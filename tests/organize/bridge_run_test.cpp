// The same session over the test bridge, as a browser script would run it:
// add a library, scan it, create and attach tags, mark a favourite, save a
// smart folder and canvas positions, then read everything back. Each reply is
// compared with its expected JSON text, member order included. Skipped when
// the bridge executable has not been built.
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "fixture.hpp"
#include "models/classify.hpp"

// Starts the bridge executable as a child process and drives it over HTTP with libcurl. The Bridge
// constructor spawns the child and reads one line from its standard output, which gives the base
// address and the token that invoke() puts in each request. A failed start leaves these empty, so
// ready() must be checked before the first invoke(). The destructor stops the child and waits for
// it. The environment list declared here is handed to the child, which is how it learns its data
// directory.
extern char** environ;

namespace organize_test {
namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;

const fs::path kBridge = fs::path(CORVANE_BINARY_DIR) / "corvane-bridge";

// One running bridge process on its own data directory; stopped and reaped
// when the object goes.
class Bridge {
 public:
  explicit Bridge(const fs::path& data_dir) {
    // The child copies the environment when it is spawned, so these two need to last no longer
    // than the constructor. The test process gets its old values back afterwards.
    ScopedEnv data("CORVANE_DATA_DIR", data_dir.string());
    ScopedEnv trash("CORVANE_TRASH_DIR", (data_dir / "trash").string());
    int fds[2];
    // With O_CLOEXEC neither pipe end stays open in the child under its original number. The copy
    // made by adddup2 does not carry the flag, so standard output survives the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The child gets no input, and its error output is dropped so that it does not mix with the
    // test's report.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // argv needs writable char pointers, which a const path cannot give, hence the local string.
    std::string program = kBridge.string();
    char* argv[] = {program.data(), nullptr};
    // posix_spawn returns an error number and leaves the pid unspecified on failure. Resetting it
    // to -1 keeps the read loop and the destructor from acting on a stray process id.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end was closed just above. If it stayed open, a child that exits without
    // printing its line would leave the read below waiting for ever instead of seeing end of file.
    out_ = fds[0];
    // First line: "CORVANE_BRIDGE http://127.0.0.1:PORT TOKEN".
    std::string line;
    char ch;
    while (pid_ > 0 && ::read(out_, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
    const std::string tag = "CORVANE_BRIDGE ";
    // rfind with position 0 is a prefix test. Any other first line, an empty one included, leaves
    // the object not ready.
    if (line.rfind(tag, 0) != 0) return;
    const auto space = line.find(' ', tag.size());
    if (space == std::string::npos) return;
    base_ = line.substr(tag.size(), space - tag.size());
    token_ = line.substr(space + 1);
  }
  // Asks the child to end and then blocks until it has, so that no zombie is left and the data
  // directory is no longer in use when the test removes it.
  ~Bridge() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    // Closed after the child is gone, so a late write to its standard output does not hit a pipe
    // without a reader.
    if (out_ >= 0) ::close(out_);
  }
  bool ready() const { return !base_.empty() && !token_.empty(); }

  // POST /invoke/NAME; the whole response body, or the transport's error.
  std::string invoke(const std::string& name, const std::string& args) const {
    // A new handle per call, so no option or connection carries over from one command to the next.
    CURL* curl = curl_easy_init();
    std::string body;
    const std::string url = base_ + "/invoke/" + name;
    const std::string header = "X-Corvane-Token: " + token_;
    // curl_slist_append copies the string, but curl reads the list during the transfer, so it is
    // freed after curl_easy_perform.
    curl_slist* headers = curl_slist_append(nullptr, header.c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Setting the body also makes the request a POST. curl keeps the pointer without copying, so
    // args must stay alive until the transfer ends, and the explicit size saves it from looking
    // for a terminating zero.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, args.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(args.size()));
    // Limits the whole request to 60 seconds, so a bridge that hangs fails the comparison and does
    // not block the run.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // The unary plus turns the lambda into a plain function pointer, which a variadic call such as
    // curl_easy_setopt needs. The body can arrive in several pieces, so each is appended, and
    // returning less than n * m would abort the transfer.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t n, size_t m, void* out) -> size_t {
      static_cast<std::string*>(out)->append(p, n * m);
      return n * m;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // An HTTP error status still counts as CURLE_OK here, so a refused command returns its JSON
    // error body and not a transport error.
    return rc == CURLE_OK ? body : std::string("transport error: ") + curl_easy_strerror(rc);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string base_, token_;
};

// Wraps JSON text, not a plain string: okv("null") gives {"ok":true,"value":null}.
std::string okv(const std::string& value) { return R"({"ok":true,"value":)" + value + "}"; }

TEST(OrganizeBridge, OrganizeALibraryThroughTheBridge) {
  if (!fs::exists(kBridge)) GTEST_SKIP() << "test bridge not built: " << kBridge;
  TempDir tmp;
  // A name outside ASCII shows that paths survive the JSON request, the file system and the reply
  // unchanged.
  const fs::path lib_dir = tmp / "图库";
  testing_support::write_file(lib_dir / "a.txt", "alpha");
  testing_support::write_file(lib_dir / "sub/b.txt", "beta");
  Bridge bridge(tmp / "data");
  ASSERT_TRUE(bridge.ready());
  const std::string root = lib_dir.string();

  EXPECT_REPLY(bridge.invoke("add_library", util::dump_compact(util::Json{{"path", root}})),
               okv(R"({"id":1,"path":)" + util::dump_compact(util::Json(root)) +
                   R"(,"name":"图库","added_at":<ts>,"last_scanned_at":null,"active":true,"asset_count":0})"));
  const util::Json scan = util::Json::parse(bridge.invoke("scan_library", R"({"libraryId":1})"));
  ASSERT_EQ(scan["ok"], true) << scan;
  // Two files added means that the scan went into sub as well.
  ASSERT_EQ(scan["value"]["added"], 2) << scan;
  // Asset ids follow from the library id and the relative path, so the test can compute them
  // without asking the bridge.
  const std::string a = models::asset_id(1, "a.txt");
  const std::string b = models::asset_id(1, "sub/b.txt");

  // The blanks around the name are trimmed, and a tag created without a colour gets a default one.
  EXPECT_REPLY(bridge.invoke("create_tag", R"({"name":" beta "})"),
               okv(R"({"id":"<id>","name":"beta","color":"#4f6ef7","count":0})"));
  EXPECT_REPLY(bridge.invoke("create_tag", R"({"name":"Alpha","color":"#abcdef"})"),
               okv(R"({"id":"<id>","name":"Alpha","color":"#abcdef","count":0})"));
  EXPECT_EQ(bridge.invoke("create_tag", R"({"name":"a,b"})"), R"({"error":"标签名不能包含逗号","ok":false})");
  const util::Json tags = util::Json::parse(bridge.invoke("list_tags", R"({"libraryId":1})"))["value"];
  ASSERT_EQ(tags.size(), 2u);
  // The list is in name order, so Alpha comes first although it was created second.
  const std::string alpha = tags[0]["id"], beta = tags[1]["id"];

  EXPECT_EQ(bridge.invoke("set_asset_tags", util::dump_compact(util::Json{
                                                {"assetIds", {a, b}}, {"tagId", beta}, {"add", true}})),
            okv("null"));
  EXPECT_EQ(bridge.invoke("set_asset_tags", util::dump_compact(util::Json{
                                                {"assetIds", util::Json::array({a})}, {"tagId", alpha}, {"add", true}})),
            okv("null"));
  EXPECT_EQ(bridge.invoke("set_favorite", util::dump_compact(util::Json{
                                              {"assetIds", util::Json::array({b})}, {"favorite", true}})),
            okv("null"));

  // The rules travel as a string inside the JSON arguments, not as a nested object. The reply must
  // return that text unchanged, so the expected value escapes it once more with dump_compact.
  const std::string rules = R"({"rules":[{"field":"tag","op":"has_any","value":["beta"]}],"match":"any"})";
  // With no id in the request a new one is made, "sf_" followed by a UUID, and the folder starts
  // out enabled.
  EXPECT_REPLY(bridge.invoke("save_smart_folder", util::dump_compact(util::Json{{"name", "贝塔"}, {"rulesJson", rules}})),
               okv(R"({"id":"sf_<id>","name":"贝塔","icon":"🧠","rules_json":)" + util::dump_compact(util::Json(rules)) +
                   R"(,"enabled":true,"created_at":<ts>,"updated_at":<ts>})"));
  EXPECT_EQ(bridge.invoke("save_smart_folder", util::dump_compact(util::Json{{"name", "x"}, {"rulesJson", "{"}})),
            R"({"error":"规则格式无效","ok":false})");

  EXPECT_EQ(bridge.invoke("save_canvas_positions", R"({"libraryId":1,"updates":[["root",123.5,45.25]]})"), okv("null"));
  EXPECT_EQ(bridge.invoke("set_canvas_collapsed", R"({"libraryId":1,"nodeKey":"root","collapsed":true})"), okv("null"));

  // Read back.
  EXPECT_EQ(bridge.invoke("list_tags", R"({"libraryId":1})"),
            okv(R"([{"id":")" + alpha + R"(","name":"Alpha","color":"#abcdef","count":1},)"
                R"({"id":")" + beta + R"(","name":"beta","color":"#4f6ef7","count":2}])"));
  const std::string asset_a = bridge.invoke("get_asset", util::dump_compact(util::Json{{"assetId", a}}));
  // Searches for fragments because the reply holds further members that this test does not fix.
  // Tags listed inside an asset carry a count of 0, while list_tags above reports 1 and 2.
  EXPECT_NE(asset_a.find(R"("favorite":false)"), std::string::npos) << asset_a;
  EXPECT_NE(asset_a.find(R"("tags":[{"id":")" + alpha + R"(","name":"Alpha","color":"#abcdef","count":0},)"
                         R"({"id":")" + beta + R"(","name":"beta","color":"#4f6ef7","count":0}])"),
            std::string::npos)
      << asset_a;
  const std::string asset_b = bridge.invoke("get_asset", util::dump_compact(util::Json{{"assetId", b}}));
  EXPECT_NE(asset_b.find(R"("favorite":true)"), std::string::npos) << asset_b;
  EXPECT_REPLY(bridge.invoke("list_smart_folders", "{}"),
               okv(R"([{"id":"sf_<id>","name":"贝塔","icon":"🧠","rules_json":)" + util::dump_compact(util::Json(rules)) +
                   R"(,"enabled":true,"created_at":<ts>,"updated_at":<ts>}])"));
  // The position and the collapsed flag were sent by two commands but share one row, found by
  // library and node key.
  EXPECT_EQ(bridge.invoke("get_canvas_state", R"({"libraryId":1})"),
            okv(R"([{"node_key":"root","x":123.5,"y":45.25,"collapsed":true}])"));
}

}  // namespace
}  // namespace organize_test
