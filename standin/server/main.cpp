// corvane-sim-server: serves one simulated device's registers over Modbus
// TCP to many clients at once, or over Modbus RTU on a serial port, until
// SIGTERM or SIGINT.
#include "ErrorNames.h"
#include "ProcessLibrary.h"
#include "RegisterServer.h"
#include "SerialServer.h"
#include "ServerOptions.h"
#include "Settings.h"
#include "TcpServer.h"
#include "descriptors/StandardDescriptors.h"
#include "library/DeviceTable.h"
#include "library/Hints.h"
#include "library/LibrarySettings.h"
#include "mapfile/ChosenRegisterMap.h"
#include "platform/SerialPort.h"
#include "platform/UniqueFd.h"
#include "registers/RegisterMap.h"
#include "registers/SunSpecLayout.h"
#include "status/Status.h"
#include "text/PrintableText.h"
#include "text/SerialLine.h"

#include <sys/signalfd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace cs = corvane_sim;

namespace {

// The open returns a code alone; the state folder it concerns and what the
// code means make the error line say why.
std::string OpenFailure(cs::Status status)
{
    std::string text = cs::StatusText(status);
    if (const auto problem =
            cs::StateFolderProblem(status, cs::ProcessSettings().library.stateFolder)) {
        text += ": " + *problem;
    }
    return text;
}

// Serves the device on a serial line until stopped: 0, or 1 after an
// error line.
int ServeLine(const cs::SerialLine& line, int serial, int stop, cs::RegisterServer& server)
{
    cs::NativeHandle port;
    // A port another program holds is an error at once: a server waits for no one.
    if (const cs::Status rc = cs::OpenSerialPort(
            line.port, cs::SerialSettings{line.baud, line.dataBits, line.parity, line.stopBits},
            std::chrono::milliseconds(0), port);
        rc != cs::Status::Ok) {
        std::cerr << "corvane-sim-server: error: cannot open serial port "
                  << cs::Printable(line.port) << ": " << cs::StatusText(rc)
                  << (rc == cs::Status::SerialPortPermissionDenied
                          ? ": join the group that owns the port (dialout on Debian)"
                          : "")
                  << "\n";
        return 1;
    }
    std::cout << "corvane-sim-server: device " << serial << " at " << cs::SettingsText(line)
              << (line.unitGiven ? ", unit " + std::to_string(line.unit) : std::string())
              << " on serial port " << cs::Printable(line.port) << std::endl;
    const std::optional<int> unit = line.unitGiven ? std::optional<int>(line.unit) : std::nullopt;
    if (!cs::ServeSerialLine(static_cast<int>(port.Get()), stop, line.baud, unit, server)) {
        std::cerr << "corvane-sim-server: error: " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (const int error = OpenClosedStandardDescriptors(); error != 0) {
        std::cerr << "corvane-sim-server: error: cannot open /dev/null for a closed standard "
                     "stream: "
                  << std::strerror(error) << "\n";
        return 1;
    }
    const cs::CommandLine line = cs::ParseCommandLine(argc, argv, std::cout, std::cerr);
    if (!line.serve) {
        return line.exitStatus;
    }
    const cs::ServerOptions& options = line.options;

    // Stop signals arrive through a descriptor the event loop waits on.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    cs::UniqueFd signals(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
    if (signals.Get() < 0) {
        std::cerr << "corvane-sim-server: error: signalfd: " << std::strerror(errno) << "\n";
        return 1;
    }
    // A client gone mid-reply must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    // The map --map names, or else the one any program would use; the
    // device's stores, as an open would make them (and refuse them).
    const cs::LibrarySettings& settings = cs::ProcessSettings().library;
    const cs::ChosenMap chosen =
        cs::ChooseRegisterMap(options.mapGiven ? options.map : settings.registerMap);
    if (chosen.map == nullptr) {
        std::cerr << "corvane-sim-server: error: "
                  << (options.mapGiven
                          ? cs::Printable("--map: " + chosen.problem)
                          : std::string(cs::kRegisterMapVariable) + ": " + chosen.problem)
                  << "\n";
        if (!chosen.hint.empty()) {
            std::cerr << "corvane-sim-server: hint: " << chosen.hint << "\n";
        }
        return 1;
    }
    // A map of SunSpec rows is served with its models laid out, as a
    // SunSpec device has them.
    cs::ServedMap laidOut = cs::ServedLayout(*chosen.map);
    if (!laidOut.map && !laidOut.why.empty()) {
        std::cerr << "corvane-sim-server: error: cannot serve the map: " << laidOut.why << "\n";
        return 1;
    }
    const cs::RegisterMap& served = laidOut.map ? *laidOut.map : *chosen.map;
    cs::ServedStores stores;
    if (const cs::Status rc = cs::StatusOf([&] {
            stores = cs::MakeServedStores(options.serial, served, settings.stateFolder);
            return cs::Status::Ok;
        });
        rc != cs::Status::Ok) {
        std::cerr << "corvane-sim-server: error: cannot open simulated device " << options.serial
                  << ": " << OpenFailure(rc) << "\n";
        return 1;
    }
    cs::RegisterServer server(served, *stores.reads, *stores.writes);

    if (options.line) {
        return ServeLine(*options.line, options.serial, signals.Get(), server);
    }

    std::string error;
    const cs::UniqueFd listener = cs::ListenTcp(options.bind, options.port, error);
    if (listener.Get() < 0) {
        std::cerr << "corvane-sim-server: error: cannot listen on " << options.bind << " port "
                  << options.port << ": " << error << "\n";
        return 1;
    }
    std::cout << "corvane-sim-server: device " << options.serial << " on " << options.bind
              << " port " << cs::BoundPort(listener.Get()) << std::endl;

    cs::ServerLimits limits;
    limits.maxClients = options.maxClients;
    limits.idleTimeout = options.idleTimeout;
    if (!cs::ServeClients(listener.Get(), signals.Get(), server, limits)) {
        std::cerr << "corvane-sim-server: error: " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
