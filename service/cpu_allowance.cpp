/*
 * Parses the text of /proc/self/cgroup and of cgroup CPU limit files into whole CPUs, then picks
 * the smaller of that and the affinity count. The path finders locate the process's v2 or v1 cpu
 * cgroup; CfsQuotaLimit rewrites v1's two files into v2's "QUOTA PERIOD" form, so CpuMaxLimit does
 * all the arithmetic; ChooseCpuAllowance records which bound won.
 */
#include "service/cpu_allowance.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace {

bool ParseWhole(std::string_view text, std::uint64_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, overflow and trailing characters: "100000x" fails where from_chars alone
    // would stop at the x.
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::string_view TrimmedLine(std::string_view text)
{
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> CgroupV2Path(std::string_view procSelfCgroup)
{
    while (!procSelfCgroup.empty()) {
        const std::size_t end = procSelfCgroup.find('\n');
        const std::string_view line = procSelfCgroup.substr(0, end);
        // Hierarchy 0 with no controllers listed: the unified (v2) hierarchy.
        if (line.rfind("0::/", 0) == 0) return std::string(line.substr(3));
        if (end == std::string_view::npos) break;
        procSelfCgroup.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::string> CgroupV1CpuPath(std::string_view procSelfCgroup)
{
    while (!procSelfCgroup.empty()) {
        const std::size_t end = procSelfCgroup.find('\n');
        const std::string_view line = procSelfCgroup.substr(0, end);
        // "ID:CONTROLLERS:PATH", the controllers separated by commas.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        // Only lines whose path starts with '/' count, and controllers are compared item by item,
        // so "cpuacct" alone never matches "cpu".
        if (second != std::string_view::npos && line.size() > second + 1 && line[second + 1] == '/') {
            std::string_view controllers = line.substr(first + 1, second - first - 1);
            while (!controllers.empty()) {
                const std::size_t comma = controllers.find(',');
                if (controllers.substr(0, comma) == "cpu") return std::string(line.substr(second + 1));
                if (comma == std::string_view::npos) break;
                controllers.remove_prefix(comma + 1);
            }
        }
        if (end == std::string_view::npos) break;
        procSelfCgroup.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<int> CfsQuotaLimit(std::string_view quota, std::string_view period)
{
    const std::string_view quotaLine = TrimmedLine(quota);
    if (quotaLine == "-1") return std::nullopt;
    return CpuMaxLimit(std::string(quotaLine) + " " + std::string(TrimmedLine(period)));
}

std::optional<int> CpuMaxLimit(std::string_view cpuMax)
{
    const std::string_view line = TrimmedLine(cpuMax);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view quotaText = line.substr(0, space);
    if (quotaText == "max") return std::nullopt;
    std::uint64_t quota = 0;
    std::uint64_t period = 0;
    // A zero quota or period counts as unreadable, which also keeps the division below from
    // dividing by zero.
    if (!ParseWhole(quotaText, quota) || !ParseWhole(line.substr(space + 1), period) || quota == 0 || period == 0) {
        return std::nullopt;
    }
    // A quota of 1.5 CPUs still lets two threads run at times.
    const std::uint64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
    // Capped at 2^20 so a huge quota cannot overflow int.
    return static_cast<int>(std::min<std::uint64_t>(cpus, 1u << 20));
}

CpuAllowance ChooseCpuAllowance(int affinityCpus, std::optional<int> cgroupLimit)
{
    const int cpus = std::max(1, affinityCpus);
    // The cgroup limit wins only when strictly below the affinity count and is raised to at least
    // 1; on a tie the reason stays Affinity.
    if (cgroupLimit && *cgroupLimit < cpus) return {std::max(1, *cgroupLimit), CpuAllowance::Reason::CgroupLimit};
    return {cpus, CpuAllowance::Reason::Affinity};
}

std::string_view ReasonText(CpuAllowance::Reason reason)
{
    return reason == CpuAllowance::Reason::CgroupLimit ? "cgroup CPU limit" : "CPUs this process may use";
}
