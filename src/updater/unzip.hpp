// Unpacking of an update package (a zip archive read from its central
// directory) into a staging folder. Entry names that would leave the folder
// are skipped; nothing but folders and regular files is ever created, so an
// entry for a symbolic link becomes a file holding the link text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "util/result.hpp"

namespace updater {

// The permission bits an entry asks for, from the host that made it (the
// upper byte of "version made by") and its external attributes: Unix keeps
// the upper 16 bits; MS-DOS gives 0775 for folders and 0664 for files, less
// the write bits when read-only; no attributes or another host give nothing.
std::optional<mode_t> entry_mode(unsigned host, uint32_t external_attrs);

// Whether an entry name stays inside the folder it is unpacked into: no NUL,
// no leading "/", and no ".." that climbs above the start.
bool entry_name_allowed(std::string_view name);

// Unpacks the archive open on fd into dest (which exists). The error is the
// installation's whole message ("安装包格式无效：…", "解压失败：…", "解压写入失败：…").
Status unpack_zip(int fd, const std::filesystem::path& dest);

}  // namespace updater
