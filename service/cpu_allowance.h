// How many CPUs the service may keep busy: the CPUs it may run on, capped by the
// CPU time its cgroup allows. Pure text in, numbers out; usable_cpus.h reads the
// files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct CpuAllowance {
    enum class Reason { Affinity, CgroupLimit };
    int cpus = 1;
    Reason reason = Reason::Affinity;
};

// The cgroup v2 path in /proc/self/cgroup's text (its "0::/PATH" line), or none
// on a machine with only cgroup v1.
std::optional<std::string> CgroupV2Path(std::string_view procSelfCgroup);

// The path of the v1 hierarchy that holds the cpu controller ("4:cpu,cpuacct:/PATH"),
// or none where there is no such line.
std::optional<std::string> CgroupV1CpuPath(std::string_view procSelfCgroup);

// A v1 cgroup's cpu.cfs_quota_us and cpu.cfs_period_us as whole CPUs, rounded
// up; none for no limit (a quota of -1) or for text that cannot be read.
std::optional<int> CfsQuotaLimit(std::string_view quota, std::string_view period);

// A cgroup's cpu.max ("QUOTA PERIOD", or "max PERIOD" for no limit) as whole
// CPUs, rounded up; none for no limit or for text that cannot be read.
std::optional<int> CpuMaxLimit(std::string_view cpuMax);

// The smaller of the CPUs the process may run on (at least 1) and the cgroup's
// limit, saying which it took.
CpuAllowance ChooseCpuAllowance(int affinityCpus, std::optional<int> cgroupLimit);

// How the start-up line says why: "CPUs this process may use" or "cgroup CPU limit".
std::string_view ReasonText(CpuAllowance::Reason reason);
