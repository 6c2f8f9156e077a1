// Prints the words the programs' completion offers, from the stand-in's own
// tables, so the completion follows the register map and the type names
// without their being typed twice. One line each: the device types, the
// connection types, the registers read-name can read, those write-name can
// write, the simulated devices' serial numbers.
#include "OpenArguments.h"
#include "library/DeviceTable.h"
#include "registers/RegisterAccess.h"
#include "registers/RegisterMap.h"

#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

void PrintLine(std::ostream& out, const std::vector<std::string_view>& words)
{
    const char* separator = "";
    for (const auto word : words) {
        out << separator << word;
        separator = " ";
    }
    out << '\n';
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT\n";
        return 1;
    }
    std::vector<std::string_view> readable;
    std::vector<std::string_view> writable;
    for (const auto& reg : corvane_sim::StandardRegisterMap().Registers()) {
        if (corvane_sim::CanRead(reg)) {
            readable.push_back(reg.name);
        }
        if (corvane_sim::CanWrite(reg)) {
            writable.push_back(reg.name);
        }
    }
    std::vector<std::string> serials;
    for (const auto& device : corvane_sim::SimulatedDevices()) {
        serials.push_back(std::to_string(device.serialNumber));
    }
    std::ofstream out(argv[1]);
    PrintLine(out, corvane_sim::DeviceTypeNames());
    PrintLine(out, corvane_sim::ConnectionTypeNames());
    PrintLine(out, readable);
    PrintLine(out, writable);
    PrintLine(out, std::vector<std::string_view>(serials.begin(), serials.end()));
    out.close();
    if (!out) {
        std::cerr << argv[0] << ": cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
