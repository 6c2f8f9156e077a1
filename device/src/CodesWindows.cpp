/*
 * Passes the code on unchanged, so 1024 or -1 stays whole.
 */
#include "device/Codes.h"

int ExitStatusFromCode(int code)
{
    return code;
}
