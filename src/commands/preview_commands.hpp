// The picture commands (ensure_thumbnail, ensure_preview_image, ensure_cover)
// in two halves, for a caller that renders on a pool: the first half holds
// the database lock (a reader's, in the shell) only to read the rows; the
// second half renders without any lock on any thread.
// dispatch() runs both halves in turn, so either way the reply is the same.
#pragma once

#include <string>
#include <string_view>

#include "commands/dispatch.hpp"
#include "preview/cache.hpp"

namespace commands {

bool is_picture_command(std::string_view name);

// First half: reads the arguments exactly as dispatch() does (an error is the
// command's error reply) and the rows under the lock. A poisoned lock gives a
// job whose reply is null.
Result<preview::PictureJob> prepare_picture(Env& env, std::string_view name, std::string_view args_json);

// Second half: the reply text, "null" or the cached file's path as a JSON string.
std::string picture_reply(const preview::PictureJob& job);

}  // namespace commands
