/*
 * Opens font files through FreeType and turns the records of their naming table into UTF-8
 * strings. FontFile holds at most one face at a time: opening another frees the last, and counting
 * faces leaves none open, so a caller has to open a face again before using it. For a name,
 * sfnt_name walks the whole table, lets preference rank each matching record and decodes the
 * winner by its platform; face_names chains these lookups and falls back to FreeType's own names.
 */
#include "font_face.hpp"

#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <cstdint>

namespace thumb::font {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// `n` counts bytes, and an odd last byte is dropped.
std::string from_utf16be(const FT_Byte* s, FT_UInt n) {
  std::string out;
  for (FT_UInt i = 0; i + 1 < n; i += 2) {
    char32_t u = (char32_t{s[i]} << 8) | s[i + 1];
    if (u >= 0xd800 && u <= 0xdbff && i + 3 < n) {
      char32_t low = (char32_t{s[i + 2]} << 8) | s[i + 3];
      if (low >= 0xdc00 && low <= 0xdfff) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
        append_utf8(out, 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00));
        // Together with the loop's own step this passes all four bytes of the pair.
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner becomes the replacement character, since UTF-8 cannot carry
    // it.
    append_utf8(out, u >= 0xd800 && u <= 0xdfff ? 0xfffd : u);
  }
  return out;
}

// Indexed by the byte minus 0x80, so the order of the entries matters.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

std::string from_mac_roman(const FT_Byte* s, FT_UInt n) {
  std::string out;
  for (FT_UInt i = 0; i < n; ++i) append_utf8(out, s[i] < 0x80 ? char32_t{s[i]} : char32_t{kMacRomanHigh[s[i] - 0x80]});
  return out;
}

// How much a naming-table entry is preferred; 0 when it cannot be decoded.
int preference(const FT_SfntName& n) {
  // These encodings are the ones decoded as UTF-16BE; other Microsoft encodings fall through to 0.
  if (n.platform_id == TT_PLATFORM_MICROSOFT && (n.encoding_id == TT_MS_ID_UNICODE_CS ||
                                                 n.encoding_id == TT_MS_ID_UCS_4 ||
                                                 n.encoding_id == TT_MS_ID_SYMBOL_CS))
    return n.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES ? 4 : 3;
  if (n.platform_id == TT_PLATFORM_APPLE_UNICODE) return 2;
  if (n.platform_id == TT_PLATFORM_MACINTOSH && n.encoding_id == TT_MAC_ID_ROMAN)
    return n.language_id == TT_MAC_LANGID_ENGLISH ? 2 : 1;
  return 0;
}

std::optional<std::string> sfnt_name(FT_Face face, FT_UShort name_id) {
  int best = 0;
  std::optional<std::string> value;
  FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName n;
    if (FT_Get_Sfnt_Name(face, i, &n) != 0 || n.name_id != name_id) continue;
    int p = preference(n);
    // Starting from 0, this drops undecodable records, and on a tie the earlier record stays.
    // Ranks met in the order 2, 3, 2, 4 replace the value at 2, 3 and 4.
    if (p <= best) continue;
    best = p;
    // Name strings carry no terminating zero, so the length goes with them.
    value = n.platform_id == TT_PLATFORM_MACINTOSH ? from_mac_roman(n.string, n.string_len)
                                                    : from_utf16be(n.string, n.string_len);
  }
  return value;
}

}  // namespace

FontFile::FontFile() {
  // A null library_ marks the failure; open then returns false and the destructor skips it.
  if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

FontFile::~FontFile() {
  // The face goes first because FT_Done_FreeType also destroys any face still open in the library.
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

bool FontFile::open(const std::string& path, long index) {
  if (library_ == nullptr) return false;
  if (face_ != nullptr) FT_Done_Face(face_);
  // Cleared so that a failed open leaves no freed pointer for the destructor.
  face_ = nullptr;
  return FT_New_Face(library_, path.c_str(), index, &face_) == 0 && face_ != nullptr;
}

long FontFile::count_faces(const std::string& path) {
  // With index -1 FreeType only recognises the file and fills in num_faces; the face it returns is
  // not for drawing, so it is freed at once.
  if (!open(path, -1)) return 0;
  long faces = face_->num_faces;
  FT_Done_Face(face_);
  face_ = nullptr;
  return faces;
}

FaceNames face_names(FT_Face face) {
  FaceNames names;
  // FreeType leaves these pointers null when a font gives no name.
  std::string ft_family = face->family_name != nullptr ? face->family_name : "";
  std::string ft_style = face->style_name != nullptr ? face->style_name : "";
  // Only SFNT fonts, such as TrueType and OpenType, have a naming table to search.
  if (!FT_IS_SFNT(face)) {
    names.family = ft_family;
    names.style = ft_style;
    names.full_name = ft_style.empty() ? ft_family : ft_family + " " + ft_style;
    return names;
  }
  names.family = sfnt_name(face, TT_NAME_ID_TYPOGRAPHIC_FAMILY)
                     .or_else([&] { return sfnt_name(face, TT_NAME_ID_FONT_FAMILY); })
                     .value_or(ft_family);
  names.style = sfnt_name(face, TT_NAME_ID_TYPOGRAPHIC_SUBFAMILY)
                    .or_else([&] { return sfnt_name(face, TT_NAME_ID_FONT_SUBFAMILY); })
                    .value_or("");
  // Needs family and style filled in first: without a full name record, "Example" and "Bold" give
  // "Example Bold".
  names.full_name = sfnt_name(face, TT_NAME_ID_FULL_NAME)
                        .value_or(names.style.empty() ? names.family : names.family + " " + names.style);
  return names;
}

}  // namespace thumb::font
