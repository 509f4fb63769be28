// GET /list?token=TOKEN&libraryId=ID on the loopback servers (the window's
// asset server and the test bridge): the library's whole asset list as
// "application/x-ndjson", sent chunked while a reader thread reads the rows
// (commands::stream_asset_list), never built whole first.
#pragma once

#include <libsoup/soup.h>

#include "shell/backend.hpp"

namespace shell {

// Answers msg (already admitted: token and Host checked). allow_origin, when
// given, is sent as Access-Control-Allow-Origin.
void serve_list(SoupServerMessage* msg, Backend& backend, const char* allow_origin);

}  // namespace shell
