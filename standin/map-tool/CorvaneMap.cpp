// corvane-map: questions about a register map file, answered by the
// library's own reader, the map as a metrics agent's configuration, and a
// device's values by it.
#include "AgentExport.h"
#include "MapListing.h"
#include "ReadOutput.h"

#include "ErrorNames.h"
#include "OpenArguments.h"
#include "ProcessLibrary.h"

#include "mapfile/RegisterMapFile.h"
#include "numbers/Numbers.h"
#include "registers/RegisterAccess.h"
#include "text/PrintableText.h"
#include "text/SerialLine.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using namespace corvane_sim;

constexpr std::string_view kUsage =
    "Usage: corvane-map COMMAND ...\n"
    "Answers questions about a register map file (CSV), as the device library reads it.\n"
    "\n"
    "  check FILE                     every problem of the map, each with its line;\n"
    "                                 status 0 for a map the library takes, 1 otherwise\n"
    "  list FILE [--format table|csv|json]\n"
    "                                 each register: its name, kind, address from 0 and\n"
    "                                 data-sheet number, type, order, scale, what the\n"
    "                                 programs may do with it, unit and description\n"
    "  names FILE [--readable|--writable]\n"
    "                                 the names of its registers, one a line: all, those\n"
    "                                 read-name can read, or those write-name can write\n"
    "  read [-d TYPE] [-c TYPE] [-i IDENTIFIER] [--format csv|json|influx]\n"
    "       [--gap WORDS] [--measurement NAME] [NAME...]\n"
    "                                 opens the device as read-name does, with the map\n"
    "                                 it uses (CVM_REGISTER_MAP), and prints the value of\n"
    "                                 every name it can read, or of those given, whole:\n"
    "                                 as CSV (name,value,unit), JSON, or InfluxDB line\n"
    "                                 protocol (measurement NAME, default modbus); names\n"
    "                                 that lie together are read in one request, over\n"
    "                                 at most WORDS addresses the map does not name\n"
    "                                 (default 0); each name without a value is a line\n"
    "                                 on standard error, and the status is then 1\n"
    "  export --to collectd|telegraf -i IDENTIFIER FILE\n"
    "                                 the map as the configuration of collectd's modbus\n"
    "                                 plugin or Telegraf's Modbus input, for the device\n"
    "                                 HOST[:PORT][/UNIT] or PORT[:BAUD[:FORMAT]][/UNIT];\n"
    "                                 what the agent cannot be told is listed on\n"
    "                                 standard error\n";

int Usage(std::ostream& out, int status)
{
    out << kUsage;
    return status;
}

int CommandLineError(const std::string& why)
{
    std::cerr << "corvane-map: error: " << why << "\n";
    return Usage(std::cerr, 1);
}

// The map, or nothing after its line on standard error.
std::optional<MapFile> Load(const std::string& path)
{
    auto loaded = LoadRegisterMapFile(path);
    if (const auto* error = std::get_if<MapFileError>(&loaded)) {
        std::cerr << "corvane-map: " << Describe(path, *error) << "\n";
        return std::nullopt;
    }
    return std::move(std::get<MapFile>(loaded));
}

int Check(const std::string& path)
{
    const auto problems = CheckRegisterMapFile(path);
    for (const auto& problem : problems) {
        std::cout << Describe(path, problem) << "\n";
        if (!problem.hint.empty()) {
            std::cout << "hint: " << problem.hint << "\n";
        }
    }
    if (problems.empty()) {
        std::cout << path << ": a map the library takes, of "
                  << std::get<MapFile>(LoadRegisterMapFile(path)).registers.size()
                  << " registers\n";
    }
    return problems.empty() ? 0 : 1;
}

int Names(const std::string& path, std::string_view which)
{
    const auto map = Load(path);
    if (!map) {
        return 1;
    }
    for (const Register& reg : map->registers) {
        const bool wanted = which == "--readable"   ? CanRead(reg)
                            : which == "--writable" ? CanWrite(reg)
                                                    : true;
        if (wanted) {
            std::cout << reg.name << '\n';
        }
    }
    return std::cout.flush() ? 0 : 1;
}

constexpr Named<ListFormat> kListFormats[] = {
    {"table", ListFormat::Table}, {"csv", ListFormat::Csv}, {"json", ListFormat::Json}};
constexpr Named<ReadFormat> kReadFormats[] = {
    {"csv", ReadFormat::Csv}, {"json", ReadFormat::Json}, {"influx", ReadFormat::Influx}};

int List(const std::vector<std::string>& args)
{
    std::string path;
    ListFormat format = ListFormat::Table;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--format" && i + 1 < args.size()) {
            const std::string& name = args[++i];
            const auto named = ValueNamed(kListFormats, name);
            if (!named) {
                return CommandLineError("list --format is table, csv or json, not '" + name + "'");
            }
            format = *named;
        } else if (path.empty() && !args[i].empty() && args[i][0] != '-') {
            path = args[i];
        } else {
            return CommandLineError("list does not take '" + args[i] + "'");
        }
    }
    if (path.empty()) {
        return CommandLineError("list needs a map FILE");
    }
    const auto map = Load(path);
    if (!map) {
        return 1;
    }
    PrintMapListing(std::cout, format, map->registers);
    return std::cout.flush() ? 0 : 1;
}

struct ReadOptions {
    std::string deviceType = "CVM_dtANY";
    std::string connectionType = "CVM_ctANY";
    std::string identifier = "CVM_idANY";
    ReadFormat format = ReadFormat::Csv;
    int gapWords = 0;
    std::string measurement = "modbus";
    std::vector<std::string> names;
};

// The options of read, or a line of what is wrong with them.
std::variant<ReadOptions, std::string> ParseRead(const std::vector<std::string>& args)
{
    ReadOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if ((arg == "-d" || arg == "--device-type") && hasValue) {
            options.deviceType = args[++i];
        } else if ((arg == "-c" || arg == "--connection-type") && hasValue) {
            options.connectionType = args[++i];
        } else if ((arg == "-i" || arg == "--identifier") && hasValue) {
            options.identifier = args[++i];
        } else if (arg == "--format" && hasValue) {
            const std::string& name = args[++i];
            const auto named = ValueNamed(kReadFormats, name);
            if (!named) {
                return "read --format is csv, json or influx, not '" + name + "'";
            }
            options.format = *named;
        } else if (arg == "--gap" && hasValue) {
            const auto gap = ParseWholeIn<int>(args[++i], 0, 124);
            if (!gap) {
                return "read --gap is a number of addresses from 0 to 124, not '" + args[i] + "'";
            }
            options.gapWords = *gap;
        } else if (arg == "--measurement" && hasValue && !args[i + 1].empty()) {
            options.measurement = args[++i];
        } else if (arg == "--") {
            options.names.insert(options.names.end(), args.begin() + static_cast<long>(i) + 1,
                                 args.end());
            break;
        } else if (!arg.empty() && arg[0] != '-') {
            options.names.push_back(arg);
        } else {
            return "read does not take '" + arg + "'";
        }
    }
    return options;
}

int Read(const std::vector<std::string>& args)
{
    const auto parsed = ParseRead(args);
    if (const auto* why = std::get_if<std::string>(&parsed)) {
        return CommandLineError(*why);
    }
    const auto& options = std::get<ReadOptions>(parsed);
    Library& library = ProcessLibrary();
    int handle = 0;
    const Status opened =
        OpenNamed(library, options.deviceType, options.connectionType, options.identifier, handle);
    if (opened != Status::Ok) {
        std::cerr << "corvane-map: error - CVM_OpenS(" << options.deviceType << ", "
                  << options.connectionType << ", " << options.identifier
                  << ", &handle) returned: " << StatusText(opened) << "\n";
        return 1;
    }
    std::vector<std::string_view> names(options.names.begin(), options.names.end());
    if (names.empty()) {
        for (const Register& reg : library.Map().Registers()) {
            if (CanRead(reg)) {
                names.push_back(reg.name);
            }
        }
    }
    std::vector<RegisterAccess::NameReading> read;
    const Status status = library.ReadNames(handle, names, options.gapWords, read);
    library.Close(handle);
    if (status != Status::Ok) {
        std::cerr << "corvane-map: error - reading returned: " << StatusText(status) << "\n";
        return 1;
    }
    std::vector<NameReading> readings;
    bool allRead = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& r = read[i];
        NameReading reading{std::string(names[i]), r.reg ? std::string(r.reg->Unit()) : "", {}, {}};
        if (r.status == Status::Ok) {
            reading.value = ExactValueOf(*r.reg, r.scaling, r.raw);
        } else {
            reading.why = StatusText(r.status);
            std::cerr << "corvane-map: " << Printable(names[i]) << ": " << reading.why << "\n";
            allRead = false;
        }
        readings.push_back(std::move(reading));
    }
    const auto leftOut =
        PrintReadings(std::cout, options.format, readings, options.measurement, options.identifier);
    for (const auto& left : leftOut) {
        std::cerr << "corvane-map: left out: " << left << "\n";
    }
    return std::cout.flush() && allRead && leftOut.empty() ? 0 : 1;
}

std::optional<AgentDevice> DeviceOf(std::string_view identifier)
{
    if (LooksLikeSerialPort(identifier)) {
        if (auto line = ParseSerialLine(identifier)) {
            return AgentDevice(*line);
        }
        return std::nullopt;
    }
    if (auto endpoint = ParseEndpoint(identifier)) {
        return AgentDevice(*endpoint);
    }
    return std::nullopt;
}

int Export(const std::vector<std::string>& args)
{
    std::string agent;
    std::string identifier;
    std::string path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--to" && hasValue) {
            agent = args[++i];
        } else if ((args[i] == "-i" || args[i] == "--identifier") && hasValue) {
            identifier = args[++i];
        } else if (path.empty() && !args[i].empty() && args[i][0] != '-') {
            path = args[i];
        } else {
            return CommandLineError("export does not take '" + args[i] + "'");
        }
    }
    if (agent != "collectd" && agent != "telegraf") {
        return CommandLineError("export needs --to collectd or --to telegraf");
    }
    const auto device = DeviceOf(identifier);
    if (!device || path.empty()) {
        return CommandLineError(
            "export needs a map FILE and the device's identifier, -i "
            "HOST[:PORT][/UNIT] or -i PORT[:BAUD[:FORMAT]][/UNIT]");
    }
    const auto map = Load(path);
    if (!map) {
        return 1;
    }
    const std::string name = std::filesystem::path(path).stem().string();
    const AgentConfig config = agent == "collectd" ? CollectdConfig(map->registers, *device, name)
                                                   : TelegrafConfig(map->registers, *device, name);
    std::cout << config.text;
    for (const auto& left : config.leftOut) {
        std::cerr << "corvane-map: left out: " << left << "\n";
    }
    return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return CommandLineError("no command");
    }
    const std::string& command = args[0];
    if (args.size() == 1 && (command == "--help" || command == "-h")) {
        return Usage(std::cout, 0);
    }
    if (command == "check" && args.size() == 2) {
        return Check(args[1]);
    }
    if (command == "names" &&
        (args.size() == 2 ||
         (args.size() == 3 && (args[2] == "--readable" || args[2] == "--writable")))) {
        return Names(args[1], args.size() == 3 ? args[2] : std::string());
    }
    if (command == "list") {
        return List(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (command == "read") {
        return Read(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (command == "export") {
        return Export(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    return CommandLineError("unknown command line");
}
