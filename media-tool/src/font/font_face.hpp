// Font files read with FreeType: how many faces a file holds, and the
// names of a face from its naming table.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <optional>
#include <string>

namespace thumb::font {

// A FreeType library and one face of a file, freed together.
class FontFile {
 public:
  FontFile();
  ~FontFile();
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;

  // Opens face `index` of `path`; false when the file holds no such face.
  bool open(const std::string& path, long index);
  // The number of faces in `path`, 0 for a file that is no font.
  long count_faces(const std::string& path);

  FT_Library library() const { return library_; }
  FT_Face face() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

struct FaceNames {
  std::string family;
  std::string full_name;
  std::string style;  // empty when the face has no subfamily name
};

// Typographic names (IDs 16 and 17) where present, else the basic ones
// (IDs 1, 4 and 2); English Windows names are preferred. UTF-8.
FaceNames face_names(FT_Face face);

}  // namespace thumb::font
