// Writes a run of values to one register of the first device, as a busy
// client would: one open, then one CVM_eWriteName per value.
//
//   state-writer NAME FIRST COUNT     writes FIRST, FIRST+1, ... FIRST+COUNT-1
//
// It first reads standard input to its end, so a test can start many
// writers and release them all at once by closing one pipe.
#include "CorvaneM.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s NAME FIRST COUNT\n", argv[0]);
        return 2;
    }
    while (std::getchar() != EOF) {
    }
    const double first = std::strtod(argv[2], nullptr);
    const long count = std::strtol(argv[3], nullptr, 10);

    int handle = 0;
    if (const int rc = CVM_OpenS("CVM_dtANY", "CVM_ctANY", "CVM_idANY", &handle); rc != 0) {
        std::fprintf(stderr, "open: %d\n", rc);
        return 1;
    }
    int status = 0;
    for (long i = 0; i < count && status == 0; ++i) {
        const double value = first + static_cast<double>(i);
        if (const int rc = CVM_eWriteName(handle, argv[1], value); rc != 0) {
            std::fprintf(stderr, "write %ld: %d\n", i, rc);
            status = 1;
        }
    }
    CVM_Close(handle);
    return status;
}
