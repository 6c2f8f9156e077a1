// A device with registers in each of the four Modbus tables, built in code
// as a data sheet would describe it, for the server's tests.
#pragma once

#include "registers/RegisterMap.h"

namespace server_tests {

// Holding registers:
//   0 WORD UINT16 read-write 0x1234;  1-2 PAIR UINT32 CDAB read-write 0x00010002;
//   3 FIXED UINT16 read 7;  10 bits: 0 RUN read-write 1, 3 REVERSE read-write 0,
//   7 RESET write-only 0, 15 FAULT read 1;  20 SPEED UINT16 read-write, scale
//   0.01, 0 to 50 (raw 0 to 5000);  21 GAIN UINT16 read-write, scale 0.1,
//   0 to 0.3 (raw 0 to 3);  22 ENABLE BOOL read-write 0.
// Input registers (the same addresses as holding ones, another table):
//   0 TEMP INT16 -125;  1-2 FLOW FLOAT32 1.0;  5 bits: 1 READY 1, 2 ALARM 0,
//   4 LINK 1;  30 LEVEL UINT16 9.
// Coils: 0-4 read-write 1 0 1 1 0;  5 read 1;  7-17 read-write 1 0 1 0 ...;
//   18 write-only.
// Discrete inputs: 0-9, 1 1 0 1 0 0 1 0 1 1.
corvane_sim::RegisterMap FourTablesMap();

// Every register at its default: the values a device of the map starts with.
corvane_sim::ValueArray Defaults(const corvane_sim::RegisterMap& map);

}  // namespace server_tests
