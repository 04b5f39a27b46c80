#include "service/usable_cpus.h"

#include <sched.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace {

constexpr const char* kCgroupRoot = "/sys/fs/cgroup";

std::optional<std::string> ReadText(const std::string& path)
{
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return text;
}

int AffinityCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

// The tightest limit `read` finds from the cgroup at `path` (under `root`) up
// to the root: a limit set on a parent (a systemd slice, a pod) holds for
// every cgroup under it.
template <typename Read>
std::optional<int> TightestUp(const std::string& root, std::string path, Read read)
{
    std::optional<int> tightest;
    for (;;) {
        const std::optional<int> limit = read(root + (path == "/" ? "" : path));
        if (limit && (!tightest || *limit < *tightest)) tightest = limit;
        if (path.empty() || path == "/") break;
        path.erase(path.rfind('/'));
        if (path.empty()) path = "/";
    }
    return tightest;
}

// The cgroup limit of the unified hierarchy (cpu.max) or, on a machine that
// keeps the cpu controller in v1 (cpu.cfs_quota_us), of that one.
std::optional<int> CgroupLimit()
{
    const std::optional<std::string> procSelfCgroup = ReadText("/proc/self/cgroup");
    if (!procSelfCgroup) return std::nullopt;
    std::optional<int> tightest;
    const auto take = [&tightest](std::optional<int> limit) {
        if (limit && (!tightest || *limit < *tightest)) tightest = limit;
    };
    if (const std::optional<std::string> path = CgroupV2Path(*procSelfCgroup)) {
        take(TightestUp(kCgroupRoot, *path, [](const std::string& folder) -> std::optional<int> {
            const std::optional<std::string> cpuMax = ReadText(folder + "/cpu.max");
            return cpuMax ? CpuMaxLimit(*cpuMax) : std::nullopt;
        }));
    }
    if (const std::optional<std::string> path = CgroupV1CpuPath(*procSelfCgroup)) {
        take(TightestUp(std::string(kCgroupRoot) + "/cpu", *path, [](const std::string& folder) -> std::optional<int> {
            const std::optional<std::string> quota = ReadText(folder + "/cpu.cfs_quota_us");
            const std::optional<std::string> period = ReadText(folder + "/cpu.cfs_period_us");
            return quota && period ? CfsQuotaLimit(*quota, *period) : std::nullopt;
        }));
    }
    return tightest;
}

}  // namespace

CpuAllowance UsableCpus()
{
    return ChooseCpuAllowance(AffinityCpus(), CgroupLimit());
}
