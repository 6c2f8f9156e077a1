// Data-sheet register numbers both ways: the number printed for a place is
// the one read back as that place.
#include "registers/DataType.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corvane_sim;

TEST(RegisterNumbers, ReadBackAsTheirPlace)
{
    for (const RegisterKind kind :
         {RegisterKind::Coil, RegisterKind::Discrete, RegisterKind::Input, RegisterKind::Holding}) {
        for (const int address : {0, 1, 9997, 9998, 9999, 65535}) {
            const std::string number = RegisterNumberOf(kind, address);
            const auto place = PlaceOfRegisterNumber(number);
            ASSERT_TRUE(place.has_value()) << number;
            EXPECT_EQ(place->kind, kind) << number;
            EXPECT_EQ(place->address, address) << number;
        }
    }
    EXPECT_EQ(RegisterNumberOf(RegisterKind::Holding, 0), "40001");
    EXPECT_EQ(RegisterNumberOf(RegisterKind::Coil, 9999), "010000");
}

}  // namespace
