// The run sequence both programs share, top to bottom: argument limit, parse,
// help, checks, open, guarded close, the tool's command.
#include "tools/RunTool.h"

#include "CloseOnExit.h"
#include "OptionDeclarations.h"
#include "OptionErrorText.h"
#include "tools/HelpFooter.h"

#include "device/CommandList.h"

#include <boost/program_options/errors.hpp>

#include <exception>
#include <iostream>

namespace {

// No accepted command line comes near this (each option once, two
// positionals: 14 arguments at most), but the option parser's time grows with
// the square of the argument count: a million arguments would hang it.
constexpr int kMaxArguments = 256;

int RunToolOrThrow(const ToolTable& tool, int argc, const char* const argv[])
{
    if (argc - 1 > kMaxArguments) {
        std::cerr << "error: too many arguments: " << argc - 1 << " (at most " << kMaxArguments
                  << ").\n";
        return 1;
    }

    const OptionDeclarations declarations(tool, argc > 0 ? argv[0] : nullptr);
    const GivenOptions given = declarations.Parse(argc, argv);
    if (given.help) {
        std::cout << declarations.Shown() << "\n" << HelpFooter();
        return 0;
    }
    if (!given.nameGiven) {
        std::cerr << "error: NAME not specified.\n";
        return 1;
    }
    if (tool.takesValue && !given.valueGiven) {
        std::cerr << "error: VALUE not specified.\n";
        return 1;
    }

    Device opened(given.deviceOptions, given.quiet);
    const int openCode = opened.Open();
    if (openCode != 0) {
        return openCode;
    }
    const CloseOnExit closeOnExit(opened);
    // Declared after the guard so it is gone before the device closes.
    CommandList commands;
    commands.Add(tool.buildCommand(opened, given.arguments, given.quiet));
    return commands.Run();
}

}  // namespace

int RunTool(const ToolTable& tool, int argc, const char* const argv[])
{
    try {
        return RunToolOrThrow(tool, argc, argv);
    } catch (const boost::program_options::error_with_option_name& error) {
        std::cerr << "error: " << OptionErrorMessage(error, argc, argv) << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "error: " << error.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "Exception of unknown type!\n";
        return 1;
    }
}
