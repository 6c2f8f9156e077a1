#include "registers/RegisterMap.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane_sim {

RegisterMap::RegisterMap(const RegisterRow* rows, std::size_t count)
{
    registers_.reserve(count);
    for (const RegisterRow* row = rows; row != rows + count; ++row) {
        registers_.push_back(Register{std::string(row->name), row->address, row->type, row->access,
                                      row->min, row->max, row->defaultValue, std::string(row->unit),
                                      row->count, std::string(row->loopbackOf), row->resetsDevice});
    }
    LayOutValues();
}

void RegisterMap::LayOutValues()
{
    firstValue_.reserve(registers_.size());
    for (const auto& reg : registers_) {
        firstValue_.push_back(valueCount_);
        valueCount_ += static_cast<std::size_t>(reg.count);
    }
}

RegisterMap::RegisterMap(std::vector<Register> registers, std::string stateTag)
    : registers_(std::move(registers)), stateTag_(std::move(stateTag))
{
    for (const auto& reg : registers_) {
        if (reg.count < 1) {
            throw std::invalid_argument("no values: " + reg.name);
        }
    }
    LayOutValues();
    std::vector<const Register*> byAddress;
    byAddress.reserve(registers_.size());
    for (const auto& reg : registers_) {
        byAddress.push_back(&reg);
    }
    std::sort(byAddress.begin(), byAddress.end(),
              [](const Register* a, const Register* b) { return a->address < b->address; });
    for (std::size_t i = 1; i < byAddress.size(); ++i) {
        if (byAddress[i - 1]->address + byAddress[i - 1]->Words() > byAddress[i]->address) {
            throw std::invalid_argument("registers overlap: " + byAddress[i - 1]->name + ", " +
                                        byAddress[i]->name);
        }
    }
    // Sorted, so a duplicate sits next to its twin: built at every start-up.
    std::vector<std::string_view> names;
    names.reserve(registers_.size());
    for (const auto& reg : registers_) {
        names.push_back(reg.name);
    }
    std::sort(names.begin(), names.end());
    if (const auto twin = std::adjacent_find(names.begin(), names.end()); twin != names.end()) {
        throw std::invalid_argument("duplicate register name: " + std::string(*twin));
    }
    for (const auto& reg : registers_) {
        if (reg.loopbackOf.empty()) {
            continue;
        }
        const Register* source = FindByName(reg.loopbackOf);
        if (source == nullptr || !source->Stored() || source->count != reg.count ||
            reg.access != Access::Read) {
            throw std::invalid_argument("bad loopback: " + reg.name);
        }
    }
}

const Register* RegisterMap::FindByName(std::string_view name) const
{
    auto it = std::find_if(registers_.begin(), registers_.end(),
                           [&](const Register& r) { return r.name == name; });
    return it == registers_.end() ? nullptr : &*it;
}

const Register* RegisterMap::FindByAddress(int address) const
{
    auto it = std::find_if(registers_.begin(), registers_.end(),
                           [&](const Register& r) { return r.address == address; });
    return it == registers_.end() ? nullptr : &*it;
}

namespace {

constexpr double kU16Max = std::numeric_limits<std::uint16_t>::max();
constexpr double kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr double kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr double kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr double kF32Max = std::numeric_limits<float>::max();
using DT = DataType;
using A = Access;

// A constant table, so a run spends nothing building it.
constexpr RegisterRow kStandardRows[] = {
    // name, address, type, access, min, max, default, unit, count
    {"AIN0", 0, DT::Float32, A::Read, -10.0, 10.0, 0.0, "V", 1, "DAC0"},
    {"AIN1", 2, DT::Float32, A::Read, -10.0, 10.0, 0.0, "V", 1, "DAC1"},
    {"SETPOINT", 1000, DT::Float32, A::ReadWrite, -10000.0, 10000.0, 0.0, "V", 1},
    {"DAC0", 1100, DT::Float32, A::ReadWrite, 0.0, 5.0, 0.0, "V", 1},
    {"DAC1", 1102, DT::Float32, A::ReadWrite, 0.0, 5.0, 0.0, "V", 1},
    {"SCRATCH0", 46000, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH1", 46002, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH2", 46004, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH3", 46006, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH4", 46008, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH5", 46010, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH6", 46012, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH7", 46014, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH8", 46016, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH9", 46018, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH10", 46020, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH11", 46022, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH12", 46024, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH13", 46026, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH14", 46028, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"SCRATCH15", 46030, DT::Float32, A::ReadWrite, -kF32Max, kF32Max, 0.0, "", 1},
    {"TEST_UINT16", 55110, DT::UInt16, A::ReadWrite, 0.0, kU16Max, 4660.0, "", 1},
    {"TEST_INT32", 55120, DT::Int32, A::ReadWrite, kI32Min, kI32Max, 0.0, "", 1},
    {"PRODUCT_ID", 60000, DT::Float32, A::Read, 0.0, kF32Max, 0.0, "", 1},
    {"FIRMWARE_VERSION", 60002, DT::Float32, A::Read, 0.0, kF32Max, 0.0, "", 1},
    {"ETHERNET_MAC", 60020, DT::Byte, A::Read, 0.0, 255.0, 0.0, "", 8},
    {"ETHERNET_IP", 60024, DT::UInt32, A::Read, 0.0, kU32Max, 0.0, "", 1},
    {"SERIAL_NUMBER", 60028, DT::UInt32, A::Read, 0.0, kU32Max, 0.0, "", 1},
    {"SIM_RESET", 61990, DT::UInt32, A::Write, 0.0, 1.0, 0.0, "", 1, "", true},
    {"SYSTEM_REBOOT", 61998, DT::UInt32, A::Write, 0.0, kU32Max, 0.0, "", 1},
};

}  // namespace

const RegisterMap& StandardRegisterMap()
{
    static const RegisterMap map = RegisterMap::UncheckedFromTable(kStandardRows);
    return map;
}

}  // namespace corvane_sim
