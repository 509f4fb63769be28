// The media tool's executable, carried inside the application as a byte
// image. The build generates the definition from the tool it has just built
// (embedded_tool_image.cpp.in); a build without the tool carries an empty
// image, and then no tool is ever installed.
#pragma once

#include <span>

namespace preview {

std::span<const unsigned char> embedded_tool_image();

}  // namespace preview
