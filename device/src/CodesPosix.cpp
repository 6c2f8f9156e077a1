#include "device/Codes.h"

int ExitStatusFromCode(int code)
{
#ifdef _WIN32
    return code;
#else
    if (code == 0 || (code >= 1 && code <= 255)) {
        return code;
    }
    return 255;
#endif
}
