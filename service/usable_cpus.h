// The CPUs this process may keep busy, read from the system: its affinity mask
// and its cgroup's cpu.max (and those of the cgroups above it).
#pragma once

#include "service/cpu_allowance.h"

// Anything that cannot be read counts as no limit.
CpuAllowance UsableCpus();
