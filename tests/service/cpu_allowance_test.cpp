/*
 * Tests the text-parsing helpers behind the CPU allowance. They find a cgroup path in lines of the
 * form id:controllers:path, for the unified hierarchy and for the v1 cpu controller. They also
 * turn a v1 quota and period pair or a cpu.max line into whole CPUs rounded up. ChooseCpuAllowance
 * then picks between that limit and the affinity count and reports which one decided. Every helper
 * takes strings, so the cases feed text directly.
 */
#include <gtest/gtest.h>

#include "service/cpu_allowance.h"

namespace {

TEST(CpuAllowance, FindsTheUnifiedHierarchysPath)
{
    struct Case {
        const char* text;
        std::optional<std::string> path;
    };
    // Only an entry with id 0 and an empty controller field is the unified hierarchy, wherever it
    // sits among v1 lines and with or without a final newline. A bare "0::" with no path yields
    // nothing.
    const Case cases[] = {
        {"0::/system.slice/biaobai-service.service\n", "/system.slice/biaobai-service.service"},
        {"0::/\n", "/"},
        // Hybrid: v1 controllers first, the unified hierarchy last, no final newline.
        {"12:cpu,cpuacct:/user.slice\n1:name=systemd:/user.slice\n0::/user.slice/session-2.scope",
         "/user.slice/session-2.scope"},
        {"4:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n", std::nullopt},  // v1 only
        {"", std::nullopt},
        {"0::\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(CgroupV2Path(c.text), c.path) << c.text;
}

TEST(CpuAllowance, FindsTheV1CpuControllersPath)
{
    struct Case {
        const char* text;
        std::optional<std::string> path;
    };
    // "cpu" must appear as a whole name in the comma-separated controller list; cpuacct or cpuset
    // alone do not match. A line without a path field yields nothing.
    const Case cases[] = {
        {"4:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n", "/docker/abc"},
        {"2:cpuacct:/a\n1:cpu:/\n0::/\n", "/"},
        {"3:cpuset:/x\n2:cpuacct:/y\n0::/z\n", std::nullopt},  // cpuset and cpuacct are not cpu
        {"0::/user.slice\n", std::nullopt},
        {"1:cpu\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(CgroupV1CpuPath(c.text), c.path) << c.text;
}

TEST(CpuAllowance, ReadsTheV1QuotaAsWholeCpusRoundedUp)
{
    // -1 as the quota means no cap. An empty quota or a zero period is unreadable and also gives
    // no cap. 150000 over 100000 is 1.5, rounded up to 2.
    EXPECT_EQ(CfsQuotaLimit("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(CfsQuotaLimit("100000\n", "100000\n"), 1);
    EXPECT_EQ(CfsQuotaLimit("150000\n", "100000\n"), 2);
    EXPECT_EQ(CfsQuotaLimit("", "100000\n"), std::nullopt);
    EXPECT_EQ(CfsQuotaLimit("100000\n", "0\n"), std::nullopt);
}

TEST(CpuAllowance, ReadsCpuMaxAsWholeCpusRoundedUp)
{
    struct Case {
        const char* text;
        std::optional<int> cpus;
    };
    // Worked cases: 150000/100000 = 1.5 becomes 2, and 1/1000000 still becomes 1. "max", zero or
    // negative numbers, a missing or third field, letters and an overflowing number all give no
    // cap.
    const Case cases[] = {
        {"max 100000\n", std::nullopt},
        {"100000 100000\n", 1},
        {"200000 100000\n", 2},
        {"150000 100000\n", 2},
        {"50000 100000\n", 1},  // half a CPU still needs a thread
        {"1 1000000\n", 1},
        {"300000 100000", 3},
        {"", std::nullopt},
        {"100000\n", std::nullopt},
        {"0 100000\n", std::nullopt},
        {"100000 0\n", std::nullopt},
        {"-100000 100000\n", std::nullopt},
        {"abc 100000\n", std::nullopt},
        {"100000 100000 7\n", std::nullopt},
        {"99999999999999999999999 1\n", std::nullopt},  // does not fit: unreadable, no cap
    };
    for (const Case& c : cases) EXPECT_EQ(CpuMaxLimit(c.text), c.cpus) << c.text;
}

TEST(CpuAllowance, TakesTheSmallerOfAffinityAndCgroupLimitAndSaysWhich)
{
    using Reason = CpuAllowance::Reason;
    struct Case {
        int affinity;
        std::optional<int> limit;
        int cpus;
        Reason reason;
    };
    // The result is the smaller of the two counts. Affinity is reported when it is smaller or
    // equal, or when no limit exists. An affinity of 0 is raised to one CPU.
    const Case cases[] = {
        {8, std::nullopt, 8, Reason::Affinity},
        {1, std::nullopt, 1, Reason::Affinity},  // taskset -c 0
        {8, 2, 2, Reason::CgroupLimit},
        {2, 2, 2, Reason::Affinity},  // equal: the affinity already says it
        {1, 4, 1, Reason::Affinity},
        {0, std::nullopt, 1, Reason::Affinity},  // an unreadable mask still leaves one thread
    };
    for (const Case& c : cases) {
        const CpuAllowance allowance = ChooseCpuAllowance(c.affinity, c.limit);
        EXPECT_EQ(allowance.cpus, c.cpus) << c.affinity;
        EXPECT_EQ(allowance.reason, c.reason) << c.affinity;
    }
}

}  // namespace
