// Return codes of the stand-in CorvaneM library, with the names
// CVM_ErrorToString gives them. Callers' tests use these to force and check
// outcomes without spelling out numbers.
#pragma once

#ifndef __cplusplus
#error "corvane_sim/ErrorCodes.h is a C++ header"
#endif

#include "CorvaneM.h"

namespace corvane_sim {

// The interface header names success already; sharing its entity keeps
// `using namespace corvane_sim` from making CVM_NOERROR ambiguous.
using ::CVM_NOERROR;

// Warnings (200-399): the call did its work, with a caveat.
inline constexpr int CVM_VALUE_CLIPPED = 201;

// Errors: the call did nothing.
inline constexpr int CVM_INVALID_DEVICE_TYPE = 1000;
inline constexpr int CVM_INVALID_CONNECTION_TYPE = 1001;
inline constexpr int CVM_INVALID_IDENTIFIER = 1002;
inline constexpr int CVM_DEVICE_NOT_FOUND = 1003;
inline constexpr int CVM_INVALID_HANDLE = 1004;
inline constexpr int CVM_INVALID_NAME = 1005;
inline constexpr int CVM_REGISTER_READ_ONLY = 1006;
inline constexpr int CVM_REGISTER_WRITE_ONLY = 1007;
inline constexpr int CVM_INVALID_ADDRESS = 1008;
inline constexpr int CVM_INVALID_DATA_TYPE = 1009;
inline constexpr int CVM_INVALID_ARGUMENT = 1010;
inline constexpr int CVM_INVALID_IP_TEXT = 1011;
inline constexpr int CVM_INVALID_CONFIG_KEY = 1012;
inline constexpr int CVM_INVALID_CONFIG_VALUE = 1013;
// A frame's value count does not fit the register(s) it addresses, or a
// register of several values was accessed by name.
inline constexpr int CVM_INVALID_VALUE_COUNT = 1014;
// Something inside the library failed (e.g. out of memory).
inline constexpr int CVM_INTERNAL_ERROR = 1015;

// Network devices (Modbus TCP).
inline constexpr int CVM_CONNECTION_REFUSED = 1016;
inline constexpr int CVM_HOST_NOT_FOUND = 1017;
// No connection or no reply within CVM_TCP_TIMEOUT_MS.
inline constexpr int CVM_NETWORK_TIMEOUT = 1018;
// Any other failure to reach the device (no route, network down, ...).
inline constexpr int CVM_NETWORK_ERROR = 1019;
// The device closed the connection, also part-way through a reply.
inline constexpr int CVM_CONNECTION_LOST = 1020;
// A reply that does not answer the request (wrong length, function or data).
inline constexpr int CVM_MALFORMED_REPLY = 1021;
// Exception replies of the device.
inline constexpr int CVM_MODBUS_ILLEGAL_FUNCTION = 1022;
inline constexpr int CVM_MODBUS_ILLEGAL_DATA_ADDRESS = 1023;
inline constexpr int CVM_MODBUS_ILLEGAL_DATA_VALUE = 1024;
inline constexpr int CVM_MODBUS_DEVICE_BUSY = 1025;
// Device failure and every other exception code.
inline constexpr int CVM_MODBUS_DEVICE_FAILURE = 1026;
// libmodbus, which network devices need, could not be loaded.
inline constexpr int CVM_NETWORK_UNAVAILABLE = 1027;
// A network device that is not simulated, in a build without Modbus TCP.
inline constexpr int CVM_NETWORK_NOT_SUPPORTED = 1028;

// Simulated devices' state files.
// A write was not kept: the state file could not be written (a full disk, a
// folder or file that cannot be written, the lock not had in time).
inline constexpr int CVM_STATE_NOT_SAVED = 1029;
// The device's state file, or the state folder, is there (or may be) but
// cannot be read: its permissions, or those of a folder above it.
inline constexpr int CVM_STATE_UNREADABLE = 1030;
// The state folder is not owned by the user, or others may write to it.
inline constexpr int CVM_STATE_FOLDER_UNSAFE = 1031;

// CVM_SIM_FAULTS is not a list of FUNCTION=INTEGER.
inline constexpr int CVM_INVALID_FAULT_SETTING = 1032;
// No file descriptor below FD_SETSIZE is free for a network connection, or
// none at all to open the state folder or file.
inline constexpr int CVM_TOO_MANY_OPEN_FILES = 1033;
// The register map CVM_REGISTER_MAP names cannot be used: missing, not a
// small regular file, or a bad line. Every open fails with it.
inline constexpr int CVM_INVALID_REGISTER_MAP = 1034;
// The device's state file is larger than any state file of its register map
// can be: not one the library wrote. It is left alone.
inline constexpr int CVM_STATE_TOO_LARGE = 1035;

struct ErrorCodeName {
    int code;
    const char* name;
};

inline constexpr ErrorCodeName kErrorCodeNames[] = {
    {CVM_NOERROR, "CVM_NOERROR"},
    {CVM_VALUE_CLIPPED, "CVM_VALUE_CLIPPED"},
    {CVM_INVALID_DEVICE_TYPE, "CVM_INVALID_DEVICE_TYPE"},
    {CVM_INVALID_CONNECTION_TYPE, "CVM_INVALID_CONNECTION_TYPE"},
    {CVM_INVALID_IDENTIFIER, "CVM_INVALID_IDENTIFIER"},
    {CVM_DEVICE_NOT_FOUND, "CVM_DEVICE_NOT_FOUND"},
    {CVM_INVALID_HANDLE, "CVM_INVALID_HANDLE"},
    {CVM_INVALID_NAME, "CVM_INVALID_NAME"},
    {CVM_REGISTER_READ_ONLY, "CVM_REGISTER_READ_ONLY"},
    {CVM_REGISTER_WRITE_ONLY, "CVM_REGISTER_WRITE_ONLY"},
    {CVM_INVALID_ADDRESS, "CVM_INVALID_ADDRESS"},
    {CVM_INVALID_DATA_TYPE, "CVM_INVALID_DATA_TYPE"},
    {CVM_INVALID_ARGUMENT, "CVM_INVALID_ARGUMENT"},
    {CVM_INVALID_IP_TEXT, "CVM_INVALID_IP_TEXT"},
    {CVM_INVALID_CONFIG_KEY, "CVM_INVALID_CONFIG_KEY"},
    {CVM_INVALID_CONFIG_VALUE, "CVM_INVALID_CONFIG_VALUE"},
    {CVM_INVALID_VALUE_COUNT, "CVM_INVALID_VALUE_COUNT"},
    {CVM_INTERNAL_ERROR, "CVM_INTERNAL_ERROR"},
    {CVM_CONNECTION_REFUSED, "CVM_CONNECTION_REFUSED"},
    {CVM_HOST_NOT_FOUND, "CVM_HOST_NOT_FOUND"},
    {CVM_NETWORK_TIMEOUT, "CVM_NETWORK_TIMEOUT"},
    {CVM_NETWORK_ERROR, "CVM_NETWORK_ERROR"},
    {CVM_CONNECTION_LOST, "CVM_CONNECTION_LOST"},
    {CVM_MALFORMED_REPLY, "CVM_MALFORMED_REPLY"},
    {CVM_MODBUS_ILLEGAL_FUNCTION, "CVM_MODBUS_ILLEGAL_FUNCTION"},
    {CVM_MODBUS_ILLEGAL_DATA_ADDRESS, "CVM_MODBUS_ILLEGAL_DATA_ADDRESS"},
    {CVM_MODBUS_ILLEGAL_DATA_VALUE, "CVM_MODBUS_ILLEGAL_DATA_VALUE"},
    {CVM_MODBUS_DEVICE_BUSY, "CVM_MODBUS_DEVICE_BUSY"},
    {CVM_MODBUS_DEVICE_FAILURE, "CVM_MODBUS_DEVICE_FAILURE"},
    {CVM_NETWORK_UNAVAILABLE, "CVM_NETWORK_UNAVAILABLE"},
    {CVM_NETWORK_NOT_SUPPORTED, "CVM_NETWORK_NOT_SUPPORTED"},
    {CVM_STATE_NOT_SAVED, "CVM_STATE_NOT_SAVED"},
    {CVM_STATE_UNREADABLE, "CVM_STATE_UNREADABLE"},
    {CVM_STATE_FOLDER_UNSAFE, "CVM_STATE_FOLDER_UNSAFE"},
    {CVM_INVALID_FAULT_SETTING, "CVM_INVALID_FAULT_SETTING"},
    {CVM_TOO_MANY_OPEN_FILES, "CVM_TOO_MANY_OPEN_FILES"},
    {CVM_INVALID_REGISTER_MAP, "CVM_INVALID_REGISTER_MAP"},
    {CVM_STATE_TOO_LARGE, "CVM_STATE_TOO_LARGE"},
};

}  // namespace corvane_sim
