#include "FourTables.h"

#include "registers/Register.h"

#include <optional>
#include <string>
#include <vector>

using namespace corvane_sim;

namespace server_tests {

namespace {

struct Row {
    RowCells cells;

    Row(const char* name, RegisterKind kind, int address, Access access, double defaultValue)
    {
        cells.name = name;
        cells.kind = kind;
        cells.address = address;
        cells.access = access;
        cells.defaultValue = defaultValue;
    }
    Row& Type(DataType type)
    {
        cells.type = type;
        return *this;
    }
    Row& Order(ByteOrder order)
    {
        cells.byteOrder = order;
        return *this;
    }
    Row& Bit(int bit)
    {
        cells.bit = bit;
        return *this;
    }
    Row& Scaled(double scale, double min, double max)
    {
        cells.scale = scale;
        cells.min = min;
        cells.max = max;
        return *this;
    }
    operator Register() const { return RegisterOfRow(cells); }
};

constexpr auto kHolding = RegisterKind::Holding;
constexpr auto kInput = RegisterKind::Input;
constexpr auto kCoil = RegisterKind::Coil;
constexpr auto kDiscrete = RegisterKind::Discrete;
constexpr auto kRead = Access::Read;
constexpr auto kWrite = Access::Write;
constexpr auto kReadWrite = Access::ReadWrite;

// The names the registers view.
const std::vector<std::string>& Names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i <= 18; ++i) {
            n.push_back("COIL" + std::to_string(i));
        }
        for (int i = 0; i <= 9; ++i) {
            n.push_back("INPUT" + std::to_string(i));
        }
        return n;
    }();
    return names;
}

}  // namespace

RegisterMap FourTablesMap()
{
    std::vector<Register> registers{
        Row("WORD", kHolding, 0, kReadWrite, 0x1234),
        Row("PAIR", kHolding, 1, kReadWrite, 0x00010002)
            .Type(DataType::UInt32)
            .Order(ByteOrder::CDAB),
        Row("FIXED", kHolding, 3, kRead, 7),
        Row("RUN", kHolding, 10, kReadWrite, 1).Bit(0),
        Row("REVERSE", kHolding, 10, kReadWrite, 0).Bit(3),
        Row("RESET", kHolding, 10, kWrite, 0).Bit(7),
        Row("FAULT", kHolding, 10, kRead, 1).Bit(15),
        Row("SPEED", kHolding, 20, kReadWrite, 0).Scaled(0.01, 0, 50),
        Row("GAIN", kHolding, 21, kReadWrite, 0).Scaled(0.1, 0, 0.3),
        Row("ENABLE", kHolding, 22, kReadWrite, 0).Type(DataType::Bool),
        Row("TEMP", kInput, 0, kRead, -125).Type(DataType::Int16),
        Row("FLOW", kInput, 1, kRead, 1.0).Type(DataType::Float32),
        Row("READY", kInput, 5, kRead, 1).Bit(1),
        Row("ALARM", kInput, 5, kRead, 0).Bit(2),
        Row("LINK", kInput, 5, kRead, 1).Bit(4),
        Row("LEVEL", kInput, 30, kRead, 9),
    };
    const auto& names = Names();
    const int coils[] = {1, 0, 1, 1, 0};
    for (int i = 0; i < 5; ++i) {
        registers.push_back(Row(names[i].c_str(), kCoil, i, kReadWrite, coils[i]));
    }
    registers.push_back(Row(names[5].c_str(), kCoil, 5, kRead, 1));
    for (int i = 7; i <= 17; ++i) {
        registers.push_back(Row(names[i].c_str(), kCoil, i, kReadWrite, (i - 7) % 2 == 0));
    }
    registers.push_back(Row(names[18].c_str(), kCoil, 18, kWrite, 0));
    const int inputs[] = {1, 1, 0, 1, 0, 0, 1, 0, 1, 1};
    for (int i = 0; i <= 9; ++i) {
        registers.push_back(Row(names[19 + i].c_str(), kDiscrete, i, kRead, inputs[i]));
    }
    // A tag of its own, as a map file's: plain registers, a state file apart.
    return RegisterMap(std::move(registers), "0000000000000004");
}

// Raw as every default here is: the scaled registers' defaults are 0.
ValueArray Defaults(const RegisterMap& map)
{
    ValueArray values(map.ValueCount());
    for (const Register& reg : map.Registers()) {
        values[map.FirstValue(reg)] = reg.defaultValue;
    }
    return values;
}

}  // namespace server_tests
