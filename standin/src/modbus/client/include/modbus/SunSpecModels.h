#pragma once

#include "modbus/ModbusTransport.h"
#include "registers/Register.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane_sim {

// A SunSpec device lists its models itself: "SunS" (0x5375 0x6E53) at
// 40000, 0 or 50000, then each model's ID, its length L and its L
// registers, up to the ID 0xFFFF. A map's SunSpec rows name a model and an
// offset in it, and are read where the device has that model.
inline constexpr int kSunSpecBases[] = {40000, 0, 50000};
inline constexpr std::uint16_t kSunSpecMarker[] = {0x5375, 0x6E53};
inline constexpr std::uint16_t kSunSpecEnd = 0xFFFF;

struct SunSpecModel {
    int id = 0;
    int address = 0;  // of its ID, the first of its two header words
    int length = 0;   // the registers after the header
};

struct SunSpecChain {
    int base = 0;  // where "SunS" is
    std::vector<SunSpecModel> models;
    // The first address past the last model.
    int End() const
    {
        return models.empty() ? base + 2 : models.back().address + 2 + models.back().length;
    }
};

// The chain as the device lists it, a request per header: the first base
// that holds "SunS" (one that refuses the read, with an exception, holds
// none), then the models to the end marker, an address the device refuses,
// or one past the address space. Throws Failure(Status::NotSunSpec) where
// no base holds it, and the line's own failures as they come.
SunSpecChain WalkSunSpecChain(ModbusTransport& transport, int timeoutMs);

// A device's chain kept between runs, in a file of the state folder named
// after the device (`key`: how it is reached, "tcp HOST:PORT/UNIT" or
// "rtu PORT/UNIT"). The file is only ever a hint: one that cannot be read
// or written is no chain, and nothing fails for it.
class SunSpecChainFile {
public:
    SunSpecChainFile(std::filesystem::path folder, std::string key);
    std::optional<SunSpecChain> Load() const;
    void Save(const SunSpecChain& chain) const;
    const std::string& FileName() const { return fileName_; }

private:
    std::filesystem::path folder_;
    std::string key_;
    std::string fileName_;
};

// Where a device has the models a map's rows are in. The chain is found at
// the first access: from the file, if one is kept, or by walking the
// device. A chain from the file is trusted model by model only once the
// device shows that model's header where the file says (a read a caller
// makes with the row's own, where it can): a device that answers otherwise
// (a firmware update that added a model) is walked again. A model the
// device lacks is only ever said to be missing from a chain walked in
// this process.
class SunSpecModels {
public:
    explicit SunSpecModels(std::optional<SunSpecChainFile> file = std::nullopt);

    // A row's place on the device: its address, and, while its model's
    // header is not yet confirmed there, that header (its address and the
    // ID and length expected in it).
    struct Place {
        int address = 0;
        std::optional<int> header;
        std::uint16_t id = 0;
        std::uint16_t length = 0;
    };
    // Throws Failure(Status::NotSunSpec), Failure(Status::SunSpecModelMissing)
    // (the model, that instance of it, or the row's offset and words past
    // its end), or the line's failure.
    Place Locate(const Register& row, ModbusTransport& transport, int timeoutMs);
    // What the device holds at a header Locate() gave: true and trusted from
    // then on if it is what was expected; false, and the chain forgotten, if
    // not (the next Locate() walks again).
    bool Confirm(const Place& place, std::uint16_t id, std::uint16_t length);

    // Whether [from, to) lies in the chain as known, SunS to the last model:
    // registers a SunSpec device lets any read reach.
    bool InChain(int from, int to) const;

private:
    void Walk(ModbusTransport& transport, int timeoutMs);
    const SunSpecModel* Find(int id, int instance) const;

    std::optional<SunSpecChainFile> file_;
    std::optional<SunSpecChain> chain_;
    bool fileRead_ = false;
    bool walked_ = false;      // in this process: its answers are the device's
    std::set<int> confirmed_;  // model addresses
};

}  // namespace corvane_sim
