// The scan's and the duration back-fill's use of the media tool: what the
// tool could not read is not asked again until the file changes (also after
// the database was reopened), and the results do not depend on how many
// files are measured at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "db/db.hpp"
#include "fixture.hpp"
#include "scan/scan.hpp"
#include "util/process.hpp"

namespace {

using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

void set_mtime(const fs::path& p, int64_t sec) {
  timespec ts[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

class ScanToolTest : public preview_test::PreviewTest {
 protected:
  // A tool that notes every call ("mode name") and reads nothing. The file
  // may come as a passed descriptor, so its name is the one that resolves.
  void use_refusing_tool() { use_tool("exit 1"); }
  // The same, ending with `answer` (a tool of its own, with other bytes).
  void use_tool(const std::string& answer) {
    preview_test::carry_tool(preview_test::stub("echo \"$1 $(basename \"$(readlink -f \"$2\")\")\" >> " +
                                                log_.string() + "\n" + answer));
  }
  // The calls noted since the last look, sorted (files are measured at once).
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    if (fs::exists(log_)) {
      std::istringstream in(read_file(log_));
      for (std::string line; std::getline(in, line);) out.push_back(line);
      fs::remove(log_);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  util::Json command(const std::string& name) {
    auto r = commands::dispatch(*env_, name, R"({"libraryId":1})");
    EXPECT_TRUE(r) << name << ": " << r.error();
    return r ? *util::parse_json(*r) : util::Json();
  }
  void reopen() {
    env_.reset();
    state_.reset();
    auto c = db::open();
    ASSERT_TRUE(c) << c.error();
    state_.emplace(std::move(*c));
    env_.emplace(commands::Env{*state_, sink_, {}});
  }
  // width, colour family, duration and missing of a stored row.
  std::string stored(const std::string& rel) {
    auto lock = state_->lock();
    auto st = (*lock)->conn().prepare(
        "SELECT ifnull(width, 'null') || ' ' || ifnull(color_family, 'null') || ' ' || ifnull(duration_ms, 'null') "
        "|| ' ' || missing FROM asset WHERE rel_path = ?1");
    st->bind(1, rel);
    return *st->step() ? *st->get_text(0) : "no row";
  }

  fs::path log_ = tmp_.path() / "calls.log";
};

TEST_F(ScanToolTest, WhatTheToolCouldNotReadIsAskedAgainOnlyWhenTheFileChanges) {
  use_refusing_tool();
  write_file(file("bad.jpg"), "not an image");
  write_file(file("clip.mp4"), "not a video");
  set_mtime(file("bad.jpg"), 1'600'000'000);
  set_mtime(file("clip.mp4"), 1'600'000'000);
  auto first = command("scan_library");
  EXPECT_EQ(first["added"], 2);
  EXPECT_EQ(calls(), (std::vector<std::string>{"dims bad.jpg", "duration clip.mp4", "image bad.jpg"}));

  // Unchanged: neither the scan nor the back-fill asks again, and the rows
  // and replies are what a scan that asked would give.
  auto again = command("scan_library");
  EXPECT_EQ(again["unchanged"], 2);
  EXPECT_EQ(again["updated"], 0);
  EXPECT_EQ(command("ensure_video_durations"), 0);
  EXPECT_EQ(calls(), std::vector<std::string>{});
  EXPECT_EQ(stored("bad.jpg"), "null unknown null 0");
  EXPECT_EQ(stored("clip.mp4"), "null null null 0");

  // The memory outlives the connection, and a file that went missing and
  // came back as it was is not asked either.
  fs::rename(file("bad.jpg"), tmp_.path() / "away.jpg");
  reopen();
  EXPECT_EQ(command("scan_library")["missing"], 1);
  fs::rename(tmp_.path() / "away.jpg", file("bad.jpg"));
  reopen();
  EXPECT_EQ(command("scan_library")["unchanged"], 2);
  EXPECT_EQ(command("ensure_video_durations"), 0);
  EXPECT_EQ(calls(), std::vector<std::string>{});
  EXPECT_EQ(stored("bad.jpg"), "null unknown null 0");

  struct Change {
    const char* name;
    std::function<void(const fs::path&)> apply;
  };
  const Change changes[] = {
      {"new mtime", [](const fs::path& p) { set_mtime(p, 1'700'000'000); }},
      {"new size, old mtime", [](const fs::path& p) {
         struct stat st {};
         ASSERT_EQ(::stat(p.c_str(), &st), 0);
         write_file(p, read_file(p) + "!");
         set_mtime(p, st.st_mtim.tv_sec);
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.apply(file("clip.mp4"));
    EXPECT_EQ(command("ensure_video_durations"), 0);  // the back-fill looks at the file itself
    EXPECT_EQ(calls(), std::vector<std::string>{"duration clip.mp4"});
    c.apply(file("bad.jpg"));
    auto changed = command("scan_library");
    EXPECT_EQ(changed["updated"], 2);
    EXPECT_EQ(calls(), (std::vector<std::string>{"dims bad.jpg", "image bad.jpg"}));
    EXPECT_EQ(command("scan_library")["unchanged"], 2);
    EXPECT_EQ(calls(), std::vector<std::string>{});
  }
}

// A failure is the refusing tool's: another tool (an update) is asked again,
// once, and so is a failure remembered before the tool was noted.
TEST_F(ScanToolTest, AnotherToolIsAskedWhatTheOldOneCouldNotRead) {
  use_refusing_tool();
  write_file(file("bad.jpg"), "not an image");
  write_file(file("clip.mp4"), "not a video");
  command("scan_library");
  EXPECT_EQ(command("ensure_video_durations"), 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{"dims bad.jpg", "duration clip.mp4", "image bad.jpg"}));

  use_tool("echo refused; exit 1");
  EXPECT_EQ(command("ensure_video_durations"), 0);
  EXPECT_EQ(calls(), std::vector<std::string>{"duration clip.mp4"});
  command("scan_library");
  EXPECT_EQ(calls(), std::vector<std::string>{"dims bad.jpg"});
  command("scan_library");
  EXPECT_EQ(command("ensure_video_durations"), 0);
  EXPECT_EQ(calls(), std::vector<std::string>{});

  // Rows from before the tool was noted name no tool: asked again once.
  {
    auto lock = state_->lock();
    ASSERT_TRUE((*lock)->conn().exec("UPDATE measure_failure SET tool = NULL"));
  }
  command("scan_library");
  EXPECT_EQ(command("ensure_video_durations"), 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{"dims bad.jpg", "duration clip.mp4"}));
  command("scan_library");
  EXPECT_EQ(command("ensure_video_durations"), 0);
  EXPECT_EQ(calls(), std::vector<std::string>{});

  // A tool that reads them fills in what the old ones left out.
  use_tool("case $1 in dims) echo '40 30';; duration) echo 2.5;; esac");
  EXPECT_EQ(command("ensure_video_durations"), 1);
  command("scan_library");
  EXPECT_EQ(calls(), (std::vector<std::string>{"dims bad.jpg", "duration clip.mp4"}));
  EXPECT_EQ(stored("bad.jpg"), "40 unknown null 0");
  EXPECT_EQ(stored("clip.mp4"), "null null 2500 0");
}

TEST_F(ScanToolTest, NothingIsRememberedWhenThereWasNoToolToAsk) {
  preview_test::carry_tool("");
  write_file(file("bad.jpg"), "not an image");
  write_file(file("clip.mp4"), "not a video");
  command("scan_library");
  EXPECT_EQ(command("ensure_video_durations"), 0);
  EXPECT_EQ(stored("bad.jpg"), "null unknown null 0");

  use_refusing_tool();
  command("scan_library");
  EXPECT_EQ(command("ensure_video_durations"), 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{"dims bad.jpg", "duration clip.mp4"}));
}

// Readable pictures, unreadable files and files only the real tool reads,
// scanned with one worker and with many: the same rows, remembered failures
// and reply.
TEST_F(ScanToolTest, OneWorkerAndManyGiveTheSameScan) {
  if (!preview_test::carry_real_tool()) GTEST_SKIP() << "this build made no media tool";
  const char* colours[] = {"#d02020", "#20a040", "#2040d0", "#e0c020", "#802080", "#20c0c0", "#f08020", "#404040"};
  for (int i = 0; i < 8; ++i) {
    write_file(file("svg/s" + std::to_string(i) + ".svg"),
               "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(40 + 7 * i) + "' height='" +
                   std::to_string(30 + 3 * i) + "'><rect width='100%' height='100%' fill='" + colours[i] +
                   "'/></svg>");
    preview_test::write_image(file("png/p" + std::to_string(i) + ".png"), 20 + i, 10 + i);
  }
  for (int i = 0; i < 4; ++i) write_file(file("broken/b" + std::to_string(i) + ".jpg"), "not an image " + std::to_string(i));
  write_file(file("clip.mp4"), "not a video");
  auto ffmpeg = util::run_process({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=64x48:rate=10", "-t", "1", "-c:v", "libx264", "-preset",
                                   "ultrafast", "-pix_fmt", "yuv420p", file("real.mp4").string()});
  ASSERT_TRUE(ffmpeg && ffmpeg->ok()) << "ffmpeg could not make a clip";

  auto scan_with = [&](unsigned workers) {
    auto lock = state_->lock();
    db::Conn& c = (*lock)->conn();
    EXPECT_TRUE(c.exec("DELETE FROM asset; DELETE FROM measure_failure"));
    auto r = scan::scan_library(c, 1, {}, {.workers = workers});
    EXPECT_TRUE(r) << r.error();
    std::string out = r ? models::to_json_text(*r) + "\n" : "";
    auto rows = c.prepare(
        "SELECT rel_path || ' ' || ifnull(width, '-') || 'x' || ifnull(height, '-') || ' ' || "
        "ifnull(duration_ms, '-') || ' ' || ifnull(color, '-') || ' ' || ifnull(color_family, '-') FROM asset "
        "ORDER BY rel_path");
    while (*rows->step()) out += *rows->get_text(0) + "\n";
    auto failed = c.prepare("SELECT rel_path || ' ' || measure FROM measure_failure ORDER BY rel_path, measure");
    while (*failed->step()) out += "failed " + *failed->get_text(0) + "\n";
    return out;
  };
  const std::string serial = scan_with(1);
  EXPECT_EQ(scan_with(8), serial);
  // The fixture really went through every path.
  EXPECT_NE(serial.find("svg/s7.svg 89x51"), std::string::npos) << serial;
  EXPECT_NE(serial.find("failed broken/b3.jpg dims"), std::string::npos) << serial;
  EXPECT_NE(serial.find("failed clip.mp4 duration"), std::string::npos) << serial;
  EXPECT_NE(serial.find("real.mp4 -x- 1000"), std::string::npos) << serial;
}

}  // namespace
