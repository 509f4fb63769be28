// Small file-system helpers shared by every module that touches files:
// error texts, paths as text, existence checks, a rename that never
// replaces its target and one that swaps two paths.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace util {

// The operating system's text for an error number or code.
std::string os_text(int err);
std::string os_text(const std::error_code& ec);

// Path as text, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& p);

// Something exists at p: following symbolic links, or the entry itself.
bool exists_follow(const std::filesystem::path& p);
bool exists_entry(const std::filesystem::path& p);
bool is_dir_follow(const std::filesystem::path& p);

// rename(2) that fails with EEXIST instead of replacing the target.
// Returns 0 or the error number.
int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps what two paths name in one step (renameat2 RENAME_EXCHANGE). Returns
// 0 or the error number; EINVAL, ENOSYS or EOPNOTSUPP when the file system
// cannot swap.
int rename_exchange(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace util
