// The JSON replies of `meta` and `fontinfo`: one compact object on one line,
// members in ascending key order, invalid UTF-8 replaced. Anything that
// cannot be written gives "{}".
#pragma once

#include <nlohmann/json.hpp>

namespace thumb {

using JsonMap = nlohmann::json;  // an object

// Prints the object and a line feed on standard output; the exit code is 0.
int print_json_reply(const JsonMap& object);

}  // namespace thumb
