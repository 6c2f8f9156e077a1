// Two pseudo-terminals joined back to back by socat, standing in for a
// serial cable between two programs: what one writes to its end the other
// reads from its own. No real port is ever opened.
#pragma once

#include "support/Process.h"
#include "support/TempFolder.h"

#include <string>

namespace support {

class SerialPair {
public:
    // Throws std::runtime_error if socat cannot make the pair within 10 s.
    SerialPair();
    ~SerialPair();
    SerialPair(const SerialPair&) = delete;
    SerialPair& operator=(const SerialPair&) = delete;

    // The two ends, as paths a program opens (links to /dev/pts/N).
    const std::string& A() const { return a_; }
    const std::string& B() const { return b_; }

private:
    TempFolder folder_{"cvm-serial-pair"};
    std::string a_;
    std::string b_;
    Child socat_;
    // Both ends held open, never read: socat ends when an end it relays
    // hangs up, as it does each time the last program using it closes it.
    Fd heldA_;
    Fd heldB_;
};

// Empty when socat is there to make pairs; otherwise why not.
std::string MissingSocat();

}  // namespace support
