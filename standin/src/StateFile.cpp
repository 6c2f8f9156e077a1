/*
 * Turns one device's stored register values into text and back. The text is a version line, a
 * device line, one line per register and a closing checksum over all of them. Reading checks the
 * checksum first, then the two header lines, then each register, and gives nothing at all rather
 * than part of a damaged state.
 */
#include "StateFile.h"

#include "DataType.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

namespace corvane_sim {

namespace {

constexpr std::string_view kChecksumKey = "checksum ";
constexpr std::string_view kDeviceKey = "device ";

std::string formatDouble(double value) {
    // Shortest text that reads back to the same double, in any locale.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<double> parseDouble(std::string_view text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "1.5x" stops early and is refused. "inf" and "nan" do
    // parse, and are left for holdable to refuse.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string hex16(std::uint64_t value) {
    // Sixteen digits and the terminator; the zero padding keeps the checksum text at one width.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (true) {
        // Empty words are kept, so "A  1" gives "A", "" and "1", and an empty line gives one empty
        // word. Callers can therefore use words[0] unchecked.
        const auto space = line.find(' ', start);
        words.push_back(line.substr(start, space - start));
        if (space == std::string_view::npos) {
            return words;
        }
        start = space + 1;
    }
}

// A value the register could have been given by a write.
bool holdable(const Register& reg, double value) {
    if (!std::isfinite(value)) {
        return false;
    }
    const Coerced c = coerce(reg.type, reg.min, reg.max, value);
    return !c.clipped && c.value == value;
}

}  // namespace

std::uint64_t stateChecksum(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char ch : text) {
        // Without the cast, bytes above 127 would sign-extend where char is signed, and the sum
        // would differ between platforms.
        hash ^= static_cast<unsigned char>(ch);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string withChecksum(std::string body) {
    // The body must end in a newline, or parseState could not tell the checksum line from the line
    // before it.
    const std::string sum = hex16(stateChecksum(body));
    return body + std::string(kChecksumKey) + sum + '\n';
}

std::string formatState(int serialNumber, const RegisterMap& map, const RegisterValues& values) {
    std::string text = std::string(kStateMagic) + ' ' + std::to_string(kStateVersion) + '\n';
    text += std::string(kDeviceKey) + std::to_string(serialNumber) + '\n';
    for (const auto& reg : map.registers()) {
        const auto it = values.find(reg.name);
        if (!reg.stored() || it == values.end()) {
            continue;
        }
        text += reg.name;
        for (const double value : it->second) {
            text += ' ' + formatDouble(value);
        }
        text += '\n';
    }
    return withChecksum(std::move(text));
}

std::optional<RegisterValues> parseState(std::string_view text, int serialNumber,
                                         const RegisterMap& map) {
    if (text.empty() || text.back() != '\n') {
        return std::nullopt;
    }
    // The checksum line is the last one; everything before it is covered.
    const auto lastStart = text.rfind('\n', text.size() - 2);
    // The search starts before the final newline, so it finds the one that ends the body. For
    // "a\nb\n" that is index 1, which makes the body "a\n" and the last line "b".
    if (lastStart == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view body = text.substr(0, lastStart + 1);
    const std::string_view last = text.substr(lastStart + 1, text.size() - lastStart - 2);
    if (last != std::string(kChecksumKey) + hex16(stateChecksum(body))) {
        return std::nullopt;
    }

    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < body.size();) {
        const auto end = body.find('\n', start);
        lines.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    // The size test comes first because both header lines are indexed. Another version or serial
    // number refuses the text even when its checksum matches.
    if (lines.size() < 2 ||
        lines[0] != std::string(kStateMagic) + ' ' + std::to_string(kStateVersion) ||
        lines[1] != std::string(kDeviceKey) + std::to_string(serialNumber)) {
        return std::nullopt;
    }

    RegisterValues values;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const auto words = splitWords(lines[i]);
        const Register* reg = map.findByName(words[0]);
        if (words[0].empty()) {
            return std::nullopt;
        }
        // A register that the map lacks or does not store is skipped, so its line does not spoil
        // the rest.
        if (reg == nullptr || !reg->stored()) {
            continue;
        }
        // A repeated register or a wrong number of values refuses everything: a count of 2 needs 3
        // words, the name included.
        if (values.count(reg->name) != 0 ||
            words.size() != static_cast<std::size_t>(reg->count) + 1) {
            return std::nullopt;
        }
        std::vector<double> registerValues;
        for (std::size_t w = 1; w < words.size(); ++w) {
            const auto value = parseDouble(words[w]);
            if (!value || !holdable(*reg, *value)) {
                return std::nullopt;
            }
            registerValues.push_back(*value);
        }
        values.emplace(reg->name, std::move(registerValues));
    }
    return values;
}

}  // namespace corvane_sim
