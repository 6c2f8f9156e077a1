#include "ExceptionStatus.h"

#include "modbus/protocol/Pdu.h"

namespace corvane_sim {

Status StatusOfException(int exception)
{
    switch (exception) {
    case kNoException: return Status::MalformedReply;
    case kIllegalFunction: return Status::ModbusIllegalFunction;
    case kIllegalDataAddress: return Status::ModbusIllegalDataAddress;
    case kIllegalDataValue: return Status::ModbusIllegalDataValue;
    case kDeviceBusy: return Status::ModbusDeviceBusy;
    default: return Status::ModbusDeviceFailure;
    }
}

bool IsExceptionStatus(Status status)
{
    return status == Status::ModbusIllegalFunction || status == Status::ModbusIllegalDataAddress ||
           status == Status::ModbusIllegalDataValue || status == Status::ModbusDeviceBusy ||
           status == Status::ModbusDeviceFailure;
}

}  // namespace corvane_sim
