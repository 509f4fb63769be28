// Unpacking of an update package (a zip archive, Zip64 included, read through
// libarchive from its central directory) into a staging folder. Entry names
// that would leave the folder are skipped; nothing but folders and regular
// files is ever created, so an entry for a symbolic link becomes a file
// holding the link text. Encrypted entries are refused.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace updater {

// Whether an entry name stays inside the folder it is unpacked into: no NUL,
// no leading "/", and no ".." that climbs above the start.
bool entry_name_allowed(std::string_view name);

// Unpacks the archive open on fd into dest (which exists). Files get the
// permission bits libarchive derives from the entry's host and external
// attributes (Unix: the mode; MS-DOS: 0664, 0444 when read-only), never the
// set-user-id, set-group-id or sticky bits. The error is the installation's
// whole message ("安装包格式无效：…", "解压失败：…", "解压写入失败：…").
Status unpack_zip(int fd, const std::filesystem::path& dest);

}  // namespace updater
