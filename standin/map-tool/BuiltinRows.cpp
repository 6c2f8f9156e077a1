// Prints the rows of a map file, as the library's reader reads them, as the
// table the library compiles in for its built-in map:
//   cvm_builtin_rows standin/maps/corvane-builtin.csv > standin/src/registers/BuiltinMapRows.inc
// A map the reader refuses is "FILE:LINE: reason" on standard error, status 1.
#include "mapfile/RegisterMapFile.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <string>

namespace {

using namespace corvane_sim;

// As a C++ literal of the same double: the shortest text that reads back,
// with a point where it would read as an integer (-0 would lose its sign).
std::string Literal(double value)
{
    if (std::isinf(value)) {
        return value < 0 ? "-kInfinity" : "kInfinity";
    }
    char text[32];
    const auto printed = std::to_chars(text, text + sizeof text, value);
    std::string literal(text, printed.ptr);
    if (literal.find_first_of(".e") == std::string::npos) {
        literal += ".0";
    }
    return literal;
}

std::string Quoted(std::string_view name)
{
    return "\"" + std::string(name) + "\"";
}

void PrintRow(std::ostream& out, const Register& reg, int line)
{
    out << "    {" << line << ", BuiltinRow(" << Quoted(reg.name) << ", KindNamed("
        << Quoted(NameOf(kRegisterKindNames, reg.kind)) << "), " << reg.address << ", TypeNamed("
        << Quoted(DataTypeName(reg.type)) << "), AccessNamed("
        << Quoted(NameOf(kAccessNames, reg.access)) << "), " << Literal(reg.min) << ", "
        << Literal(reg.max) << ", " << Literal(reg.defaultValue) << ", " << reg.count
        << ", ByteOrderNamed(" << Quoted(NameOf(kByteOrderNames, reg.byteOrder)) << "), "
        << Literal(reg.scale) << ", " << Literal(reg.offset) << ", " << Quoted(reg.ScaleRegister())
        << ", " << static_cast<int>(reg.bit) << ", ";
    if (reg.writeFunction) {
        out << "WriteFunctionNamed(" << Quoted(NameOf(kWriteFunctionNames, *reg.writeFunction))
            << ")";
    } else {
        out << "std::nullopt";
    }
    out << ", " << Quoted(reg.Unit()) << ")},\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " MAP.csv\n";
        return 1;
    }
    const auto loaded = LoadRegisterMapFile(argv[1]);
    if (const auto* error = std::get_if<MapFileError>(&loaded)) {
        std::cerr << Describe(argv[1], *error) << "\n";
        return 1;
    }
    const auto& map = std::get<MapFile>(loaded);
    std::cout << "// Made from corvane-builtin.csv by cvm_builtin_rows, which reads it with the\n"
                 "// library's map reader; a test holds this table to that file. Remade by\n"
                 "// `cmake --build BUILD --target builtin-map-rows`.\n"
                 "// {line, register: name, kind, address, type, access, min, max, default,\n"
                 "//  count, order, scale, offset, scale register, bit, write_function, unit}\n"
                 "constexpr CsvRow kCsvRows[] = {\n";
    for (std::size_t i = 0; i < map.registers.size(); ++i) {
        PrintRow(std::cout, map.registers[i], map.lines[i]);
    }
    std::cout << "};\n";
    return std::cout ? 0 : 1;
}
