// Small file-system helpers shared by every module that touches files:
// error texts, paths as text, existence checks and a rename that never
// replaces its target.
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

}  // namespace util
