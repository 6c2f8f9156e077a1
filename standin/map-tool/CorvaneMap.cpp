// corvane-map: questions about a register map file, answered by the
// library's own reader.
//   corvane-map names FILE [--readable|--writable]
#include "mapfile/RegisterMapFile.h"
#include "registers/RegisterAccess.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace corvane_sim;

constexpr std::string_view kUsage =
    "Usage: corvane-map names FILE [--readable|--writable]\n"
    "Prints the names of the registers of the map FILE, one a line: all of them, those\n"
    "read-name can read (--readable), or those write-name can write (--writable).\n";

int Usage(std::ostream& out, int status)
{
    out << kUsage;
    return status;
}

int Names(const std::string& path, std::string_view which)
{
    const auto loaded = LoadRegisterMapFile(path);
    if (const auto* error = std::get_if<MapFileError>(&loaded)) {
        std::cerr << "corvane-map: " << Describe(path, *error) << "\n";
        return 1;
    }
    for (const Register& reg : std::get<MapFile>(loaded).registers) {
        const bool wanted = which == "--readable"   ? CanRead(reg)
                            : which == "--writable" ? CanWrite(reg)
                                                    : true;
        if (wanted) {
            std::cout << reg.name << '\n';
        }
    }
    return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        return Usage(std::cout, 0);
    }
    if (!args.empty() && args[0] == "names" &&
        (args.size() == 2 ||
         (args.size() == 3 && (args[2] == "--readable" || args[2] == "--writable")))) {
        return Names(args[1], args.size() == 3 ? args[2] : std::string());
    }
    std::cerr << "corvane-map: error: unknown command line\n";
    return Usage(std::cerr, 1);
}
