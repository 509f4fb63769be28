// The update modes of the executable, run as a child process against a local
// HTTPS feed, and one whole installation of a copy of the executable inside a
// fake install folder.
#include <gtest/gtest.h>

#include <thread>

#include "updater/feed.hpp"
#include "updater/tls_server.hpp"
#include "updater/zip_builder.hpp"
#include "util/process.hpp"
#include "util/sha256.hpp"

namespace updater_test {
namespace {

using testing_support::read_file;
using testing_support::write_file;

const fs::path kExe = fs::path(CORVANE_BINARY_DIR) / "corvane";

class UpdateCommandLine : public ::testing::Test {
 protected:
  UpdaterEnv env;
  std::optional<TlsServer> server;
  std::string body = std::string(3'000'000, 'p');
  std::string feed;

  void SetUp() override {
    if (!fs::exists(kExe)) GTEST_SKIP() << "the executable is not built";
    server.emplace(env.dir.path() / "certs", [this](const Request& req) {
      Reply r;
      r.body = req.path == "/latest.json" ? feed : body;
      return r;
    });
    env.use(*server, "/latest.json");
    set_feed(true);
  }

  void set_feed(bool with_package) {
    std::string platforms = with_package ? R"({")" + updater::platform_key() + R"(":{"url":")" +
                                               server->url("/p/Corvane-9.zip") + R"(","sha256":")" +
                                               util::sha256_hex(body) + R"("}})"
                                         : "{}";
    feed = R"({"version":"9.0","platforms":)" + platforms + "}";
  }

  util::ProcessOutput run(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) {
    args.insert(args.begin(), kExe.string());
    util::ProcessOptions opts;
    opts.extra_env = std::move(extra);
    opts.drop_env = {"CORVANE_RELAUNCHED", "CORVANE_UPDATE_CANCEL_MS"};
    auto r = util::run_process(args, opts);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : util::ProcessOutput{};
  }
};

TEST_F(UpdateCommandLine, CheckPrintsTheResult) {
  auto out = run({"--update-check"});
  EXPECT_EQ(out.exit_code, 0) << out.err;
  auto j = util::Json::parse(out.out);
  EXPECT_EQ(j["latest"], "9.0");
  EXPECT_EQ(j["has_update"], true);
  EXPECT_TRUE(out.out.starts_with("{\n  \"asset\": {"));
}

TEST_F(UpdateCommandLine, DownloadPrintsProgressAndTheRecord) {
  auto out = run({"--update-download"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_TRUE(out.err.starts_with("progress 0/3000000\n")) << out.err;
  EXPECT_TRUE(out.err.ends_with("progress 3000000/3000000\n")) << out.err;
  EXPECT_TRUE(out.out.starts_with("{\n  \"path\": ")) << out.out;
  EXPECT_NE(out.out.find("\"format\": \"zip\"\n}\n"), std::string::npos) << out.out;

  out = run({"--update-download"}, {{"CORVANE_UPDATE_CANCEL_MS", "0"}});
  EXPECT_EQ(out.exit_code, 2);
  EXPECT_EQ(out.err.substr(out.err.find("UPDATE")), "UPDATE DOWNLOAD ERROR: CANCELLED\n");

  set_feed(false);
  out = run({"--update-download"}, {{"CORVANE_UPDATE_CANCEL_MS", "soon"}});
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(out.err, "UPDATE ERROR: 当前系统暂无可用更新包\n");
}

TEST_F(UpdateCommandLine, InstallFailureExitCode) {
  auto out = run({"--update-install", (env.dir.path() / "nothing.zip").string()});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.err, "UPDATE INSTALL ERROR: 更新包已不存在，请重新下载\n");
}

TEST_F(UpdateCommandLine, InstallsAndRelaunchesTheNewVersion) {
  const fs::path bundle = env.dir.path() / "apps" / "Corvane.app";
  fs::create_directories(bundle);
  fs::copy_file(kExe, bundle / "corvane");
  const std::string script =
      "#!/bin/sh\n"
      "if [ \"$1\" = --version ]; then echo 'Corvane 9.0 (linux-x86_64)'; exit 0; fi\n"
      "echo \"$CORVANE_RELAUNCHED $*\" > \"$(dirname \"$0\")/../marker\"\n";
  const fs::path pkg = env.dir.path() / "pkg.zip";
  write_file(pkg, build_zip({{"Corvane.app/corvane", script, 3, unix_attrs(0100755)}}));
  std::string sha = *util::sha256_file(pkg);
  for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // lower-cased by the mode

  util::ProcessOptions opts;
  opts.drop_env = {"CORVANE_RELAUNCHED"};
  auto out = util::run_process({(bundle / "corvane").string(), "--keep", "--update-install", pkg.string(), sha}, opts);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->exit_code, 0) << out->err;
  EXPECT_EQ(read_file(bundle / "corvane"), script);
  EXPECT_FALSE(fs::exists(pkg));
  std::string marker;
  for (int i = 0; i < 200 && marker.empty(); ++i) {
    marker = read_file(bundle.parent_path() / "marker");
    if (marker.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(marker, "1 --keep\n");
}

}  // namespace
}  // namespace updater_test
