#pragma once

#include "RegisterServer.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace corvane_sim {

struct ServerLimits {
    // Connections served at once; one more is accepted and closed at once.
    int maxClients = 32;
    // A connection that neither completes a request nor takes a byte of its
    // replies for this long is dropped, whatever it waits for: bytes that do
    // not make up a request in time are no progress.
    std::chrono::milliseconds idleTimeout{60000};
    // Replies a client has not taken yet, beyond what the kernel holds; at
    // this much the server reads no more of its requests until it takes some.
    std::size_t maxUnsent = 64 * 1024;
};

// A non-blocking socket listening on `address` (numeric IPv4 or IPv6) and
// `port` (0: any free one). On failure, returns -1 and says why in `error`.
UniqueFd ListenTcp(const std::string& address, int port, std::string& error);

// The port a socket is bound to.
int BoundPort(int fd);

// Serves Modbus TCP requests from the clients of `listener` in one poll()
// loop over non-blocking sockets, so no client waits on another, until
// `stop` (a signalfd) becomes readable. Writes run on a thread of their own
// (see WriteRunner): a client's later requests wait for its write, other
// clients' do not. Returns once a write being done is done. False if waiting
// failed (errno says why).
bool ServeClients(int listener, int stop, RegisterServer& registers, const ServerLimits& limits);

}  // namespace corvane_sim
