/*
 * Takes a command name and its arguments as JSON text, runs the matching handler and returns its
 * reply as JSON text or an error. A name must first appear in one of the fixed lists and then have
 * a handler in the registry, which is built on first use. The argument text is parsed into an Args
 * object, and the handler runs behind a catch-all that turns exceptions into error replies. The
 * failure reporter is the one piece of shared state that changes, and a mutex guards it.
 */
#include "commands/dispatch.hpp"

#include <array>
#include <exception>
#include <mutex>

namespace commands {
namespace {

// The size is written out and must follow the list. Too many names do not compile, but too few
// would leave empty entries at the end, and an empty command name would then count as known.
constexpr std::array<std::string_view, 62> kCommands = {
    // library index
    "scan_library", "query_assets", "search_assets", "ensure_video_durations", "get_asset", "list_tags",
    "find_duplicates", "ensure_asset_colors",
    // application shell
    "app_info", "cli_args", "boot_report", "ui_selftest_report", "ui_trace",
    // organization
    "list_libraries", "add_library", "set_active_library", "create_tag", "rename_tag", "delete_tag",
    "set_asset_tags", "set_favorite", "list_smart_folders", "save_smart_folder", "set_smart_folder_enabled",
    "delete_smart_folder", "get_canvas_state", "save_canvas_positions", "set_canvas_collapsed",
    "clear_canvas_positions", "open_asset", "reveal_asset", "trash_assets", "list_folders", "create_folder",
    "rename_folder", "move_folder", "delete_folder", "restore_folder", "create_file", "rename_asset",
    "move_assets", "import_paths",
    // previews
    "ensure_thumbnail", "ensure_preview_image", "ensure_cover", "get_asset_file", "get_doc_text", "asset_info",
    // cleanup
    "plan_duplicate_cleanup", "execute_duplicate_cleanup", "list_cleanup_batches", "restore_cleanup_batch",
    // updater and diagnostics
    "update_check", "update_last_check", "update_download", "update_cancel", "update_downloaded",
    "update_install", "export_diagnostics", "perf_report", "log_client_error", "portable_info"};

// Read-only, run on the readers like the reads below.
constexpr std::array<std::string_view, 2> kInternal = {"get_assets_by_ids", "get_first_assets"};

// Their replies never depend on a write of their own. "search_assets" adds
// its "perf.jsonl" line and the picture commands fill their cache files;
// the cleanup plan is left out (its checks create the safe trash folder).
constexpr std::array<std::string_view, 22> kReadOnly = {
    "app_info", "cli_args", "list_libraries", "query_assets", "search_assets", "get_asset", "list_tags",
    "find_duplicates", "list_smart_folders", "get_canvas_state", "list_folders", "ensure_thumbnail",
    "ensure_preview_image", "ensure_cover", "get_asset_file", "get_doc_text", "asset_info", "list_cleanup_batches",
    "perf_report", "portable_info", "update_last_check", "update_downloaded"};

// The static is initialised once, even when several threads dispatch first at the same moment. It
// is const afterwards, so handler pointers from find stay valid and lookups need no lock.
const Registry& registry() {
  static const Registry r = [] {
    Registry reg;
    register_shell_commands(reg);
    register_library_commands(reg);
    register_scan_commands(reg);
    register_read_commands(reg);
    register_organize_commands(reg);
    register_file_commands(reg);
    register_preview_commands(reg);
    register_cleanup_commands(reg);
    register_updater_commands(reg);
    register_diagnostics_commands(reg);
    return reg;
  }();
  return r;
}

std::mutex g_reporter_mu;
// Access this only with g_reporter_mu held, as it returns the shared function itself.
std::function<void(const std::string&)>& reporter() {
  static std::function<void(const std::string&)> f;
  return f;
}

// The function is copied under the lock and called after it is released. A slow reporter thus
// blocks nobody, and one that calls set_failure_reporter does not deadlock. A reporter that has
// just been replaced may still receive a last call.
void report(const std::string& what) {
  std::function<void(const std::string&)> f;
  {
    std::lock_guard<std::mutex> l(g_reporter_mu);
    f = reporter();
  }
  if (f) f(what);
}

}  // namespace

void Registry::add(std::string_view name, Handler h) {
  // A repeated name replaces the earlier handler, so the last registration wins and find never
  // meets two entries of one name.
  for (auto& [n, existing] : handlers_) {
    if (n == name) {
      existing = std::move(h);
      return;
    }
  }
  handlers_.emplace_back(std::string(name), std::move(h));
}

const Handler* Registry::find(std::string_view name) const {
  for (const auto& [n, h] : handlers_)
    if (n == name) return &h;
  return nullptr;
}

std::span<const std::string_view> all_command_names() { return kCommands; }
std::span<const std::string_view> internal_command_names() { return kInternal; }

// Names in neither list, unknown ones included, count as writing, which is the cautious answer for
// a command someone forgot to list.
bool is_read_only(std::string_view name) {
  for (auto n : kReadOnly)
    if (n == name) return true;
  for (auto n : kInternal)
    if (n == name) return true;
  return false;
}

void set_failure_reporter(std::function<void(const std::string&)> f) {
  std::lock_guard<std::mutex> l(g_reporter_mu);
  reporter() = std::move(f);
}

std::string json_reply(const util::Json& j) { return util::dump_compact(j); }

namespace {

// Picture commands answer null instead of an error when the lock is poisoned:
// the page shows its placeholder and carries on.
bool null_when_poisoned(std::string_view name) {
  return name == "ensure_thumbnail" || name == "ensure_preview_image" || name == "ensure_cover";
}

// Handlers report expected failures through Result; only exceptions reach the reporter. The same
// text goes to the reporter and to the caller.
Result<std::string> run_handler(const Handler& h, Env& env, const Args& args, std::string_view name) {
  try {
    return h(env, args);
  } catch (const std::exception& e) {
    std::string what = std::string("command ") + std::string(name) + " failed: " + e.what();
    report(what);
    return fail(what);
  } catch (...) {
    std::string what = std::string("command ") + std::string(name) + " failed";
    report(what);
    return fail(what);
  }
}

}  // namespace

Result<std::string> dispatch(Env& env, std::string_view name, std::string_view args_json) {
  return dispatch(registry(), env, name, args_json);
}

Result<std::string> dispatch(const Registry& handlers, Env& env, std::string_view name, std::string_view args_json) {
  bool known = false;
  // The lists are checked before the registry, so a handler registered under an unlisted name
  // cannot be reached. A listed name without a handler gets the separate "not available" error
  // below.
  for (auto n : kCommands) known = known || n == name;
  for (auto n : kInternal) known = known || n == name;
  if (!known) return fail("command " + std::string(name) + " not found");
  const Handler* h = handlers.find(name);
  if (!h) return fail("command " + std::string(name) + " is not available in this build");

  util::Json obj = util::Json::object();
  std::string_view text = args_json;
  // Leading whitespace is dropped so that blank text counts as no arguments, just like empty text
  // or null; all three give an empty object. Other JSON, such as [] or 5, is refused.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t' || text.front() == '\r'))
    text.remove_prefix(1);
  if (!text.empty()) {
    auto parsed = util::parse_json_marking_duplicates(text);
    if (!parsed) return fail("invalid args for command `" + std::string(name) + "`: " + parsed.error());
    if (parsed->is_object()) {
      // Only the outermost mark is removed here. Marks in nested objects stay for the typed
      // readers, and Args strips them from values it returns as plain JSON.
      parsed->erase(util::kDuplicateMarker);
      obj = std::move(*parsed);
    } else if (!parsed->is_null()) {
      return fail("invalid args for command `" + std::string(name) + "`: expected an object");
    }
  }
  Args args(name, std::move(obj));
  auto reply = run_handler(*h, env, args, name);
  // The whole error text is compared, so a picture handler must return the poisoned-lock error
  // unchanged; with anything added to it, the page would get the error instead of null.
  if (!reply && reply.error() == texts::kPoisoned && null_when_poisoned(name)) return null_reply();
  return reply;
}

}  // namespace commands
