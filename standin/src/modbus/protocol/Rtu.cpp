#include "modbus/protocol/Rtu.h"

#include "modbus/protocol/Pdu.h"

namespace corvane_sim {

std::chrono::microseconds RtuSilence(int baud, int bitsPerCharacter)
{
    constexpr int kFastestTimedBaud = 19200;
    constexpr std::chrono::microseconds kFastLineSilence{1750};
    if (baud > kFastestTimedBaud || baud <= 0) {
        return kFastLineSilence;
    }
    // 3.5 characters: 35 tenths, in whole microseconds rounded up.
    const long long tenthsOfBitsUs = 35LL * bitsPerCharacter * 1000000LL;
    const long long divisor = 10LL * baud;
    return std::chrono::microseconds((tenthsOfBitsUs + divisor - 1) / divisor);
}

std::uint16_t RtuCrc(const std::uint8_t* bytes, std::size_t count)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

void EndRtuAdu(std::vector<std::uint8_t>& frame)
{
    const std::uint16_t crc = RtuCrc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool HasGoodCrc(const std::uint8_t* frame, std::size_t count)
{
    if (count < kRtuUnitBytes + kRtuCrcBytes) {
        return false;
    }
    const std::uint16_t crc = RtuCrc(frame, count - kRtuCrcBytes);
    return frame[count - 2] == (crc & 0xFF) && frame[count - 1] == (crc >> 8);
}

std::optional<std::size_t> RtuRequestBytes(const std::uint8_t* frame, std::size_t have)
{
    // Unit, function, then the request's fields.
    constexpr std::size_t kFixedFields = 4;      // an address and a count or value
    constexpr std::size_t kByteCountAt = 6;      // of functions 15 and 16
    constexpr std::size_t kMaskWriteFields = 6;  // an address and two masks
    if (have < 2) {
        return std::nullopt;
    }
    switch (frame[1]) {
    case kReadCoils:
    case kReadDiscreteInputs:
    case kReadHoldingRegisters:
    case kReadInputRegisters:
    case kWriteSingleCoil:
    case kWriteSingleRegister: return 2 + kFixedFields + kRtuCrcBytes;
    case kWriteMultipleCoils:
    case kWriteMultipleRegisters:
        if (have <= kByteCountAt) {
            return std::nullopt;
        }
        return kByteCountAt + 1 + frame[kByteCountAt] + kRtuCrcBytes;
    case kMaskWriteRegister: return 2 + kMaskWriteFields + kRtuCrcBytes;
    default: return std::nullopt;
    }
}

}  // namespace corvane_sim
