// The build passes the path of each family's shared object as a macro and
// makes this file depend on it; the assembler copies the bytes in.
#include "embedded_families.hpp"

// Places the file at `path` between two labels, so its size is end minus begin. The labels are
// global for the C++ declarations to link against, yet hidden, which keeps them out of the
// executable's dynamic symbols. `.previous` returns the assembler to the section it was in. `path`
// must expand to a string literal, as it is joined to its neighbours.
#define THUMB_EMBED(symbol, path)                                        \
  asm(".section .rodata\n"                                               \
      ".balign 64\n"                                                     \
      ".hidden " #symbol "_begin\n"                                      \
      ".hidden " #symbol "_end\n"                                        \
      ".globl " #symbol "_begin\n"                                       \
      ".globl " #symbol "_end\n" #symbol "_begin:\n"                     \
      ".incbin \"" path "\"\n" #symbol "_end:\n"                         \
      ".previous\n");                                                    \
  extern "C" const unsigned char symbol##_begin[];                       \
  extern "C" const unsigned char symbol##_end[];

THUMB_EMBED(corvane_thumb_family_av, CORVANE_THUMB_FAMILY_AV)
THUMB_EMBED(corvane_thumb_family_pdf, CORVANE_THUMB_FAMILY_PDF)
THUMB_EMBED(corvane_thumb_family_image, CORVANE_THUMB_FAMILY_IMAGE)
THUMB_EMBED(corvane_thumb_family_font, CORVANE_THUMB_FAMILY_FONT)

namespace thumb {

// Returns pointers into read-only data that last for the whole run; nothing is copied here.
EmbeddedBlob embedded_family(Family family) {
  switch (family) {
    case Family::av:
      return {"corvane-thumb-av", corvane_thumb_family_av_begin, corvane_thumb_family_av_end};
    case Family::pdf:
      return {"corvane-thumb-pdf", corvane_thumb_family_pdf_begin, corvane_thumb_family_pdf_end};
    case Family::image:
      return {"corvane-thumb-image", corvane_thumb_family_image_begin, corvane_thumb_family_image_end};
    case Family::font:
      return {"corvane-thumb-font", corvane_thumb_family_font_begin, corvane_thumb_family_font_end};
  }
  // Reached only by a value outside the enumeration; load_family takes the null begin as a
  // failure.
  return {"", nullptr, nullptr};
}

}  // namespace thumb
