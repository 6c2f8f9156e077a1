#include "status/Status.h"

#include <ostream>

namespace corvane_sim {

std::ostream& operator<<(std::ostream& out, Status status)
{
    switch (status) {
    case Status::Ok: return out << "Ok (0)";
#define CVM_SIM_ERROR_CODE(constant, number, name, meaning) \
    case Status::name:                                      \
        return out << #name " (" #number ")";
#include "corvane_sim/ErrorCodeList.def"
#undef CVM_SIM_ERROR_CODE
    }
    return out << "Status(" << static_cast<int>(status) << ")";
}

}  // namespace corvane_sim
