// Either program's ToolMain as a real process over the fake device library, so
// tests can see what only a process shows: its exit status and its streams
// going to a full disk or a closed pipe. Usage: fake_tool read-name|write-name
// ARGS...; FAKE_CODES="CVM_eReadName=1005,..." sets the fake's codes, written
// as CVM_SIM_FAULTS is for the stand-in. A malformed one exits 2.
#include "tools/ToolMain.h"

#include "ReadNameTool.h"
#include "WriteNameTool.h"

#include "fake/FakeCorvaneM.h"
#include "faultplan/FaultPlan.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        return 2;
    }
    fake::State().readValue = 2.5;
    if (const char* codes = std::getenv("FAKE_CODES")) {
        const auto plan = corvane_sim::ParseFaultPlan(codes);
        if (!plan) {
            std::cerr << "fake_tool: malformed FAKE_CODES: " << codes << "\n";
            return 2;
        }
        fake::State().codes.insert(plan->begin(), plan->end());
    }
    const std::string tool = argv[1];
    return ToolMain(tool == "write-name" ? kWriteNameTool : kReadNameTool, argc - 1, argv + 1);
}
