// The accept side of the loopback servers. libsoup's own listener stops
// accepting for good after one failed accept (out of descriptors, say), and
// keeps a connection that never sends a request for as long as the client
// likes, so any local process could shut a server out with idle connections.
// This listener accepts by itself and hands each connection to the server:
//
// - a connection that has not delivered a complete request within the idle
//   time-out is closed (a request being answered, such as a long event
//   stream, is never idle);
// - at most a cap of connections is held open (a quarter of the descriptor
//   limit, at most 256): a new one displaces the longest idle one, and is
//   refused when every held connection is busy;
// - one descriptor is kept in reserve, so a connection can still be taken
//   and closed when the process runs out, and accepting goes on after any
//   failed accept.
#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <string>

namespace shell {

inline constexpr std::chrono::milliseconds kIdleConnectionTimeout{5000};

// Binds a listening socket to 127.0.0.1:port (0: chosen by the system) and
// feeds its connections to server from the thread-default main context. The
// listener lives as long as the server. False on failure, with the reason.
bool listen_guarded(SoupServer* server, unsigned port, unsigned* bound_port, std::string* error,
                    std::chrono::milliseconds idle_timeout = kIdleConnectionTimeout);

}  // namespace shell
