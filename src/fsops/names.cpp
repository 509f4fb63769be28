// The file name rules: the folder rules in file wording, plus an extension.
#include "folders/folders.hpp"
#include "fsops/fsops.hpp"
#include "util/texts.hpp"

namespace fsops {
namespace {

// Checks a proposed file name by the folder rules first, turning their messages into file wording
// by text replacement, and then by its own test of the extension.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains from is not
  // matched again.
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

}  // namespace

Result<std::string> validate_file_name(std::string_view proposed) {
  auto name = folders::validate_name(proposed);
  if (!name) {
    std::string msg = name.error();
    replace_all(msg, "文件夹名", "文件名");
    replace_all(msg, "隐藏文件夹不会出现在列表里", "隐藏文件不会出现在列表里");
    return fail(msg);
  }
  // The last dot counts: "a.tar.gz" is judged by "gz", and "a." fails on an empty extension.
  auto dot = name->rfind('.');
  if (dot == std::string::npos) return fail(texts::kFileNeedsExt);
  std::string_view ext = std::string_view(*name).substr(dot + 1);
  bool ok = !ext.empty() && ext.size() <= 12;
  for (char ch : ext)
    ok = ok && ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'));
  if (!ok) return fail(texts::kFileBadExt);
  return name;
}

}  // namespace fsops
