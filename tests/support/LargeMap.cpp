/*
 * Builds a register map as CSV text of any length, cycling through four types.
 */
#include "support/LargeMap.h"

#include <cstdio>

namespace support {

std::string LargeMapText(int registers)
{
    static const char* const kTypes[] = {"FLOAT32", "UINT32", "INT32", "UINT16"};
    std::string text = "name,address,type,access,min,max,default,unit,word_order\n";
    for (int i = 0; i < registers; ++i) {
        const char* type = kTypes[i % 4];
        // Rows 0 to 3 get high-first, low-first, high-first and none; addresses step by 2, leaving
        // room for 32-bit values.
        const char* order = i % 4 == 3 ? "" : i % 2 == 1 ? "low-first" : "high-first";
        char row[128];
        std::snprintf(row, sizeof row, "REGISTER_%05d,%d,%s,read-write,0,1000,%d,unit,%s\n", i,
                      2 * i, type, i % 1000, order);
        text += row;
    }
    return text;
}

}  // namespace support
