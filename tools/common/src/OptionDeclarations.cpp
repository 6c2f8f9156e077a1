// The option groups as the option library declares, reads and shows them.
#include "OptionDeclarations.h"

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>

namespace po = boost::program_options;

namespace {

std::string UsageCaption(const ToolTable& tool, const char* programName)
{
    return std::string(tool.usageBeforeProgram) + (programName != nullptr ? programName : "") +
           tool.usageAfterProgram;
}

void AddDeviceOptions(po::options_description& to)
{
    to.add_options()("device-type,d", po::value<std::string>()->default_value("CVM_dtANY"),
                     "Passed in as CVM_OpenS's DeviceType parameter.")(
        "connection-type,c", po::value<std::string>()->default_value("CVM_ctANY"),
        "Passed in as CVM_OpenS's ConnectionType parameter.")(
        "identifier,i", po::value<std::string>()->default_value("CVM_idANY"),
        "Passed in as CVM_OpenS's Identifier parameter.");
}

void AddToolOptions(po::options_description& to, const ToolTable& tool)
{
    to.add_options()("name", po::value<std::string>(), "Register name.");
    if (tool.takesValue) {
        to.add_options()("value", po::value<double>(), "Value to write.");
    }
}

void AddOtherOptions(po::options_description& to)
{
    to.add_options()(
        "quiet,q",
        "Print only errors and values read from the device (in a comma-separated list).")(
        "help,h", "Display this help and exit.")("version,v", "Display versioning info and exit.");
}

}  // namespace

OptionDeclarations::OptionDeclarations(const ToolTable& tool, const char* programName)
    : tool_(tool), programName_(programName)
{
    // In the order the groups had when parsed as groups: an abbreviation
    // matches, and an error names, the options in the same order.
    AddDeviceOptions(all_);
    AddToolOptions(all_, tool);
    AddOtherOptions(all_);
    positional_.add("name", 1);
    if (tool.takesValue) {
        positional_.add("value", 1);
    }
}

po::options_description OptionDeclarations::Shown() const
{
    po::options_description shown(UsageCaption(tool_, programName_));
    po::options_description device("Device opening options");
    AddDeviceOptions(device);
    po::options_description other("Other options");
    AddOtherOptions(other);
    shown.add(device).add(other);
    return shown;
}

GivenOptions OptionDeclarations::Parse(int argc, const char* const argv[]) const
{
    po::variables_map given;
    po::store(po::command_line_parser(argc, argv).options(all_).positional(positional_).run(),
              given);
    po::notify(given);

    GivenOptions options;
    options.deviceOptions.deviceType = given["device-type"].as<std::string>();
    options.deviceOptions.connectionType = given["connection-type"].as<std::string>();
    options.deviceOptions.identifier = given["identifier"].as<std::string>();
    options.help = given.count("help") != 0;
    options.nameGiven = given.count("name") != 0;
    if (options.nameGiven) {
        options.arguments.name = given["name"].as<std::string>();
    }
    options.valueGiven = given.count("value") != 0;
    if (options.valueGiven) {
        options.arguments.value = given["value"].as<double>();
    }
    options.quiet = given.count("quiet") != 0 ? 1 : 0;
    return options;
}
