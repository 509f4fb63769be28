// Library commands: list, add and select the active library.
#include "commands/dispatch.hpp"
#include "commands/libraries.hpp"

namespace commands {

// The three handlers are thin: each reads its arguments first, so a bad one is answered without
// waiting for the lock, then calls its _inner function with the locked connection.
void register_library_commands(Registry& r) {
  r.add("list_libraries", [](Env& env, const Args&) -> Result<std::string> {
    return with_db(env, [&](db::Conn& c) -> Result<std::string> {
      auto libs = list_libraries_inner(c);
      if (!libs) return fail(libs.error());
      return models::to_json_text(*libs);
    });
  });
  // The path goes on as received; add_library_inner resolves and checks it, and the reply is the
  // full record, also for a folder already registered.
  r.add("add_library", [](Env& env, const Args& args) -> Result<std::string> {
    auto path = args.str("path");
    if (!path) return fail(path.error());
    return with_db(env, [&](db::Conn& c) -> Result<std::string> {
      auto lib = add_library_inner(c, *path);
      if (!lib) return fail(lib.error());
      return models::to_json_text(*lib);
    });
  });
  r.add("set_active_library", [](Env& env, const Args& args) -> Result<std::string> {
    auto id = args.i64("libraryId");
    if (!id) return fail(id.error());
    return with_db(env, [&](db::Conn& c) -> Result<std::string> {
      // Success carries no value, so the page gets null; an unknown id comes back as the error.
      if (auto s = set_active_library_inner(c, *id); !s) return fail(s.error());
      return null_reply();
    });
  });
}

}  // namespace commands
