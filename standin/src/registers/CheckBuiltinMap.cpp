// Run when the library is built: the built-in map passes the same check as a
// map file, or the build stops at the line of corvane-builtin.csv at fault.
#include "registers/MapCheck.h"
#include "registers/RegisterMap.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace corvane_sim;
    const char* source = argc == 2 ? argv[1] : "corvane-builtin.csv";
    const auto problem = CheckMap(StandardRegisterMap().Registers(), StandardRegisterLines());
    if (problem) {
        std::fprintf(stderr, "%s:%d: %s\n", source, problem->line, problem->reason.c_str());
        return 1;
    }
    return 0;
}
