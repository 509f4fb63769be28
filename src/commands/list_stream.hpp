// The page's whole asset list as a stream of lines: each line one Asset
// record, byte for byte as it stands inside the reply of query_assets with no
// rules, in that reply's order, then {"end":true,"total":N}; a failure ends
// the stream with {"error":TEXT} carrying the text query_assets would answer.
// Every line ends with "\n", so the records joined with "," inside "[...]"
// are that reply.
#pragma once

#include <functional>
#include <string>

#include "commands/dispatch.hpp"
#include "util/json.hpp"

namespace commands {

// Receives the next piece of the stream (whole lines); answers false once
// nobody is listening any more, which ends the reading.
using LineSink = std::function<bool(std::string&& lines)>;

// Reads the list under env's database lock (on a reader state: one read
// transaction) and hands it to send in pieces of whole lines while the rows
// are read. args is the argument object query_assets would get ({"libraryId"}).
void stream_asset_list(Env& env, const util::Json& args, const LineSink& send);

}  // namespace commands
