// The options both programs declare, and what one command line gave them.
#pragma once

#include "tools/ToolTable.h"

#include "device/DeviceOptions.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/positional_options.hpp>

#include <string>

// What one command line asked for.
struct GivenOptions {
    DeviceOptions deviceOptions;
    ToolArguments arguments;
    bool help = false;
    bool nameGiven = false;
    bool valueGiven = false;
    int quiet = 0;  // as the device library takes it
};

// A tool's options: the device and other groups that --help shows under the
// usage caption, and the tool's own group that it hides (NAME, and VALUE for
// a write), whose options are also taken by position. Parsing uses one flat
// list of them all; the groups are built only for --help.
class OptionDeclarations {
public:
    // `programName` is argv[0], or null; it goes into the usage caption.
    OptionDeclarations(const ToolTable& tool, const char* programName);

    // The shown groups under the usage caption, as --help prints them.
    boost::program_options::options_description Shown() const;

    // Reads a command line; throws the option library's errors.
    GivenOptions Parse(int argc, const char* const argv[]) const;

private:
    const ToolTable& tool_;
    const char* programName_;
    boost::program_options::options_description all_;
    boost::program_options::positional_options_description positional_;
};
