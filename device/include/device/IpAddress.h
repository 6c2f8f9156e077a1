// Dotted text of an IPv4 number, as the device library spells it.
#pragma once

#include <string>

struct IpConversion {
    int code = 0;      // the library's code for the conversion
    std::string text;  // empty if the library wrote nothing
};

IpConversion ConvertIp(unsigned int ipv4);

// The dotted text alone, for listings that do not check the conversion.
std::string IpText(unsigned int ipv4);
