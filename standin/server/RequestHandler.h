#pragma once

#include "RegisterServer.h"
#include "modbus/protocol/Mbap.h"

#include <cstdint>
#include <vector>

namespace corvane_sim {

// The reply PDU to a request PDU, appended to `out`, whatever framing
// carries them. Functions 1 to 6, 15, 16 and 22 are served through
// `server`; a request whose length does not fit its function, that counts
// registers or bits outside the function's limits, whose byte count does
// not fit its count, or that sets a coil to a value other than 0xFF00 or
// 0x0000, gets exception 3. Any other function gets exception 1, its code
// with the top bit set (a code that has it already keeps it).
void AppendReplyPdu(RegisterServer& server, const std::vector<std::uint8_t>& pdu,
                    std::vector<std::uint8_t>& out);

// The reply to one request over TCP, header included, with the request's
// transaction and unit id (any unit id: the server has one device). Empty
// when the request gets none: a protocol id other than 0 is not Modbus.
std::vector<std::uint8_t> AnswerRequest(RegisterServer& server, const TcpAdu& request);
// The same, appended to `out`.
void AnswerRequest(RegisterServer& server, const TcpAdu& request, std::vector<std::uint8_t>& out);

// Whether AnswerRequest() would write for `request` (function 5, 6, 15, 16
// or 22 of protocol 0), and so may wait for the device's lock and the disk.
bool IsWrite(const TcpAdu& request);

}  // namespace corvane_sim
