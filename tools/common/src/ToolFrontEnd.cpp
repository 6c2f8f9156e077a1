#include "tools/ToolFrontEnd.h"

#include "SupportInfo.h"
#include "device/CommandList.h"
#include "device/Codes.h"

#include <boost/program_options.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

namespace po = boost::program_options;

namespace {

std::string UsageCaption(const ToolTable& tool, const char* programName)
{
    return std::string(tool.usageBeforeProgram) + (programName != nullptr ? programName : "") +
           tool.usageAfterProgram;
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

// The option library's message, with its placeholders filled in. Its own
// what() replaces each placeholder until none is left, so an argument that
// holds one ("%canonical_option%", "%value%") is substituted forever and the
// run hangs. Here each placeholder of the template is replaced once, and text
// that came from an argument is never scanned again.
class OptionErrorText : private po::error_with_option_name {
public:
    explicit OptionErrorText(const po::error_with_option_name& error)
        : po::error_with_option_name(error), alternatives_(Alternatives(error))
    {
    }

    std::string Text() const
    {
        std::map<std::string, std::string> substitutions(m_substitutions);
        substitutions["canonical_option"] = get_canonical_option_name();
        substitutions["prefix"] = get_canonical_option_prefix();

        std::string text = Template();
        for (const auto& [name, fallback] : m_substitution_defaults) {
            const auto given = substitutions.find(name);
            if (given == substitutions.end() || given->second.empty()) {
                text = ReplacedOnce(text, {{fallback.first, fallback.second}});
            }
        }
        std::map<std::string, std::string> values;
        for (const auto& [name, value] : substitutions) {
            values['%' + name + '%'] = value;
        }
        return ReplacedOnce(text, values);
    }

private:
    static std::vector<std::string> Alternatives(const po::error_with_option_name& error)
    {
        const auto* ambiguous = dynamic_cast<const po::ambiguous_option*>(&error);
        return ambiguous != nullptr ? ambiguous->alternatives() : std::vector<std::string>{};
    }

    // The template as the library builds it, an ambiguous long option's
    // alternatives included.
    std::string Template() const
    {
        std::string text = m_error_template;
        const bool longStyle = m_option_style != po::command_line_style::allow_dash_for_short &&
                               m_option_style != po::command_line_style::allow_slash_for_short;
        if (alternatives_.empty() || !longStyle) {
            return text;
        }
        const std::set<std::string> unique(alternatives_.begin(), alternatives_.end());
        const std::vector<std::string> names(unique.begin(), unique.end());
        text += " and matches ";
        if (names.size() > 1) {
            for (std::size_t i = 0; i + 1 < names.size(); ++i) {
                text += "'%prefix%" + names[i] + "', ";
            }
            text += "and ";
        }
        if (alternatives_.size() > 1 && names.size() == 1) {
            text += "different versions of ";
        }
        return text + "'%prefix%" + names.back() + "'";
    }

    // Every placeholder found in `text`, left to right, replaced by its value;
    // inserted values are not looked at again.
    static std::string ReplacedOnce(const std::string& text,
                                    const std::map<std::string, std::string>& values)
    {
        std::string result;
        std::size_t at = 0;
        while (at < text.size()) {
            bool replaced = false;
            for (const auto& [from, to] : values) {
                if (!from.empty() && text.compare(at, from.size(), from) == 0) {
                    result += to;
                    at += from.size();
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                result += text[at++];
            }
        }
        return result;
    }

    std::vector<std::string> alternatives_;
};

bool AnyPercent(int argc, const char* const argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strchr(argv[i], '%') != nullptr) {
            return true;
        }
    }
    return false;
}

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

    const std::string usage = UsageCaption(tool, argc > 0 ? argv[0] : nullptr);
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

// Stands in front of std::cout's buffer for one run and keeps the reason of
// the first failed write: stdio drops the unwritten data, so a flush at the
// end no longer fails the same way, and errno is soon overwritten.
class WatchedOutput : public std::streambuf {
public:
    explicit WatchedOutput(std::ostream& stream) : stream_(stream), target_(stream.rdbuf())
    {
        stream_.rdbuf(this);
    }
    ~WatchedOutput() override { stream_.rdbuf(target_); }
    WatchedOutput(const WatchedOutput&) = delete;
    WatchedOutput& operator=(const WatchedOutput&) = delete;

    int FirstError() const { return error_; }

protected:
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::not_eof(ch);
        }
        errno = 0;
        const int_type put = target_->sputc(traits_type::to_char_type(ch));
        if (traits_type::eq_int_type(put, traits_type::eof())) {
            Note();
        }
        return put;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        errno = 0;
        const std::streamsize put = target_->sputn(text, count);
        if (put < count) {
            Note();
        }
        return put;
    }
    int sync() override
    {
        errno = 0;
        const int synced = target_->pubsync();
        if (synced != 0) {
            Note();
        }
        return synced;
    }

private:
    void Note()
    {
        if (error_ == 0) {
            error_ = errno != 0 ? errno : EIO;
        }
    }

    std::ostream& stream_;
    std::streambuf* target_;
    int error_ = 0;
};

// Flushes standard output, C++ and C alike. A value that never reached its
// reader is a failed run, so a failed write is reported in one line; returns
// whether everything was written.
bool OutputWritten(const WatchedOutput& watched)
{
    std::cout.flush();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    if (std::cout.good() && flushed && std::ferror(stdout) == 0) {
        return true;
    }
    const int reason = watched.FirstError() != 0 ? watched.FirstError() : flushError;
    std::cerr << "error: cannot write to standard output";
    if (reason != 0) {
        std::cerr << ": " << std::strerror(reason);
    }
    std::cerr << std::endl;
    return false;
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
    } catch (const po::error_with_option_name& error) {
        // Without a '%' in the arguments the library's own text is safe to take.
        std::cerr << "error: "
                  << (AnyPercent(argc, argv) ? OptionErrorText(error).Text() : error.what())
                  << "\n";
        return 1;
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
#ifdef SIGPIPE
    // A reader that went away must not kill us silently halfway through a
    // line: the write then fails with EPIPE and is reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    int status = 0;
    {
        WatchedOutput watched(std::cout);
        status = ExitStatusFromCode(RunTool(tool, argc, argv));
        if (!OutputWritten(watched) && status == 0) {
            status = 1;
        }
    }
    return status;
}
