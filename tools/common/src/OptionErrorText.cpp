// Boost's message templates filled in without its repeated substitution.
#include "OptionErrorText.h"

#include <boost/program_options/cmdline.hpp>

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace po = boost::program_options;

namespace {

// Reads the template and substitutions that Boost keeps protected.
class MessageTemplate : private po::error_with_option_name {
public:
    explicit MessageTemplate(const po::error_with_option_name& error)
        : po::error_with_option_name(error), alternatives_(Alternatives(error))
    {
    }

    std::string Filled() const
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

    // The template as Boost builds it, an ambiguous long option's alternatives
    // included.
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

}  // namespace

std::string OptionErrorText(const po::error_with_option_name& error)
{
    return MessageTemplate(error).Filled();
}

std::string OptionErrorMessage(const po::error_with_option_name& error, int argc,
                               const char* const argv[])
{
    return AnyPercent(argc, argv) ? OptionErrorText(error) : error.what();
}
