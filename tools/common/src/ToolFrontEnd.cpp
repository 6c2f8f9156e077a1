#include "tools/ToolFrontEnd.h"

#include "SupportInfo.h"
#include "device/CommandList.h"
#include "device/Codes.h"

#include <boost/program_options.hpp>

#include <exception>
#include <iostream>

namespace po = boost::program_options;

namespace {

std::string UsageCaption(const char* usageTemplate, const char* programName)
{
    std::string caption = usageTemplate;
    const auto slot = caption.find("%s");
    if (slot != std::string::npos) {
        caption.replace(slot, 2, programName != nullptr ? programName : "");
    }
    return caption;
}

// Closes the device when the run sequence is left by any path after a
// successful open, an exception included; the close's code never counts.
class CloseOnExit {
public:
    explicit CloseOnExit(Device& device) : device_(device) {}
    ~CloseOnExit() { device_.Close(); }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    Device& device_;
};

int RunToolOrThrow(const ToolTable& tool, int argc, const char* const argv[])
{
    DeviceOptions deviceOptions;
    ToolArguments arguments;

    po::options_description other("Other options");
    other.add_options()
        ("quiet,q", "Print only errors and values read from the device (in a comma-separated list).")
        ("help,h", "Display this help and exit.")
        ("version,v", "Display versioning info and exit.");

    po::options_description device("Device opening options");
    device.add_options()
        ("device-type,d",
         po::value<std::string>(&deviceOptions.deviceType)->default_value("CVM_dtANY"),
         "Passed in as CVM_OpenS's DeviceType parameter.")
        ("connection-type,c",
         po::value<std::string>(&deviceOptions.connectionType)->default_value("CVM_ctANY"),
         "Passed in as CVM_OpenS's ConnectionType parameter.")
        ("identifier,i",
         po::value<std::string>(&deviceOptions.identifier)->default_value("CVM_idANY"),
         "Passed in as CVM_OpenS's Identifier parameter.");

    po::options_description toolOptions(tool.toolCaption);
    toolOptions.add_options()("name", po::value<std::string>(&arguments.name), "Register name.");
    if (tool.takesValue) {
        toolOptions.add_options()("value", po::value<double>(&arguments.value), "Value to write.");
    }

    const std::string usage = UsageCaption(tool.usageTemplate, argc > 0 ? argv[0] : nullptr);
    po::options_description visible(usage);
    visible.add(device).add(other);
    po::options_description full(usage);
    full.add(device).add(toolOptions).add(other);

    po::positional_options_description positional;
    positional.add("name", 1);
    if (tool.takesValue) {
        positional.add("value", 1);
    }

    po::variables_map given;
    po::store(po::command_line_parser(argc, argv).options(full).positional(positional).run(),
              given);
    po::notify(given);

    if (given.count("help") != 0) {
        std::cout << visible << "\n" << HelpFooter();
        return 0;
    }
    if (given.count("name") == 0) {
        std::cerr << "error: NAME not specified.\n";
        return 1;
    }
    if (tool.takesValue && given.count("value") == 0) {
        std::cerr << "error: VALUE not specified.\n";
        return 1;
    }
    const int quiet = given.count("quiet") != 0 ? 1 : 0;

    Device opened(deviceOptions, quiet);
    const int openCode = opened.Open();
    if (openCode != 0) {
        return openCode;
    }
    const CloseOnExit closeOnExit(opened);
    // Declared after the guard so it is gone before the device closes.
    CommandList commands;
    commands.Add(tool.buildCommand(opened, arguments, quiet));
    return commands.Run();
}

}  // namespace

std::string HelpFooter()
{
    return std::string("Report bugs to ") + CVM_SUPPORT_EMAIL + "\n" +
           "Corvane's CVM driver/library: <" + CVM_SUPPORT_URL + ">\n";
}

int RunTool(const ToolTable& tool, int argc, const char* const argv[])
{
    try {
        return RunToolOrThrow(tool, argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "error: " << error.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "Exception of unknown type!\n";
        return 1;
    }
}

int ToolMain(const ToolTable& tool, int argc, const char* const argv[])
{
    return ExitStatusFromCode(RunTool(tool, argc, argv));
}
