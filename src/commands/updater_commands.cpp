// Handlers of the update commands. None of them takes the database lock.
#include <system_error>
#include <thread>

#include "commands/dispatch.hpp"
#include "updater/check.hpp"
#include "updater/download.hpp"
#include "updater/install.hpp"
#include "util/texts.hpp"

namespace commands {

namespace {

Result<std::string> update_check(Env&, const Args& args) {
  auto force = args.opt_boolean("force");
  if (!force) return fail(force.error());
  return json_reply(updater::check_impl(force->value_or(true)));
}

Result<std::string> update_last_check(Env&, const Args&) { return json_reply(updater::last_check_or_cache()); }

Result<std::string> update_download(Env& env, const Args&) {
  if (updater::BUSY.exchange(true)) return fail(texts::kUpdateBusy);
  updater::CANCEL.store(false);
  state::EventSink& events = env.events;
  try {
    std::thread([&events] { updater::run_background_download(events); }).detach();
  } catch (const std::system_error& e) {
    updater::BUSY.store(false);  // no thread runs, so the next request may start one
    return fail(e.what());
  }
  return json_reply({{"started", true}});
}

Result<std::string> update_cancel(Env&, const Args&) {
  updater::CANCEL.store(true);
  return json_reply({{"cancelled", true}});
}

Result<std::string> update_downloaded(Env&, const Args&) {
  auto d = updater::last_download();
  return d ? json_reply(updater::downloaded_json(*d)) : null_reply();
}

// Runs on the command thread, which is not the window's thread, so hashing
// and unpacking never block the interface. On success the process ends and
// no reply is sent.
Result<std::string> update_install(Env&, const Args&) {
  auto d = updater::last_download();
  if (!d) return fail(texts::kInstallNothingDownloaded);
  std::string error = updater::install_sync(std::move(*d));
  if (error.empty()) return json_reply({{"installed", true}});
  return fail(std::move(error));
}

}  // namespace

void register_updater_commands(Registry& r) {
  r.add("update_check", update_check);
  r.add("update_last_check", update_last_check);
  r.add("update_download", update_download);
  r.add("update_cancel", update_cancel);
  r.add("update_downloaded", update_downloaded);
  r.add("update_install", update_install);
}

}  // namespace commands
