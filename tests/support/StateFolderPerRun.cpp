// Linked into test programs that call the stand-in library in their own
// process: the run keeps its simulated devices' state in a fresh folder,
// never in the user's, and removes it at the end.
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class StateFolderForRun : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder_ = std::make_unique<support::TempFolder>("cvm-test-state");
        // Before the first call into the library, which reads it.
        setenv("CVM_SIM_STATE_DIR", folder_->Path().c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<support::TempFolder> folder_;
};

[[maybe_unused]] ::testing::Environment* const g_stateFolder =
    ::testing::AddGlobalTestEnvironment(new StateFolderForRun);

}  // namespace
