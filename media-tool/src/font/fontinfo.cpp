// `fontinfo`: the names of a font file's first face and its face count, as
// {"faces", "family", "full_name", "style"}; "{}" for a file that is no font.
#include "../common/json_reply.hpp"
#include "font_face.hpp"
#include "font_modes.hpp"

namespace thumb::font {

int run_fontinfo(const std::string& input) {
  FontFile file;
  long faces = file.count_faces(input);
  if (faces < 1 || !file.open(input, 0)) return print_json_reply(JsonMap::object());
  FaceNames names = face_names(file.face());
  JsonMap reply = JsonMap::object();
  reply["family"] = names.family;
  reply["full_name"] = names.full_name;
  reply["style"] = names.style;
  reply["faces"] = faces;
  return print_json_reply(reply);
}

}  // namespace thumb::font
