// Links libmodbus's import library as the Windows stand-in will, then makes
// and frees a Modbus TCP context through the DLL: it loads, its Winsock
// imports resolve, and its version is the one its headers say.
#include <modbus.h>

#include <cerrno>
#include <cstdio>

int main()
{
    modbus_t* context = modbus_new_tcp_pi("127.0.0.1", "1502");
    if (context == nullptr) {
        std::printf("modbus_new_tcp_pi failed: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_free(context);
    if (libmodbus_version_major != LIBMODBUS_VERSION_MAJOR ||
        libmodbus_version_minor != LIBMODBUS_VERSION_MINOR ||
        libmodbus_version_micro != LIBMODBUS_VERSION_MICRO) {
        std::printf("the DLL is libmodbus %u.%u.%u, the headers %s\n", libmodbus_version_major,
                    libmodbus_version_minor, libmodbus_version_micro, LIBMODBUS_VERSION_STRING);
        return 1;
    }
    std::printf("libmodbus %s: TCP context made and freed\n", LIBMODBUS_VERSION_STRING);
    return 0;
}
