#pragma once

#include "CorvaneM.h"
#include "corvane_sim/ErrorCodes.h"

#include <gtest/gtest.h>

#include <string>

// Leaves no handle open for the next test. Register values stay, as they
// would on a real device, so tests write what they later read.
class ApiTest : public ::testing::Test {
protected:
    void TearDown() override { CVM_CloseAll(); }

    static int Open(const char* dt, const char* ct = "CVM_ctANY", const char* id = "CVM_idANY")
    {
        int handle = -1;
        const int rc = CVM_OpenS(dt, ct, id, &handle);
        EXPECT_EQ(rc, corvane_sim::CVM_NOERROR) << dt << ' ' << ct << ' ' << id;
        return handle;
    }

    static int SerialOf(int handle)
    {
        int dt = 0, ct = 0, serial = 0, ip = 0, port = 0, maxBytes = 0;
        EXPECT_EQ(CVM_GetHandleInfo(handle, &dt, &ct, &serial, &ip, &port, &maxBytes),
                  corvane_sim::CVM_NOERROR);
        return serial;
    }
};
