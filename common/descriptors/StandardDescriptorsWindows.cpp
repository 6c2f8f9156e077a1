#include "descriptors/StandardDescriptors.h"

// The C runtime reserves descriptors 0 to 2 for the standard handles even
// when a program starts without them, and sockets are handles, not
// descriptors: nothing can take their place.
int OpenClosedStandardDescriptors()
{
    return 0;
}
