#pragma once

#include "status/Status.h"

namespace corvane_sim {

// The status of a Modbus exception reply, whatever carried it: the
// exceptions with codes of their own, and the device's refusal for any
// other. Exception 0 does not exist: such a reply contradicts itself.
Status StatusOfException(int exception);

// Whether the status is an exception reply's: the device answered, and the
// line to it is as good as before.
bool IsExceptionStatus(Status status);

}  // namespace corvane_sim
