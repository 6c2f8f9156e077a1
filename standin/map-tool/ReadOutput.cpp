#include "ReadOutput.h"

#include "OutputText.h"

#include <cmath>
#include <cstdlib>
#include <ostream>

namespace corvane_sim {

namespace {

bool IsWhole(DataType type)
{
    return type != DataType::Float32 && type != DataType::Float64;
}

// Line protocol's escapes: a measurement's commas and spaces, a tag's or
// field key's equals signs as well.
std::string LineEscaped(std::string_view text, bool equalsToo)
{
    std::string out;
    for (const char c : text) {
        if (c == ',' || c == ' ' || (equalsToo && c == '=')) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

bool IsFinite(const ExactValue& value)
{
    return value.kind != NumberKind::Float ||
           std::isfinite(std::strtod(value.text.c_str(), nullptr));
}

void PrintCsv(std::ostream& out, const std::vector<NameReading>& readings)
{
    out << "name,value,unit\n";
    for (const NameReading& r : readings) {
        out << CsvCell(r.name) << ',' << r.value.text << ',' << CsvCell(r.unit) << '\n';
    }
}

void PrintJson(std::ostream& out, const std::vector<NameReading>& readings)
{
    out << "[";
    const char* separator = "\n";
    for (const NameReading& r : readings) {
        out << separator << "  {\"name\": " << JsonString(r.name) << ", \"value\": ";
        if (r.value.text.empty()) {
            out << "null";
        } else if (!IsFinite(r.value)) {
            out << JsonString(r.value.text);
        } else {
            out << r.value.text;
        }
        out << ", \"unit\": " << JsonString(r.unit);
        if (!r.why.empty()) {
            out << ", \"error\": " << JsonString(r.why);
        }
        out << "}";
        separator = ",\n";
    }
    out << (readings.empty() ? "]\n" : "\n]\n");
}

std::vector<std::string> PrintInflux(std::ostream& out, const std::vector<NameReading>& readings,
                                     std::string_view measurement, std::string_view identifier)
{
    std::vector<std::string> leftOut;
    std::string fields;
    for (const NameReading& r : readings) {
        if (r.value.text.empty()) {
            continue;
        }
        if (!IsFinite(r.value)) {
            leftOut.push_back(r.name + ": " + r.value.text + ", which line protocol cannot carry");
            continue;
        }
        fields += fields.empty() ? "" : ",";
        fields += LineEscaped(r.name, true) + "=" + r.value.text;
        fields += r.value.kind == NumberKind::Integer    ? "i"
                  : r.value.kind == NumberKind::Unsigned ? "u"
                                                         : "";
    }
    if (!fields.empty()) {
        out << LineEscaped(measurement, false);
        if (!identifier.empty()) {
            out << ",identifier=" << LineEscaped(identifier, true);
        }
        out << ' ' << fields << '\n';
    }
    return leftOut;
}

}  // namespace

ExactValue ExactValueOf(const Register& reg, const Scaling& scaling, const RawValue& raw)
{
    if (reg.Scaled()) {
        return {ShortestText(ValueOfRaw(reg, scaling, raw)), NumberKind::Float};
    }
    if (reg.type == DataType::Float32) {
        return {ShortestText(static_cast<float>(raw.Number())), NumberKind::Float};
    }
    char text[kLongestRawText + 8];
    const NumberKind kind = !IsWhole(reg.type)             ? NumberKind::Float
                            : reg.type == DataType::UInt64 ? NumberKind::Unsigned
                                                           : NumberKind::Integer;
    return {std::string(text, PrintRaw(text, raw)), kind};
}

std::vector<std::string> PrintReadings(std::ostream& out, ReadFormat format,
                                       const std::vector<NameReading>& readings,
                                       std::string_view measurement, std::string_view identifier)
{
    switch (format) {
    case ReadFormat::Csv: PrintCsv(out, readings); break;
    case ReadFormat::Json: PrintJson(out, readings); break;
    case ReadFormat::Influx: return PrintInflux(out, readings, measurement, identifier);
    }
    return {};
}

}  // namespace corvane_sim
