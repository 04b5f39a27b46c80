// The pace a body must keep, over windows of time given by hand.
#include "net/transfer_pace.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// One call on the pace: `at` is the time since the start, `received` the total bytes of the body
// so far (not per window), and `keepsPace` the answer expected then.
struct PaceStep {
    std::chrono::milliseconds at;
    std::uint64_t received;
    bool keepsPace;
};

struct PaceCase {
    const char* name;
    std::vector<PaceStep> steps;
};

TEST(TransferPace, AveragesOverEachWindow)
{
    // Windows of 10 s at 100 bytes a second: 1000 bytes per window.
    const PaceCase cases[] = {
        {"silence is judged only once the window is over", {{9'999ms, 0, true}, {10s, 0, false}}},
        {"exactly the rate keeps pace", {{10s, 1000, true}, {20s, 2000, true}, {30s, 2999, false}}},
        {"a burst late in the window counts", {{9s, 0, true}, {10s, 1000, true}}},
        {"a steady trickle below the rate fails", {{5s, 10, true}, {10s, 20, false}}},
        {"bytes of one window do not carry over", {{10s, 5000, true}, {20s, 5500, false}}},
        {"a new response starts a new window", {{8s, 900, true}, {9s, 0, true}, {18s, 999, true}, {19s, 1000, true}}},
    };
    // Each case gets a fresh pace from the same zero start, so windows never carry from one case
    // to the next. For example, "exactly the rate" passes with 1000 and 2000, then fails at 30 s
    // because the third window got only 999 bytes.
    for (const PaceCase& c : cases) {
        const auto start = TransferPace::Clock::time_point{};
        TransferPace pace(start, 10s, 100);
        for (const PaceStep& step : c.steps) {
            // The total falling from 900 to 0 at 9 s starts a window there. So 999 at 18 s is not
            // yet judged, and 1000 at 19 s closes that window at exactly the rate.
            EXPECT_EQ(pace.KeepsPace(start + step.at, step.received), step.keepsPace)
                << c.name << ", at " << step.at.count() << " ms";
        }
    }
}

}  // namespace
