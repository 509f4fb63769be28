// `font`: a 512 x 288 specimen card of a font file's first face, whatever
// maxDim says. Four lines are drawn in the face itself; characters the face
// lacks are drawn in a fallback font found through fontconfig, so the
// Chinese lines show on a Latin-only face too.
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/exit_codes.hpp"
#include "../common/jpeg_out.hpp"
#include "font_face.hpp"
#include "font_modes.hpp"

namespace thumb::font {
namespace {

constexpr int kCardWidth = 512;
constexpr int kCardHeight = 288;

// Channels run from 0 to 1, as cairo_set_source_rgb takes them.
struct Colour {
  double r, g, b;
};
constexpr Colour kBackground{0.075, 0.08, 0.09};

struct Line {
  std::string text;
  double size;  // points, one point per pixel
  Colour colour;
  double x, y;  // baseline origin, y from the bottom edge
};

std::vector<char32_t> code_points(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
    // The mask keeps the payload bits of the lead byte. For 字 (E5 AD 97) extra is 2, so 0xe5 &
    // 0x0f gives 5, and the loop then makes 0x16d and 0x5b57.
    char32_t cp = extra == 0 ? c : c & (0x3f >> extra);
    // The second condition keeps a sequence cut off by the end of the string from reading past it.
    for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// One face as both the shaper and cairo see it.
struct DrawFace {
  FT_Face face = nullptr;
  cairo_font_face_t* cairo_face = nullptr;
};

// The face that fontconfig offers for characters the card's face lacks.
class Fallback {
 public:
  explicit Fallback(FT_Library library) : library_(library) {}
  ~Fallback() {
    // The cairo face only points at the FreeType face, so it is released first. Both must go while
    // the FontFile that owns library_ is still alive.
    if (draw_.cairo_face != nullptr) cairo_font_face_destroy(draw_.cairo_face);
    if (draw_.face != nullptr) FT_Done_Face(draw_.face);
  }
  Fallback(const Fallback&) = delete;
  Fallback& operator=(const Fallback&) = delete;

  // Searches at most once per card: the first non-empty list picks the fallback, and later lines
  // get the same face whatever they lack. The pointer returned stays valid as long as this object;
  // nullptr means there is no fallback.
  const DrawFace* find(const std::vector<char32_t>& missing) {
    if (tried_ || missing.empty()) return draw_.face != nullptr ? &draw_ : nullptr;
    // Set before the work, so a failed search is not repeated for the next line.
    tried_ = true;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return nullptr;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcCharSet* chars = FcCharSetCreate();
    for (char32_t c : missing) FcCharSetAddChar(chars, c);
    // The character set steers the match towards fonts that cover the missing characters. It is a
    // preference, so the font found may still lack some of them.
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    // Both substitutions have to run before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* file = nullptr;
    int index = 0;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      // The file string belongs to `match`, so the face is opened before that pattern is
      // destroyed.
      if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &draw_.face) == 0)
        draw_.cairo_face = cairo_ft_font_face_create_for_ft_face(draw_.face, 0);
      else
        draw_.face = nullptr;
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcCharSetDestroy(chars);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return draw_.face != nullptr ? &draw_ : nullptr;
  }

 private:
  FT_Library library_;
  DrawFace draw_;
  bool tried_ = false;
};

// Glyph index 0 means the face has no glyph for the character. A space always counts as covered,
// so it neither triggers a fallback search nor counts as missing.
bool covers(FT_Face face, char32_t c) { return c == ' ' || FT_Get_Char_Index(face, c) != 0; }

// Shapes `run` with HarfBuzz in `face` at `size` and draws it from pen_x;
// returns the pen position after the run.
double draw_run(cairo_t* cr, const DrawFace& face, const std::vector<char32_t>& run, double size, double pen_x,
                double baseline) {
  // At 72 dpi one point is one pixel, and FreeType takes 1/64 points: size 96 becomes 6144. This
  // must precede the creation of the HarfBuzz font, which takes its scale from the face's current
  // size.
  FT_Set_Char_Size(face.face, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72);
  hb_font_t* font = hb_ft_font_create_referenced(face.face);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(run.data()), static_cast<int>(run.size()), 0, -1);
  // Sets script and direction from the text itself; hb_shape needs a direction.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  std::vector<cairo_glyph_t> glyphs(count);
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, `codepoint` holds a glyph index, not a character. Offsets are in 1/64 pixel
    // and shift this glyph alone, while the advance moves the pen for all that follow. HarfBuzz
    // counts y upwards and cairo downwards, hence the minus.
    glyphs[i] = {info[i].codepoint, pen_x + pos[i].x_offset / 64.0, baseline - pos[i].y_offset / 64.0};
    pen_x += pos[i].x_advance / 64.0;
  }
  cairo_set_font_face(cr, face.cairo_face);
  cairo_set_font_size(cr, size);
  cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  return pen_x;
}

// Splits the line into the longest runs that one face can draw and chains them through the pen
// position. On a face with Latin letters and the middle dot but no Chinese, the third line of the
// card becomes three runs: four characters in the fallback, the dot with its spaces in the face
// itself, four in the fallback.
void draw_line(cairo_t* cr, const DrawFace& own, Fallback& fallback, const Line& line) {
  std::vector<char32_t> text = code_points(line.text);
  std::vector<char32_t> missing;
  for (char32_t c : text)
    if (!covers(own.face, c)) missing.push_back(c);
  const DrawFace* other = fallback.find(missing);
  cairo_set_source_rgb(cr, line.colour.r, line.colour.g, line.colour.b);
  // Turns the distance from the bottom edge into cairo's distance from the top: y = 160 gives a
  // baseline at 288 - 160 = 128.
  double pen = line.x, baseline = kCardHeight - line.y;
  for (std::size_t i = 0; i < text.size();) {
    // Without a fallback everything counts as the face's own, so `*other` is never read when null
    // and missing characters show as the face's glyph 0.
    bool own_run = covers(own.face, text[i]) || other == nullptr;
    std::size_t j = i + 1;
    while (j < text.size() && (covers(own.face, text[j]) || other == nullptr) == own_run) ++j;
    std::vector<char32_t> run(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(j));
    pen = draw_run(cr, own_run ? own : *other, run, line.size, pen, baseline);
    i = j;
  }
}

RgbImage card_pixels(cairo_surface_t* surface) {
  // Pending drawing must reach the memory buffer before it is read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  RgbImage out{kCardWidth, kCardHeight, std::vector<std::uint8_t>(kCardWidth * kCardHeight * 3)};
  for (int y = 0; y < kCardHeight; ++y) {
    for (int x = 0; x < kCardWidth; ++x) {
      std::uint32_t argb;  // premultiplied, opaque here
      // Cairo stores each pixel as a native-endian 32-bit word, so copying it whole and shifting
      // gives the right channels on either byte order. Rows are `stride` bytes apart, which may
      // exceed 512 * 4.
      std::memcpy(&argb, data + y * stride + x * 4, 4);
      // The output is packed without row padding: the last pixel starts at (287 * 512 + 511) * 3 =
      // 442365 in a buffer of 442368 bytes.
      std::uint8_t* d = &out.pixels[(static_cast<std::size_t>(y) * kCardWidth + x) * 3];
      d[0] = (argb >> 16) & 0xff, d[1] = (argb >> 8) & 0xff, d[2] = argb & 0xff;
    }
  }
  return out;
}

}  // namespace

int run_font(const std::string& input, const std::string& output) {
  FontFile file;
  if (!file.open(input, 0)) return kNoFontFace;
  FT_Face face = file.face();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCardWidth, kCardHeight);
  // Cairo reports failure through the status of the returned surface, never a null pointer, and an
  // error surface may be destroyed like any other.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return kRenderFailed;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, kBackground.r, kBackground.g, kBackground.b);
  cairo_paint(cr);

  const std::string family = face_names(face).family;
  const Colour light{0.93, 0.95, 0.93};
  const Line lines[] = {
      {"Aa", 96, {0.78, 0.96, 0.26}, 28, 160},
      {"字体样张", 44, light, 214, 176},
      {"永字八法 · 春夏秋冬", 24, light, 216, 128},
      {family, 18, {0.62, 0.66, 0.62}, 30, 44},
  };
  // The cairo face borrows `face`, which `file` frees when the function returns.
  DrawFace own{face, cairo_ft_font_face_create_for_ft_face(face, 0)};
  {
    // The inner scope makes the fallback release its face while the library in `file` still
    // exists.
    Fallback fallback(file.library());
    for (const Line& line : lines) draw_line(cr, own, fallback, line);
    cairo_destroy(cr);  // releases the fonts before their faces go
  }
  bool drawn = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  // The pixels are copied out here because the surface's memory goes with the next call.
  RgbImage pixels = drawn ? card_pixels(surface) : RgbImage{};
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(own.cairo_face);
  return drawn && save_jpeg(pixels, output) ? kOk : kRenderFailed;
}

}  // namespace thumb::font
