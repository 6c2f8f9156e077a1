#pragma once

#include "platform/SystemValue.h"
#include "status/Status.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane_sim {

using SocketClock = std::chrono::steady_clock;

// One connected TCP socket of the system's, unless released to libmodbus,
// which then closes it. Held as an integer, as libmodbus takes it.
struct TcpSocketKind;
using TcpSocket = SystemValue<TcpSocketKind>;
template <>
bool TcpSocket::Close();

// Looks `host` up and connects to the first of its addresses (localhost may
// be ::1 and 127.0.0.1) that takes the connection, all by `deadline`: a
// blocking connect could wait for the system's own retries, minutes past it.
// The socket is left blocking (libmodbus waits with select() before each
// read) with Nagle off. Sets `peerIPv4` to the peer's IPv4 address, first
// octet high, or 0 for IPv6. Fails with HostNotFound, ConnectionRefused,
// NetworkTimeout, TooManyOpenFiles or NetworkError.
Status ConnectTcp(const std::string& host, int port, SocketClock::time_point deadline,
                  TcpSocket& socket, std::uint32_t& peerIPv4);

// Sends all `count` bytes by `deadline`: a peer that stops reading must not
// hold the caller past it. 0, or why not as an errno value (ETIMEDOUT when
// the deadline passed, ECONNRESET, EPIPE, ...).
int SendAll(TcpSocket::Value socket, const std::uint8_t* bytes, std::size_t count,
            SocketClock::time_point deadline);

// What has arrived and not been read, copied without taking it.
struct Peeked {
    bool closed = false;    // the peer closed or the connection failed
    std::size_t bytes = 0;  // how many were copied
};
Peeked PeekSocket(TcpSocket::Value socket, std::uint8_t* buffer, std::size_t capacity);

// Waits up to `ms` for a byte beyond the `have` already waiting, or for the
// peer to close; true if woken by either.
bool AwaitMoreBytes(TcpSocket::Value socket, std::size_t have, int ms);

// libmodbus waits for a reply with select(): on POSIX it cannot watch a
// descriptor numbered FD_SETSIZE or more (glibc aborts the process), so
// such a socket is moved below once a lower number is free; Windows takes
// any socket. TooManyOpenFiles while none is free.
Status KeepSelectable(TcpSocket& socket);

// The error of a failed transfer on a socket as an errno value (ECONNRESET,
// ETIMEDOUT, ...), cleared before it: libmodbus sets errno for what it finds
// itself, the system for the rest (Winsock keeps its own, mapped here).
void ClearTransferError();
int LastTransferErrno();

}  // namespace corvane_sim
