// A device operation that a tool runs on an opened device.
#pragma once

class Command {
public:
    explicit Command(int quiet) : quiet_(quiet) {}
    virtual ~Command() = default;

    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // 0 on success, else the device library's code.
    virtual int Execute() = 0;

protected:
    int quiet_;
};
