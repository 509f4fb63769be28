/*
 * Walks byte strings one UTF-8 sequence at a time and builds validation, repair, counting,
 * lower-casing and white-space handling on that walk. Two decoders are in use: valid_seq_len and
 * invalid_subpart_len serve validity and repair, while is_space_at uses ICU's U8_NEXT to classify
 * white space. Each walking loop advances by the length just decoded, so a step of zero would
 * never end. No state is kept between calls.
 */
#include "util/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace util {
namespace {

// Length of the valid UTF-8 sequence starting at i, or 0 when invalid.
// Follows the Unicode "maximal subpart" rules, so lossy conversion matches
// what other well-behaved decoders produce.
std::size_t valid_seq_len(std::string_view s, std::size_t i) {
  // The lead byte is read unchecked, so i must be below s.size(). The cast keeps bytes from 0x80
  // up from comparing as negative chars.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t need;
  // lo and hi narrow the second byte only. After E0 it starts at A0 and after F0 at 90, which
  // rules out overlong forms; after ED it stops at 9F to exclude surrogates, and after F4 at 8F to
  // stay within U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char x = b(i + k);
    unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (x < l || x > h) return 0;
  }
  return need + 1;
}

// How many bytes of an invalid sequence at i form one maximal subpart.
std::size_t invalid_subpart_len(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c >= 0xE0 && c <= 0xEF) { need = 2; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
  else if (c >= 0xF0 && c <= 0xF4) { need = 3; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
  else return 1;
  // The lead byte counts even when nothing after it fits, so the result is at least 1. E2 82 41
  // gives 2 and leaves the 'A' alone; E0 80 gives 1, because 80 may not follow E0.
  std::size_t n = 1;
  for (std::size_t k = 1; k <= need && i + k < s.size(); ++k) {
    unsigned char x = b(i + k);
    unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (x < l || x > h) break;
    ++n;
  }
  return n;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) { return valid_seq_len(s, i); }

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = valid_seq_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = valid_seq_len(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_subpart_len(s, i);
    }
  }
  return out;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x80) { ascii = false; break; }
  }
  // Pure ASCII needs no ICU: the root locale changes only A to Z there.
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::string valid = lossy_utf8(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(valid);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

namespace {
bool is_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  UChar32 c;
  int32_t off = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), off, static_cast<int32_t>(s.size()), c);
  len = static_cast<std::size_t>(off) - i;
  // U8_NEXT yields a negative c for ill-formed bytes, so they count as text and survive trimming
  // and splitting.
  return c >= 0 && u_isUWhiteSpace(c);
}
}  // namespace

std::string trim(std::string_view s) {
  std::size_t start = 0, len = 0;
  while (start < s.size() && is_space_at(s, start, len)) start += len;
  std::size_t end = start;  // end of the last non-space character
  // end moves only past non-space characters, so inner spaces stay and trailing ones drop: "  a b
  // " ends with start 2 and end 5. All-blank text leaves both at s.size().
  for (std::size_t i = start; i < s.size();) {
    bool sp = is_space_at(s, i, len);
    if (len == 0) len = 1;
    i += len;
    if (!sp) end = i;
  }
  return std::string(s.substr(start, end - start));
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::vector<std::string> split_whitespace(std::string_view s) {
  std::vector<std::string> parts;
  std::string cur;
  std::size_t len = 0;
  for (std::size_t i = 0; i < s.size();) {
    bool sp = is_space_at(s, i, len);
    if (len == 0) len = 1;
    if (sp) {
      // clear() gives the moved-from string a known empty state before it is reused.
      if (!cur.empty()) parts.push_back(std::move(cur)), cur.clear();
    } else {
      cur.append(s.substr(i, len));
    }
    i += len;
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t k = valid_seq_len(s, i);
    // An invalid byte advances by one, so a lone E2 82 counts 2 here, while lossy_utf8 turns it
    // into one U+FFFD.
    i += k ? k : 1;
    ++n;
  }
  return n;
}

}  // namespace util
