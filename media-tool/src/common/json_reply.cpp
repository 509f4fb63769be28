/*
 * Dumps the object into a string before printing, so an exception while dumping leaves no partial
 * output before the "{}".
 */
#include "json_reply.hpp"

#include <cstdio>
#include <string>

namespace thumb {

int print_json_reply(const JsonMap& object) {
  std::string text = "{}";
  try {
    if (object.is_object()) text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (...) {
    text = "{}";
  }
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace thumb
