// The read-only commands really only read: on a reader state (a query-only
// connection) each answers exactly what it answers on the writer's.
#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "support/support.hpp"

namespace {

using testing_support::write_file;
using util::Json;

// Timings and the report's own instant differ from one run to the next;
// everything else must not.
std::string without_timings(const std::string& reply) {
  auto j = Json::parse(reply);
  if (j.is_object())
    for (const char* k : {"elapsed_ms", "elapsed_us", "generated_at"}) j.erase(k);
  return util::dump_compact(j);
}

TEST(ReadOnlyCommands, AnswerOnAReaderExactlyAsOnTheWriter) {
  testing_support::TempDir tmp;
  testing_support::ScopedEnv data{"CORVANE_DATA_DIR", (tmp / "data").string()};
  write_file(tmp / "lib/notes/a.txt", "same bytes");
  write_file(tmp / "lib/b.txt", "same bytes");
  write_file(tmp / "lib/c.md", "# title\ntext");

  auto conn = db::open();
  ASSERT_TRUE(conn) << conn.error();
  state::AppState writer(std::move(*conn));
  state::NullEventSink sink;
  commands::Env wenv{writer, sink, {"corvane", "--x"}};
  auto lib = commands::dispatch(wenv, "add_library", util::dump_compact(Json{{"path", (tmp / "lib").string()}}));
  ASSERT_TRUE(lib) << lib.error();
  const int64_t id = Json::parse(*lib)["id"];
  ASSERT_TRUE(commands::dispatch(wenv, "scan_library", util::dump_compact(Json{{"libraryId", id}})));
  auto assets = commands::dispatch(wenv, "query_assets", util::dump_compact(Json{{"libraryId", id}}));
  ASSERT_TRUE(assets);
  const std::string asset = Json::parse(*assets).at(0)["id"];
  ASSERT_TRUE(commands::dispatch(wenv, "create_tag", R"({"name":"t"})"));

  auto reader = writer.open_reader();
  ASSERT_TRUE(reader) << reader.error();
  commands::Env renv{**reader, sink, {"corvane", "--x"}};
  const std::string args = util::dump_compact(Json{{"libraryId", id}, {"assetId", asset}, {"maxChars", 100}});
  int checked = 0;
  for (auto name : commands::all_command_names()) {
    if (!commands::is_read_only(name)) continue;
    auto on_writer = commands::dispatch(wenv, name, args);
    auto on_reader = commands::dispatch(renv, name, args);
    ASSERT_EQ(on_writer.has_value(), on_reader.has_value()) << name << ": " << (on_reader ? "" : on_reader.error());
    if (on_writer)
      EXPECT_EQ(without_timings(*on_reader), without_timings(*on_writer)) << name;
    else
      EXPECT_EQ(on_reader.error(), on_writer.error()) << name;
    ++checked;
  }
  EXPECT_EQ(checked, 22);

  // A command that writes cannot pass for a read there.
  auto write = commands::dispatch(renv, "create_tag", R"({"name":"u"})");
  ASSERT_FALSE(write);
  EXPECT_NE(write.error().find("readonly"), std::string::npos) << write.error();
}

}  // namespace
