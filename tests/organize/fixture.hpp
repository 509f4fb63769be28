// A fresh data directory with an opened index behind an application state,
// and the dispatcher to drive it; plus direct row access for arranging
// fixtures and checking what the commands wrote.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "models/classify.hpp"
#include "state/state.hpp"
#include "support/support.hpp"

namespace organize_test {

// Whole-text match of a reply against an expected text in which "<ts>"
// stands for an instant and "<id>" for a fresh version-4 UUID.
inline bool matches_template(const std::string& reply, const std::string& expected) {
  std::string pattern;
  for (std::size_t i = 0; i < expected.size();) {
    if (expected.compare(i, 4, "<ts>") == 0) {
      pattern += "[0-9]+";
      i += 4;
    } else if (expected.compare(i, 4, "<id>") == 0) {
      pattern += "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
      i += 4;
    } else {
      const char ch = expected[i++];
      if (std::string_view("\\^$.|?*+()[]{}").find(ch) != std::string_view::npos) pattern += '\\';
      pattern += ch;
    }
  }
  return std::regex_match(reply, std::regex(pattern));
}

#define EXPECT_REPLY(reply, expected)                 \
  EXPECT_TRUE(::organize_test::matches_template(reply, expected)) \
      << "reply:    " << (reply) << "\nexpected: " << (expected)

struct LogRow {
  std::string entity, entity_id, op;
  util::Json payload;
};

class Organize : public ::testing::Test {
 protected:
  void SetUp() override {
    env_var_ = std::make_unique<testing_support::ScopedEnv>("CORVANE_DATA_DIR", tmp_.path().string());
    auto c = db::open();
    ASSERT_TRUE(c) << c.error();
    state_ = std::make_unique<state::AppState>(std::move(*c));
    env_ = std::make_unique<commands::Env>(commands::Env{*state_, sink_, {"corvane"}});
  }

  // Raw JSON text as the page sends it.
  Result<std::string> call_raw(std::string_view name, std::string_view args) {
    return commands::dispatch(*env_, name, args);
  }
  Result<std::string> call(std::string_view name, const util::Json& args) {
    return call_raw(name, util::dump_compact(args));
  }
  // The reply of a call that must succeed.
  std::string ok_raw(std::string_view name, std::string_view args) {
    auto r = call_raw(name, args);
    EXPECT_TRUE(r) << name << " " << args << ": " << r.error();
    return r ? *r : std::string();
  }
  std::string ok(std::string_view name, const util::Json& args) { return ok_raw(name, util::dump_compact(args)); }
  util::Json ok_json(std::string_view name, const util::Json& args) { return util::Json::parse(ok(name, args)); }
  // The error text of a call that must fail.
  std::string err(std::string_view name, const util::Json& args) {
    auto r = call(name, args);
    EXPECT_FALSE(r) << name << " " << util::dump_compact(args) << " unexpectedly gave " << (r ? *r : "");
    return r ? std::string() : r.error();
  }

  // Runs SQL on the state's connection (the lock is taken for the moment).
  void exec(std::string_view sql) {
    auto lock = state_->lock();
    ASSERT_TRUE(lock);
    auto r = (*lock)->conn().exec(sql);
    ASSERT_TRUE(r) << r.error();
  }
  // First column of every row, as JSON values (text, integer, real or null).
  std::vector<util::Json> column(std::string_view sql) {
    auto lock = state_->lock();
    EXPECT_TRUE(lock);
    std::vector<util::Json> out;
    auto st = (*lock)->conn().prepare(sql);
    EXPECT_TRUE(st) << st.error();
    if (!st) return out;
    while (*st->step()) {
      if (st->is_null(0)) out.emplace_back(nullptr);
      else if (auto i = st->get_int(0)) out.emplace_back(*i);
      else if (auto d = st->get_double(0)) out.emplace_back(*d);
      else out.emplace_back(*st->get_text(0));
    }
    return out;
  }
  int64_t scalar(std::string_view sql) {
    auto v = column(sql);
    EXPECT_EQ(v.size(), 1u) << sql;
    return v.empty() ? -1 : v[0].get<int64_t>();
  }
  std::vector<LogRow> log_rows() {
    auto lock = state_->lock();
    EXPECT_TRUE(lock);
    std::vector<LogRow> out;
    auto st = (*lock)->conn().prepare("SELECT entity, entity_id, op, payload_json FROM op_log ORDER BY seq");
    while (*st->step())
      out.push_back({*st->get_text(0), *st->get_text(1), *st->get_text(2), util::Json::parse(*st->get_text(3))});
    return out;
  }
  // The raw payload texts, to check member order as stored.
  std::vector<std::string> log_payload_texts() {
    std::vector<std::string> out;
    for (const auto& v : column("SELECT payload_json FROM op_log ORDER BY seq")) out.push_back(v.get<std::string>());
    return out;
  }

  // Runs one statement with its values bound (texts and integers).
  void run(std::string_view sql, const std::vector<util::Json>& params) {
    auto lock = state_->lock();
    ASSERT_TRUE(lock);
    auto st = (*lock)->conn().prepare(sql);
    ASSERT_TRUE(st) << st.error();
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int pos = static_cast<int>(i + 1);
      if (params[i].is_string()) st->bind(pos, params[i].get<std::string>());
      else st->bind(pos, params[i].get<int64_t>());
    }
    auto r = st->run();
    ASSERT_TRUE(r) << r.error();
  }

  int64_t add_library(const std::string& path) {
    run("INSERT INTO library(path, name, added_at) VALUES(?1, ?2, 1)", {path, "lib"});
    return scalar("SELECT MAX(id) FROM library");
  }
  // Inserts an asset row at rel_path and returns its id.
  std::string add_asset(int64_t library_id, const std::string& rel_path, bool missing = false) {
    const std::string id = models::asset_id(library_id, rel_path);
    run("INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, favorite, missing, "
        "created_at) VALUES(?1, ?2, ?3, ?4, 'jpg', 'image', 1, 1, 1, 0, ?5, 1)",
        {id, library_id, rel_path, rel_path, missing ? 1 : 0});
    return id;
  }

  testing_support::TempDir tmp_;
  std::unique_ptr<testing_support::ScopedEnv> env_var_;
  testing_support::RecordingSink sink_;
  std::unique_ptr<state::AppState> state_;
  std::unique_ptr<commands::Env> env_;
};

}  // namespace organize_test
