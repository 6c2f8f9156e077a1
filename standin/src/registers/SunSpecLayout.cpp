#include "registers/SunSpecLayout.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

namespace corvane_sim {

namespace {

constexpr int kBases[] = {40000, 0, 50000};
constexpr int kAddresses = 65536;

// "SunS", a model's header and the end marker, each as one UINT32.
constexpr double kMarker = 0x53756E53;
constexpr double kEnd = 0xFFFF0000;

Register Constant(std::string_view name, int address, DataType type, double value)
{
    Register reg{name, address, type, Access::Read, value, value, value};
    return reg;
}

}  // namespace

int SunSpecLayout::End() const
{
    const int last = models.empty() ? base + 2 : models.back().address + 2 + models.back().length;
    return last + 2;
}

std::optional<SunSpecLayout> LayOutSunSpec(RegisterList registers, std::string* why)
{
    // By ID in the order first named; each ID's instances and their lengths.
    std::vector<int> order;
    std::map<int, std::vector<int>> lengths;
    for (const Register& reg : registers) {
        if (!reg.InSunSpecModel()) {
            continue;
        }
        auto [it, added] = lengths.try_emplace(reg.sunspecModel);
        if (added) {
            order.push_back(reg.sunspecModel);
        }
        auto& instances = it->second;
        if (static_cast<int>(instances.size()) < reg.sunspecInstance) {
            instances.resize(static_cast<std::size_t>(reg.sunspecInstance), 0);
        }
        int& length = instances[static_cast<std::size_t>(reg.sunspecInstance - 1)];
        length = std::max(length, reg.address + reg.Words() - 2);
    }
    if (order.empty()) {
        return std::nullopt;
    }
    SunSpecLayout layout;
    int span = 2 + 2;  // "SunS" and the end marker
    for (const int id : order) {
        for (const int length : lengths[id]) {
            span += 2 + length;
        }
    }
    const auto free = [&](int base) {
        if (base + span > kAddresses) {
            return false;
        }
        return std::none_of(registers.begin(), registers.end(), [&](const Register& reg) {
            return !reg.InSunSpecModel() && reg.kind == RegisterKind::Holding &&
                   reg.address < base + span && reg.address + reg.Words() > base;
        });
    };
    const auto base = std::find_if(std::begin(kBases), std::end(kBases), free);
    if (base == std::end(kBases)) {
        if (why != nullptr) {
            *why = "the map's SunSpec models (" + std::to_string(span) +
                   " registers) find no room at 40000, 0 or 50000 among its holding registers";
        }
        return std::nullopt;
    }
    layout.base = *base;
    int at = layout.base + 2;
    for (const int id : order) {
        int instance = 0;
        for (const int length : lengths[id]) {
            layout.models.push_back({id, ++instance, at, length});
            at += 2 + length;
        }
    }
    return layout;
}

ServedMap ServedLayout(const RegisterMap& map)
{
    ServedMap served;
    const auto layout = LayOutSunSpec(map.Registers(), &served.why);
    if (!layout) {
        return served;
    }
    std::vector<Register> registers(map.Registers().begin(), map.Registers().end());
    std::vector<bool> covered(kAddresses, false);
    for (Register& reg : registers) {
        if (reg.InSunSpecModel()) {
            const auto model = std::find_if(
                layout->models.begin(), layout->models.end(), [&](const LaidOutModel& m) {
                    return m.id == reg.sunspecModel && m.instance == reg.sunspecInstance;
                });
            reg.address += model->address;
            reg.sunspecModel = Register::kNoModel;
            reg.sunspecInstance = 1;
            for (int a = reg.address; a < reg.address + reg.Words(); ++a) {
                covered[static_cast<std::size_t>(a)] = true;
            }
        }
    }
    registers.push_back(Constant("(SunS)", layout->base, DataType::UInt32, kMarker));
    for (const LaidOutModel& m : layout->models) {
        const double header = static_cast<double>((static_cast<std::uint32_t>(m.id) << 16) |
                                                  static_cast<std::uint32_t>(m.length));
        registers.push_back(Constant("(model)", m.address, DataType::UInt32, header));
        for (int a = m.address + 2; a < m.address + 2 + m.length; ++a) {
            if (!covered[static_cast<std::size_t>(a)]) {
                registers.push_back(Constant("(unused)", a, DataType::UInt16, 0));
            }
        }
    }
    registers.push_back(Constant("(end)", layout->End() - 2, DataType::UInt32, kEnd));
    served.map.emplace(std::move(registers), map.StateTag());
    return served;
}

}  // namespace corvane_sim
