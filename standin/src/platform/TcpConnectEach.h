#pragma once

#include "status/Status.h"

#include <cstdint>

namespace corvane_sim {

// A host's addresses tried in turn, as both platforms' connects do: the
// first that takes the connection, or why the last one did not. A timeout
// leaves no time for the rest.
template <typename AddressInfo, typename ConnectOne, typename IPv4Of>
Status ConnectEach(const AddressInfo* list, ConnectOne connectOne, IPv4Of ipv4Of,
                   std::uint32_t& peerIPv4)
{
    Status code = Status::HostNotFound;
    for (const AddressInfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        code = connectOne(*ai);
        if (code == Status::Ok) {
            peerIPv4 = ipv4Of(*ai);
            return code;
        }
        if (code == Status::NetworkTimeout) {
            return code;
        }
    }
    return code;
}

}  // namespace corvane_sim
