// 64-bit integers a client writes read back bit for bit, from the server
// that took them and from one that reads the state file afresh: a double
// holds every whole number only up to 2^53.
#include "RegisterServer.h"
#include "RequestHandler.h"
#include "support/FrameBytes.h"
#include "support/TempFolder.h"

#include "registers/Register.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using namespace corvane_sim;

namespace {

using support::Bytes;
using support::Join;
using support::Word;

constexpr int kSerial = 470020002;

RegisterMap WholeNumbersMap()
{
    RowCells u64;
    u64.name = "U64";
    u64.address = 0;
    u64.type = DataType::UInt64;
    u64.access = Access::ReadWrite;
    RowCells i64 = u64;
    i64.name = "I64";
    i64.address = 4;
    i64.type = DataType::Int64;
    return RegisterMap({RegisterOfRow(u64), RegisterOfRow(i64)}, "whole-numbers");
}

Bytes Words(const std::vector<int>& words)
{
    Bytes data;
    for (const int w : words) {
        data = Join({data, Word(w)});
    }
    return data;
}

Bytes WriteWords(int address, const std::vector<int>& words)
{
    const Bytes data = Words(words);
    return Join({{0x10},
                 Word(address),
                 Word(static_cast<int>(words.size())),
                 {static_cast<std::uint8_t>(data.size())},
                 data});
}

Bytes ReadWords(int address, int count)
{
    return Join({{0x03}, Word(address), Word(count)});
}

struct WholeCase {
    const char* label;
    int address;
    std::vector<int> words;
};

std::ostream& operator<<(std::ostream& os, const WholeCase& c)
{
    return os << c.label;
}

class ServedWholeNumbers : public testing::TestWithParam<WholeCase> {
protected:
    Bytes Answer(RegisterServer& server, const Bytes& pdu)
    {
        Bytes reply;
        AppendReplyPdu(server, pdu, reply);
        return reply;
    }

    const RegisterMap map_ = WholeNumbersMap();
    support::TempFolder state_{"cvm-server-whole"};
};

TEST_P(ServedWholeNumbers, ReadBackAsWritten)
{
    const WholeCase& c = GetParam();
    const Bytes readBack = Join({{0x03, 0x08}, Words(c.words)});
    {
        ServedStores stores = MakeServedStores(kSerial, map_, std::filesystem::path(state_.Path()));
        RegisterServer server(map_, *stores.reads, *stores.writes);
        ASSERT_EQ(Answer(server, WriteWords(c.address, c.words)),
                  Join({{0x10}, Word(c.address), Word(4)}));
        EXPECT_EQ(Answer(server, ReadWords(c.address, 4)), readBack);
    }
    // Another server, as after a restart: the value came through the file.
    ServedStores stores = MakeServedStores(kSerial, map_, std::filesystem::path(state_.Path()));
    RegisterServer server(map_, *stores.reads, *stores.writes);
    EXPECT_EQ(Answer(server, ReadWords(c.address, 4)), readBack);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ServedWholeNumbers,
    testing::Values(WholeCase{"uint64_2_to_53_plus_1", 0, {0x0020, 0x0000, 0x0000, 0x0001}},
                    WholeCase{"uint64_largest", 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
                    WholeCase{"uint64_2_to_63_plus_1", 0, {0x8000, 0x0000, 0x0000, 0x0001}},
                    WholeCase{"int64_largest", 4, {0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF}},
                    WholeCase{"int64_least_plus_1", 4, {0x8000, 0x0000, 0x0000, 0x0001}},
                    WholeCase{"int64_least", 4, {0x8000, 0x0000, 0x0000, 0x0000}},
                    WholeCase{"int64_minus_2_to_53_minus_1", 4, {0xFFDF, 0xFFFF, 0xFFFF, 0xFFFF}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
