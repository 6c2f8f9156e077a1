#include "device/Helpers.h"

#include <cstdio>

namespace {

constexpr int kHeaderBytes = 8;

void PrintBytes(const unsigned char* bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        std::printf("0x%.2x ", static_cast<unsigned int>(bytes[i]));
    }
}

}  // namespace

void DumpPacket(const unsigned char* packet, const char* label, int frameMode)
{
    std::printf("%s:\n", label != nullptr ? label : "");
    std::printf("\tHeader: ");
    PrintBytes(packet, kHeaderBytes);
    std::printf("\n");

    // The count in bytes 4 and 5 takes in bytes 6 and 7 as well as the frame area.
    const int count = (packet[4] << 8) | packet[5];
    if (count < 3) {
        std::printf("\t(No frames)\n");
        return;
    }
    const int end = kHeaderBytes + count - 2;

    if (frameMode != 1) {
        std::printf("\tdata:\t");
        PrintBytes(packet + kHeaderBytes, end - kHeaderBytes);
        std::printf("\n");
        return;
    }

    // Each frame gives its own size; one that claims more than is left is
    // cut at the end of the frame area, which is all the caller vouches for.
    int frame = 0;
    for (int position = kHeaderBytes; position < end; ++frame) {
        const int left = end - position;
        int size = 4;
        if (packet[position] == 1 && left > 3) {
            size += 2 * packet[position + 3];
        }
        const int shown = size < left ? size : left;
        std::printf("\tframe %d:\t", frame);
        PrintBytes(packet + position, shown);
        std::printf("\n");
        position += shown;
    }
}

void DumpPacketFrames(const unsigned char* packet, const char* label)
{
    DumpPacket(packet, label, 1);
}

void DumpPacketData(const unsigned char* packet, const char* label)
{
    DumpPacket(packet, label, 0);
}
