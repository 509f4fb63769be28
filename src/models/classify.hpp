// File classification and asset identity: the only sources of kinds and ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace models {

// Kind word of a lower-case extension without the dot; "other" when unknown.
const char* classify(std::string_view ext);

// Extension of a file name: text after the last ".", lossy UTF-8, Unicode
// lower case; empty when there is none (a leading "." alone does not count).
std::string ext_of(std::string_view file_name);

// First 24 hex characters of SHA-256("<library id>|<rel_path>").
std::string asset_id(int64_t library_id, std::string_view rel_path);

}  // namespace models
