#include "cleanup/file_move.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "folders/folders.hpp"
#include "fsops/place_copy.hpp"
#include "util/files.hpp"
#include "util/kill_point.hpp"
#include "util/texts.hpp"

namespace cleanup {

namespace fs = std::filesystem;

Status move_file(const fs::path& source, const fs::path& destination) {
  const int renamed = util::rename_noreplace(source, destination);
  if (renamed == 0) return {};
  // Something is already there: never replace it, and never copy over it.
  if (renamed == EEXIST) return fail(util::os_text(EEXIST));

  // Only single files move here; the copy reaches the destination name only
  // whole and on disk.
  struct stat src {};
  if (::stat(source.c_str(), &src) == 0 && !S_ISREG(src.st_mode))
    return fail(texts::kMoveCopyFailed + util::os_text(EINVAL));
  auto copied = fsops::place_copy(source, destination, {.include_hidden = true, .durable = true});
  if (!copied) return fail(texts::kMoveCopyFailed + util::os_text(copied.error().err));
  struct stat a {}, b {};
  if (::stat(source.c_str(), &a) != 0 || ::stat(destination.c_str(), &b) != 0) {
    const int err = errno;
    ::unlink(destination.c_str());
    return fail(util::os_text(err));
  }
  if (a.st_size != b.st_size) {
    ::unlink(destination.c_str());
    return fail(texts::kMoveSizeMismatch);
  }
  util::kill_point("cleanup-copied");
  if (::unlink(source.c_str()) != 0) {
    // The source stays, so the copy goes: the file is never in two places.
    const int err = errno;
    ::unlink(destination.c_str());
    return fail(texts::kMoveRemoveSourceFailed + util::os_text(err));
  }
  return {};
}

std::vector<std::string> rollback_moves(const std::vector<MoveRecord>& records) {
  std::vector<std::string> errors;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (auto r = move_file(it->in_batch, it->original); !r)
      errors.push_back(folders::fill(texts::kRollbackOneFailed, {util::path_text(it->original), r.error()}));
  }
  return errors;
}

}  // namespace cleanup
