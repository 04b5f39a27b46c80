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

// The tightest cpu.max from the process's cgroup up to the root: a limit set on
// a parent (a systemd slice, a pod) holds for every cgroup under it.
std::optional<int> CgroupLimit()
{
    const std::optional<std::string> procSelfCgroup = ReadText("/proc/self/cgroup");
    if (!procSelfCgroup) return std::nullopt;
    std::optional<std::string> path = CgroupV2Path(*procSelfCgroup);
    if (!path) return std::nullopt;
    std::optional<int> tightest;
    for (;;) {
        if (const std::optional<std::string> cpuMax = ReadText(kCgroupRoot + *path + "/cpu.max")) {
            const std::optional<int> limit = CpuMaxLimit(*cpuMax);
            if (limit && (!tightest || *limit < *tightest)) tightest = limit;
        }
        if (path->empty() || *path == "/") break;
        path->erase(path->rfind('/'));
    }
    return tightest;
}

}  // namespace

CpuAllowance UsableCpus()
{
    return ChooseCpuAllowance(AffinityCpus(), CgroupLimit());
}
