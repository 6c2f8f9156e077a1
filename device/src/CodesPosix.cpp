/*
 * Folds codes into one byte: 200 stays 200, while -1 becomes 255.
 */
#include "device/Codes.h"

int ExitStatusFromCode(int code)
{
    if (code == 0 || (code >= 1 && code <= 255)) {
        return code;
    }
    return 255;
}
