// Handlers of the preview and content commands.
#include "commands/preview_commands.hpp"

#include <optional>

#include "preview/asset_info.hpp"
#include "preview/doc_text.hpp"
#include "preview/tool.hpp"
#include "query/lookup.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace commands {

namespace {

Result<std::string> asset_info_cmd(Env& env, const Args& args) {
  auto id = args.str("assetId");
  if (!id) return fail(id.error());
  return with_db(env, [&](db::Conn& c) -> Result<std::string> {
    auto info = preview::asset_info(c, *id);
    // An absent result is answered with this one fixed text; no further cause is passed on.
    if (!info) return fail("素材不存在");
    return json_reply(*info);
  });
}

Result<std::string> get_doc_text_cmd(Env& env, const Args& args) {
  auto id = args.str("assetId");
  if (!id) return fail(id.error());
  auto max = args.opt_count("maxChars");
  if (!max) return fail(max.error());
  return with_db(env, [&](db::Conn& c) -> Result<std::string> {
    // The default applies only when maxChars is left out: no argument gives 8000, while an
    // explicit 0 is passed on as 0.
    auto doc = preview::doc_text(c, *id, max->value_or(8000));
    if (!doc) return fail(doc.error());
    util::JsonWriter w;
    w.begin_object().field("text", doc->text).field("truncated", doc->truncated).end_object();
    return w.take();
  });
}

// The first half of a picture command: the job is read under the lock, which
// is released before anything is rendered.
Result<preview::PictureJob> read_picture_job(Env& env, const Args& args, preview::Picture which) {
  auto id = args.str("assetId");
  if (!id) return fail(id.error());
  // The lock lives until this function returns, so the job must leave with all that run() needs;
  // run() is given no connection.
  auto lock = env.state.lock();
  if (!lock) return fail(lock.error());
  return preview::PictureJob::read((*lock)->conn(), which, *id);
}

// Captures the picture kind by value because the handler stays in the registry long after this
// call has returned.
Handler picture_cmd(preview::Picture which) {
  return [which](Env& env, const Args& args) -> Result<std::string> {
    auto job = read_picture_job(env, args, which);
    if (!job) return fail(job.error());
    return picture_reply(*job);
  };
}

Result<std::string> get_asset_file_cmd(Env& env, const Args& args) {
  auto id = args.str("assetId");
  if (!id) return fail(id.error());
  return with_db(env, [&](db::Conn& c) -> Result<std::string> {
    // The record is looked up first, so an unknown id gets get_asset's own error; the fixed path
    // text is left for an asset whose path cannot be worked out.
    auto asset = query::get_asset(c, *id);
    if (!asset) return fail(asset.error());
    auto path = preview::asset_abs_path(c, *id);
    if (!path) return fail(texts::kAssetPathNotFound);
    util::JsonWriter w;
    // A Linux path may hold bytes that are not UTF-8, which JSON text cannot carry, hence the
    // lossy conversion. A path changed by it no longer names the file on disk.
    w.begin_object()
        .field("path", util::lossy_utf8(path->native()))
        .field("kind", asset->kind)
        .field("name", asset->name)
        .field("rel_path", asset->rel_path)
        .field("ext", asset->ext)
        .end_object();
    return w.take();
  });
}

}  // namespace

bool is_picture_command(std::string_view name) { return preview::picture_of_command(name).has_value(); }

// Does the locked half of a picture command and stops before rendering. Passing the returned job
// to picture_reply completes it, with the same result as the registered handler.
Result<preview::PictureJob> prepare_picture(Env& env, std::string_view name, std::string_view args_json) {
  auto which = preview::picture_of_command(name);
  if (!which) return fail("command " + std::string(name) + " is not a picture command");
  // The arguments go through the dispatcher itself, so their errors (and the
  // null answer to a poisoned lock) are exactly the command's own.
  std::optional<preview::PictureJob> job;
  Registry one;
  // The handler captures locals by reference, which holds only because this registry and the
  // dispatch call both end within this function.
  one.add(name, [&](Env& e, const Args& args) -> Result<std::string> {
    auto read = read_picture_job(e, args, *which);
    if (!read) return fail(read.error());
    job = std::move(*read);
    return null_reply();
  });
  auto reply = dispatch(one, env, name, args_json);
  if (!reply) return fail(reply.error());
  // A reply without a job means the dispatcher answered null in the handler's place, as for a
  // poisoned lock. That is no error, so an empty job is returned.
  return job ? std::move(*job) : preview::PictureJob{};
}

// Renders without the database lock, so slow work here does not hold up other commands. No path
// becomes null, not an error.
std::string picture_reply(const preview::PictureJob& job) {
  auto path = job.run();
  return path ? json_reply(util::Json(*path)) : null_reply();
}

// The picture names must agree with preview::picture_of_command, which prepare_picture uses to
// find the kind; otherwise the two routes would disagree about a command.
void register_preview_commands(Registry& r) {
  r.add("ensure_thumbnail", picture_cmd(preview::Picture::thumbnail));
  r.add("ensure_preview_image", picture_cmd(preview::Picture::preview_image));
  r.add("ensure_cover", picture_cmd(preview::Picture::cover));
  r.add("get_asset_file", get_asset_file_cmd);
  r.add("asset_info", asset_info_cmd);
  r.add("get_doc_text", get_doc_text_cmd);
}

}  // namespace commands
