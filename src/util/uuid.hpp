// Random identifiers: version-4 UUIDs from the operating system's random
// source (OpenSSL), in canonical lower-case text form.
#pragma once

#include <string>

#include "util/result.hpp"

namespace util {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx": 36 characters, lower-case
// hexadecimal, version nibble 4, variant bits 10. Fails only when the random
// source cannot deliver bytes.
Result<std::string> uuid_v4();

}  // namespace util
