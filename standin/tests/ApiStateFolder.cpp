// Every run of the API tests keeps its devices' state in a fresh folder of
// its own, never in the user's, and removes it at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

class StateFolderForRun : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "cvm-api-state-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a state folder");
        }
        folder_ = pattern;
        // Before the first call into the library, which reads it.
        setenv("CVM_SIM_STATE_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string folder_;
};

[[maybe_unused]] ::testing::Environment* const g_stateFolder =
    ::testing::AddGlobalTestEnvironment(new StateFolderForRun);

}  // namespace
