#include "registers/RegisterMap.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace corvane_sim {

RegisterMap::RegisterMap(RegisterList table) : registers_(table)
{
    Index();
}

RegisterMap::RegisterMap(std::vector<Register> registers, std::string stateTag,
                         std::shared_ptr<const void> text)
    : owned_(std::move(registers)),
      text_(std::move(text)),
      registers_(owned_.data(), owned_.size()),
      stateTag_(std::move(stateTag))
{
    Index();
}

void RegisterMap::Index()
{
    firstValue_.reserve(registers_.size());
    byAddress_.reserve(registers_.size());
    for (const auto& reg : registers_) {
        firstValue_.push_back(valueCount_);
        valueCount_ += static_cast<std::size_t>(reg.count);
        byAddress_.push_back(&reg);
    }
    // Most maps list their registers in address order already.
    const auto byStart = [](const Register* a, const Register* b) {
        return a->address < b->address;
    };
    if (!std::is_sorted(byAddress_.begin(), byAddress_.end(), byStart)) {
        std::sort(byAddress_.begin(), byAddress_.end(), byStart);
    }
}

const Register* RegisterMap::FindByName(std::string_view name) const
{
    auto it = std::find_if(registers_.begin(), registers_.end(),
                           [&](const Register& r) { return r.name == name; });
    return it == registers_.end() ? nullptr : &*it;
}

const Register* RegisterMap::FindCovering(int address) const
{
    // The last register to start at or below the address.
    const auto after =
        std::upper_bound(byAddress_.begin(), byAddress_.end(), address,
                         [](int wanted, const Register* reg) { return wanted < reg->address; });
    if (after == byAddress_.begin()) {
        return nullptr;
    }
    const Register* reg = *std::prev(after);
    return address < reg->address + reg->Words() ? reg : nullptr;
}

const Register* RegisterMap::FindByAddress(int address) const
{
    const Register* reg = FindCovering(address);
    return reg != nullptr && reg->address == address ? reg : nullptr;
}

namespace {

constexpr double kU16Max = TypeRange(DataType::UInt16).max;
constexpr double kU32Max = TypeRange(DataType::UInt32).max;
constexpr double kI32Min = TypeRange(DataType::Int32).min;
constexpr double kI32Max = TypeRange(DataType::Int32).max;
constexpr double kF32Max = TypeRange(DataType::Float32).max;
using DT = DataType;
using A = Access;

// A constant table, so a run spends nothing building it.
constexpr Register kStandardRows[] = {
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
    static const RegisterMap map = RegisterMap(kStandardRows);
    return map;
}

}  // namespace corvane_sim
