// Deciding what a file is from its first bytes, so that a large file of
// another kind is refused without reading it through.
#pragma once

#include <cstddef>
#include <string_view>

namespace thumb {

// How many leading bytes the checks look at.
inline constexpr std::size_t kSignatureWindow = 1024;

// A PDF starts with "%PDF-" within its first 1024 bytes (readers accept
// some leading garbage before it).
inline bool pdf_signature(std::string_view head) {
  return head.substr(0, kSignatureWindow).find("%PDF-") != std::string_view::npos;
}

}  // namespace thumb
