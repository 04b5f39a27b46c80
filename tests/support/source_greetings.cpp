// Linked into a test program whose tests need the loaded greetings: before
// any test runs, the designs in the source tree are read and their greetings
// handed over, as the service does at start.
#include <gtest/gtest.h>

#include "service/designs/design_folder.h"

namespace {

class SourceGreetings : public ::testing::Environment {
public:
    void SetUp() override
    {
        const DesignsReading designs = ReadDesigns(BIAOBAI_DESIGNS_DIR);
        ASSERT_EQ(designs.fault, "");
        LoadGreetings(GreetingsOf(designs.designs));
    }
};

[[maybe_unused]] ::testing::Environment* const kSourceGreetings =
    ::testing::AddGlobalTestEnvironment(new SourceGreetings);

}  // namespace
