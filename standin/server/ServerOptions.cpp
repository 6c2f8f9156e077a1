#include "ServerOptions.h"

#include "library/DeviceTable.h"
#include "numbers/Numbers.h"
#include "text/PrintableText.h"
#include "text/SerialLine.h"

#include <boost/program_options.hpp>

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace po = boost::program_options;

namespace corvane_sim {

namespace {

constexpr int kMaxIdleSeconds = 24 * 60 * 60;
// With the standard input, output and error, the listener, the signal
// descriptor and a state file open, 1000 clients stay under the usual limit
// of 1024 open files.
constexpr int kMaxClients = 1000;

bool IsNumericAddress(const std::string& text)
{
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0) {
        return false;
    }
    ::freeaddrinfo(found);
    return true;
}

std::string KnownSerials()
{
    std::string list;
    for (const SimDevice& device : SimulatedDevices()) {
        list += (list.empty() ? "" : ", ") + std::to_string(device.serialNumber);
    }
    return list;
}

bool IsSimulated(int serial)
{
    const auto& devices = SimulatedDevices();
    return std::any_of(devices.begin(), devices.end(),
                       [&](const SimDevice& d) { return d.serialNumber == serial; });
}

// The option library's own messages are not used: with an argument that
// looks like one of their placeholders ("%canonical_option%") they are
// expanded over and over. Each message here takes the argument as text.
std::string Describe(const po::error& error)
{
    if (const auto* e = dynamic_cast<const po::unknown_option*>(&error)) {
        return "unknown option " + e->get_option_name();
    }
    if (const auto* e = dynamic_cast<const po::invalid_command_line_syntax*>(&error)) {
        switch (e->kind()) {
        case po::invalid_syntax::missing_parameter: return e->get_option_name() + " needs a value";
        case po::invalid_syntax::extra_parameter: return e->get_option_name() + " takes no value";
        default: return "malformed option " + e->get_option_name();
        }
    }
    if (const auto* e = dynamic_cast<const po::multiple_occurrences*>(&error)) {
        return e->get_option_name() + " given more than once";
    }
    if (const auto* e = dynamic_cast<const po::error_with_option_name*>(&error)) {
        return "bad option " + e->get_option_name();
    }
    return "bad command line";
}

// The numbers as given, before they are checked: text, so that a refusal
// can quote them.
struct GivenNumbers {
    std::string port;
    std::string serial;
    std::string device;  // --device; empty when not given
    std::string idleTimeout;
    std::string maxClients;
    bool serialGiven = false;
};

GivenNumbers AsGiven(const ServerOptions& options)
{
    return {std::to_string(options.port), std::to_string(options.serial), "",
            std::to_string(options.idleTimeout.count()), std::to_string(options.maxClients)};
}

// The options --help lists, each stored where its value goes; the defaults
// shown are those `options` and `given` hold.
po::options_description VisibleOptions(ServerOptions& options, GivenNumbers& given)
{
    po::options_description visible("Options");
    auto add = visible.add_options();
    add("port", po::value(&given.port)->value_name("N"),
        ("TCP port to listen on, 0 to 65535 (default " + given.port + "; 0 picks a free one)")
            .c_str());
    add("bind", po::value(&options.bind)->value_name("ADDRESS"),
        ("IPv4 or IPv6 address to listen on (default " + options.bind + ")").c_str());
    add("serial", po::value(&given.serial)->value_name("SERIAL|PORT"),
        ("serial number of the simulated device to serve: " + KnownSerials() + " (default " +
         given.serial +
         "); or a serial port, PORT[:BAUD[:FORMAT]][/UNIT], to serve it on over Modbus RTU "
         "instead of TCP (default 19200 baud, 8E1, every unit)")
            .c_str());
    add("device", po::value(&given.device)->value_name("SERIAL"),
        "serial number of the simulated device to serve, when --serial names a port");
    add("idle-timeout", po::value(&given.idleTimeout)->value_name("SECONDS"),
        ("close a connection that completes no request and takes no reply for this long, 1 "
         "to " +
         std::to_string(kMaxIdleSeconds) + " (default " + given.idleTimeout + ")")
            .c_str());
    add("max-clients", po::value(&given.maxClients)->value_name("N"),
        ("connections served at once, 1 to " + std::to_string(kMaxClients) + " (default " +
         given.maxClients + "); a further one is closed at once")
            .c_str());
    add("map", po::value(&options.map)->value_name("FILE"),
        "register map file of the device to serve (default: CVM_REGISTER_MAP, else the built-in "
        "map)");
    add("help,h", "display this help and exit");
    add("version", "display the version and exit");
    return visible;
}

// Reads the command line into `found` (and through it into what `visible`
// stores to): nothing, or why it cannot be read. Arguments that are not
// options are collected as "argument", for the caller to refuse.
std::optional<std::string> ReadCommandLine(int argc, const char* const argv[],
                                           const po::options_description& visible,
                                           po::variables_map& found)
{
    po::options_description hidden;
    hidden.add_options()("argument", po::value<std::vector<std::string>>());
    po::options_description all;
    all.add(visible).add(hidden);
    po::positional_options_description positional;
    positional.add("argument", -1);
    try {
        po::store(po::command_line_parser(argc, argv)
                      .options(all)
                      .positional(positional)
                      .style(po::command_line_style::default_style &
                             ~po::command_line_style::allow_guessing)
                      .run(),
                  found);
        po::notify(found);
    } catch (const po::error& error) {
        return Describe(error);
    }
    return std::nullopt;
}

// Checks the numbers and the address, and puts the numbers into
// `line.options`: nothing, or why they are refused.
std::optional<std::string> Check(const GivenNumbers& given, bool mapGiven, CommandLine& line)
{
    ServerOptions& options = line.options;
    const auto portNumber = ParseWholeIn(given.port, 0, 65535);
    if (!portNumber) {
        return "--port: '" + given.port + "' is not a port number (0 to 65535)";
    }
    if (!IsNumericAddress(options.bind)) {
        return "--bind: '" + options.bind + "' is not an IPv4 or IPv6 address";
    }
    // A serial number is all digits; a port is a path or a COM name.
    std::string device = given.serial;
    const char* deviceOption = "--serial";
    if (LooksLikeSerialPort(given.serial)) {
        options.line = ParseSerialLine(given.serial);
        if (!options.line) {
            return "--serial: '" + given.serial +
                   "' is not PORT[:BAUD[:FORMAT]][/UNIT] (a standard baud rate; FORMAT as 8E1; "
                   "UNIT 1 to 247)";
        }
        device = given.device.empty() ? AsGiven(ServerOptions{}).serial : given.device;
        deviceOption = "--device";
    } else if (!given.device.empty()) {
        if (given.serialGiven) {
            return "--device: the device is named by --serial already";
        }
        device = given.device;
        deviceOption = "--device";
    }
    const auto serialNumber = ParseWholeIn(device, 0, 2147483647);
    if (!serialNumber || !IsSimulated(*serialNumber)) {
        return std::string(deviceOption) + ": '" + device +
               "' is not the serial number of a simulated device (" + KnownSerials() + ")";
    }
    const auto seconds = ParseWholeIn(given.idleTimeout, 1, kMaxIdleSeconds);
    if (!seconds) {
        return "--idle-timeout: '" + given.idleTimeout + "' is not a number of seconds from 1 to " +
               std::to_string(kMaxIdleSeconds);
    }
    const auto clients = ParseWholeIn(given.maxClients, 1, kMaxClients);
    if (!clients) {
        return "--max-clients: '" + given.maxClients + "' is not a number from 1 to " +
               std::to_string(kMaxClients);
    }
    options.mapGiven = mapGiven;
    options.port = *portNumber;
    options.serial = *serialNumber;
    options.idleTimeout = std::chrono::seconds(*seconds);
    options.maxClients = *clients;
    return std::nullopt;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const argv[], std::ostream& out,
                             std::ostream& err)
{
    CommandLine line;
    GivenNumbers given = AsGiven(line.options);
    const po::options_description visible = VisibleOptions(line.options, given);

    // Messages quote what was given, which must not break the line.
    auto refuse = [&](const std::string& message) {
        err << "corvane-sim-server: error: " << Printable(message) << "\n";
        line.exitStatus = 1;
        return line;
    };

    po::variables_map found;
    if (const auto error = ReadCommandLine(argc, argv, visible, found)) {
        return refuse(*error);
    }
    if (found.count("help") != 0) {
        out << "usage: corvane-sim-server [OPTION]...\n"
               "Serves a simulated device's registers over Modbus TCP to many clients at\n"
               "once, or over Modbus RTU on a serial port, until SIGTERM or SIGINT.\n\n"
            << visible;
        return line;
    }
    if (found.count("version") != 0) {
        out << "corvane-sim-server " << CVM_PROJECT_VERSION << "\n";
        return line;
    }
    if (found.count("argument") != 0) {
        return refuse("unexpected argument '" +
                      found["argument"].as<std::vector<std::string>>().front() + "'");
    }
    given.serialGiven = found.count("serial") != 0;
    if (const auto error = Check(given, found.count("map") != 0, line)) {
        return refuse(*error);
    }
    line.serve = true;
    return line;
}

}  // namespace corvane_sim
