// UTF-8 helpers: validity, lossy conversion, and Unicode-aware lower-casing
// and white-space trimming (ICU).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace util {

bool is_valid_utf8(std::string_view bytes);
// Length of the valid UTF-8 sequence that starts at byte i, or 0 when the
// bytes there are not one.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

// Replaces each maximal invalid subsequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Full Unicode lower-case mapping (root locale). Invalid input is made lossy first.
std::string to_lower(std::string_view text);

// Strips Unicode white space at both ends.
std::string trim(std::string_view text);

bool is_blank(std::string_view text);

// Splits on runs of Unicode white space, dropping empty pieces.
std::vector<std::string> split_whitespace(std::string_view text);

// The parts with sep between each two.
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// Number of Unicode code points (invalid bytes count one each).
std::size_t char_count(std::string_view text);

}  // namespace util
