#ifndef CORVANE_SIM_LIBRARY_CONFIG_H
#define CORVANE_SIM_LIBRARY_CONFIG_H

#include <string_view>

namespace corvane_sim {

// Settings callers may change with CVM_WriteLibraryConfigS. The stand-in
// checks and keeps them but writes no log of its own.
class LibraryConfig {
public:
    // CVM_LOG_MODE: 0 off, 1 on, 2 continuous. CVM_LOG_LEVEL: 0 to 10.
    int set(std::string_view key, double value);

    int logMode() const { return logMode_; }
    int logLevel() const { return logLevel_; }

private:
    int logMode_ = 0;
    int logLevel_ = 0;
};

}  // namespace corvane_sim

#endif
