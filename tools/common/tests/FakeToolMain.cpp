// Either program's ToolMain as a real process over the fake device library, so
// tests can see what only a process shows: its exit status and its streams
// going to a full disk or a closed pipe. Usage: fake_tool read-name|write-name
// ARGS...; FAKE_CODES="CVM_eReadName=1005,..." sets the fake's codes.
#include "tools/ToolMain.h"

#include "ReadNameTool.h"
#include "WriteNameTool.h"

#include "fake/FakeCorvaneM.h"

#include <cstdlib>
#include <sstream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        return 2;
    }
    fake::State().readValue = 2.5;
    if (const char* codes = std::getenv("FAKE_CODES")) {
        std::istringstream list(codes);
        std::string entry;
        while (std::getline(list, entry, ',')) {
            const auto equals = entry.find('=');
            fake::State().codes[entry.substr(0, equals)] = std::stoi(entry.substr(equals + 1));
        }
    }
    const std::string tool = argv[1];
    return ToolMain(tool == "write-name" ? kWriteNameTool : kReadNameTool, argc - 1, argv + 1);
}
