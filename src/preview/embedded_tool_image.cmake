# Writes the media tool's image source from embedded_tool_image.cpp.in once
# the build has linked the tool, with the SHA-256 of that very file.
#   cmake -DTEMPLATE=... -DOUTPUT=... -DCORVANE_TOOL_FILE=... -P embedded_tool_image.cmake
set(CORVANE_HAS_TOOL 1)
file(SHA256 "${CORVANE_TOOL_FILE}" CORVANE_TOOL_SHA256)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
# configure_file leaves an unchanged file's time alone; the build must see
# the output as newer than the tool it was made from.
file(TOUCH "${OUTPUT}")
