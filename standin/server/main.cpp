// corvane-sim-server: serves one simulated device's registers over Modbus TCP,
// one client at a time, until SIGTERM or SIGINT.
#include "Library.h"
#include "RegisterMap.h"
#include "ServerOptions.h"
#include "UniqueFd.h"
#include "corvane_sim/ErrorCodes.h"
#include "modbus/RegisterServer.h"

#include <modbus.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace cs = corvane_sim;

namespace {

struct ContextDeleter {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
struct MappingDeleter {
    void operator()(modbus_mapping_t* mapping) const { modbus_mapping_free(mapping); }
};
int word(const std::uint8_t* bytes) {
    return (bytes[0] << 8) | bytes[1];
}

// Answers one request that libmodbus received whole: libmodbus builds every
// reply; the register server decides what it says.
void answer(modbus_t* ctx, cs::RegisterServer& server, const std::uint8_t* request, int length) {
    const int offset = modbus_get_header_length(ctx);
    const int function = request[offset];
    const int address = word(request + offset + 1);
    auto reply = [&](int start, const std::vector<std::uint16_t>& words) {
        std::unique_ptr<modbus_mapping_t, MappingDeleter> mapping(modbus_mapping_new_start_address(
            0, 0, 0, 0, static_cast<unsigned>(start), static_cast<unsigned>(words.size()), 0, 0));
        if (!mapping) {
            modbus_reply_exception(ctx, request, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
            return;
        }
        std::copy(words.begin(), words.end(), mapping->tab_registers);
        modbus_reply(ctx, request, length, mapping.get());
    };
    auto refuse = [&](int exception) {
        modbus_reply_exception(ctx, request, static_cast<unsigned>(exception));
    };

    switch (function) {
        case MODBUS_FC_READ_HOLDING_REGISTERS: {
            const int count = word(request + offset + 3);
            if (count < 1 || count > MODBUS_MAX_READ_REGISTERS) {
                return refuse(cs::kIllegalDataValue);
            }
            const auto result = server.read(address, count);
            return result.exception != cs::kNoException ? refuse(result.exception)
                                                        : reply(address, result.words);
        }
        case MODBUS_FC_WRITE_SINGLE_REGISTER: {
            const std::vector<std::uint16_t> words{
                static_cast<std::uint16_t>(word(request + offset + 3))};
            const int exception = server.write(address, words);
            return exception != cs::kNoException ? refuse(exception) : reply(address, words);
        }
        case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: {
            const int count = word(request + offset + 3);
            const int bytes = request[offset + 5];
            if (count < 1 || count > MODBUS_MAX_WRITE_REGISTERS || bytes != 2 * count ||
                length < offset + 6 + bytes) {
                return refuse(cs::kIllegalDataValue);
            }
            std::vector<std::uint16_t> words;
            for (int i = 0; i < count; ++i) {
                words.push_back(static_cast<std::uint16_t>(word(request + offset + 6 + 2 * i)));
            }
            const int exception = server.write(address, words);
            return exception != cs::kNoException ? refuse(exception) : reply(address, words);
        }
        default:
            return refuse(cs::kIllegalFunction);
    }
}

// Waits until `fd` is readable; false once a stop signal arrived.
bool waitReadable(int fd, int signals) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {signals, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return (fds[1].revents & POLLIN) == 0;
}

int listeningPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    return address.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

}  // namespace

int main(int argc, char* argv[]) {
    const cs::CommandLine line = cs::parseCommandLine(argc, argv, std::cout, std::cerr);
    if (!line.serve) {
        return line.exitStatus;
    }
    const cs::ServerOptions& options = line.options;

    // Stop signals arrive through a descriptor, so waits can end on them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    UniqueFd signals(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
    // A client gone mid-reply must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    cs::Library& library = cs::Library::instance();
    int handle = 0;
    if (const int rc =
            library.open("CVM_dtANY", "CVM_ctANY", std::to_string(options.serial), handle);
        rc != cs::CVM_NOERROR) {
        std::cerr << "corvane-sim-server: error: cannot open simulated device " << options.serial
                  << " (" << rc << ")\n";
        return 1;
    }
    cs::RegisterServer server(library, handle, cs::standardRegisterMap());

    const std::string port = std::to_string(options.port);
    std::unique_ptr<modbus_t, ContextDeleter> ctx(
        modbus_new_tcp_pi(options.bind.c_str(), port.c_str()));
    if (!ctx) {
        std::cerr << "corvane-sim-server: error: " << modbus_strerror(errno) << "\n";
        return 1;
    }
    UniqueFd listener(modbus_tcp_pi_listen(ctx.get(), 1));
    if (listener.get() < 0) {
        std::cerr << "corvane-sim-server: error: cannot listen on " << options.bind << " port "
                  << options.port << ": " << modbus_strerror(errno) << "\n";
        return 1;
    }
    std::cout << "corvane-sim-server: device " << options.serial << " on " << options.bind
              << " port " << listeningPort(listener.get()) << std::endl;

    std::vector<std::uint8_t> request(MODBUS_TCP_MAX_ADU_LENGTH);
    int listenFd = listener.get();
    while (waitReadable(listenFd, signals.get())) {
        if (modbus_tcp_pi_accept(ctx.get(), &listenFd) < 0) {
            continue;
        }
        const int client = modbus_get_socket(ctx.get());
        bool stop = false;
        while (!(stop = !waitReadable(client, signals.get()))) {
            const int length = modbus_receive(ctx.get(), request.data());
            if (length < 0) {
                break;  // closed by the client, or not Modbus
            }
            if (length > 0) {
                answer(ctx.get(), server, request.data(), length);
            }
        }
        modbus_close(ctx.get());
        if (stop) {
            break;
        }
    }
    return 0;
}
