#include "device/IpAddress.h"

#include <CorvaneM.h>

IpConversion ConvertIp(unsigned int ipv4)
{
    // Starts zeroed and is terminated after the call, so a failed conversion
    // shows an empty address rather than stale memory.
    char text[CVM_IPv4_STRING_SIZE] = {};
    IpConversion result;
    result.code = CVM_NumberToIP(ipv4, text);
    text[sizeof text - 1] = '\0';
    result.text = text;
    return result;
}

std::string IpText(unsigned int ipv4)
{
    return ConvertIp(ipv4).text;
}
