// Loopback HTTP pieces shared by the window's asset server and the test
// bridge (both libsoup servers on 127.0.0.1): the per-run token, the Host
// check, and the asset mapping with range requests.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/asset_scope.hpp"

namespace shell {

// 32 random bytes as 64 hexadecimal characters.
std::string random_token();

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view a, std::string_view b);

// True when the request's Host header names exactly 127.0.0.1:port.
bool host_ok(SoupServerMessage* msg, unsigned port);

// One query parameter, decoded; nothing when absent.
std::optional<std::string> query_param(SoupServerMessage* msg, const char* name);

// Answers with a status and a short plain-text body.
void reply_text(SoupServerMessage* msg, unsigned status, std::string_view text);

// Serves the file named by the absolute path when the scope allows it
// (403 otherwise): GET and HEAD, single byte ranges (206, or 416 when
// unsatisfiable), the body streamed in chunks from the open file.
// allow_origin, when given, is sent as Access-Control-Allow-Origin.
void serve_asset(SoupServerMessage* msg, const AssetScope& scope, std::string_view path,
                 const char* allow_origin);

// Largest request body the bridge reads: far above any command's arguments
// (a canvas save of 100,000 positions is about 8 MiB), far below what would
// strain memory.
inline constexpr goffset kMaxInvokeBody = goffset(64) << 20;

// Judges every request of server from its headers, before any body is kept:
// one that admitted() refuses gets 403, one whose body is declared or turns
// out larger than max_body bytes gets 413, and neither reaches the server's
// handler. A refused request's body is dropped as it arrives (a client that
// sent "Expect: 100-continue" gets the refusal without sending it). The
// handler must be registered for the whole server (path NULL), so the check
// runs ahead of it for every path.
void guard_requests(SoupServer* server, goffset max_body,
                    std::function<bool(SoupServerMessage*, std::string_view path)> admitted);

// The window's asset server: GET and HEAD of /asset?token=TOKEN&path=ABSOLUTE
// on 127.0.0.1 (serve_asset), Host and token checked from the headers first,
// no request body accepted, every other path 404. Nothing on failure, with
// the reason in error.
SoupServer* start_asset_server(const AssetScope& scope, const std::string& token, const char* allow_origin,
                               unsigned* bound_port, std::string* error);

// Binds a new libsoup server to 127.0.0.1 (port 0: chosen by the system) and
// reports the port. Its connections come through the guarded listener
// (loopback_listener.hpp): idle ones are closed, their number is capped, and
// accepting survives running out of descriptors.
SoupServer* listen_loopback(unsigned port, unsigned* bound_port, std::string* error);

}  // namespace shell
