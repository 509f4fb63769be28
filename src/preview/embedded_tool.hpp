// The media tool's executable, carried inside the application as a byte
// image. The build generates the definitions from the tool it has just built
// (embedded_tool_image.cpp.in); a build without the tool carries an empty
// image, and then no tool is ever installed.
#pragma once

#include <span>
#include <string_view>

namespace preview {

std::span<const unsigned char> embedded_tool_image();

// The SHA-256 (hexadecimal) of that image, worked out by the build, so that
// telling this tool from another costs no hashing at run time; empty when
// the image is.
std::string_view embedded_tool_digest();

}  // namespace preview
