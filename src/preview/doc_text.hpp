// Plain text of documents and source files for the text preview.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "util/result.hpp"

namespace preview {

struct DocText {
  std::string text;
  bool truncated = false;
};

// The text of an asset cut to max_chars characters, or the error text
// ("asset not found", "library not found", "文件已丢失", "LEGACY_OFFICE",
// "该类型暂不支持文本预览", a file or archive reader's message).
// Documents are read only as far as the limit needs, and zip entries are
// inflated to at most 16 MiB each and 48 MiB per document (RTF read to
// 48 MiB); text left unread by those caps makes the result truncated.
Result<DocText> doc_text(db::Conn& c, const std::string& asset_id, uint64_t max_chars);

// Text extraction by extension from an opened regular file (read from its
// start whatever its offset), and from a file opened by path for callers
// that hold no library file (fixtures, tests).
Result<std::string> extract_text(int fd, const std::string& ext);
Result<std::string> extract_text(const std::filesystem::path& file, const std::string& ext);

// One zip entry's content (its first 16 MiB) as UTF-8 text, or the reader's message.
Result<std::string> zip_read(int zip_fd, const std::string& entry);
// Entry names in archive order; empty when the file is no readable zip.
std::vector<std::string> zip_names(int zip_fd);
Result<std::string> pptx_text(int pptx_fd);
// Drops markup and decodes the common entities and numeric references.
std::string strip_xml(std::string_view xml);
// Plain text of an RTF document (groups, control words, \'hh and \u escapes).
std::string rtf_text(std::string_view rtf);

}  // namespace preview
