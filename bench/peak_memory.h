// The process's resident memory for benchmarks that report what a step holds at its peak: the
// kernel's high-water mark is reset before the step, so each size's figure is its own, not the
// largest earlier one's.

#pragma once

#include <cstddef>
#include <fstream>
#include <malloc.h>
#include <string>

namespace kiv_bench {

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
inline double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
        return std::stod(line.substr(field.size() + 1)) / 1024;  // kB
    }
    return 0;
}

// Starts a new high-water mark at the present resident size; answers that size in MiB. Free heap
// pages go back to the system first, so what the step allocates shows instead of reusing them.
inline double reset_peak_mib() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_mib("VmRSS");
}

// The high-water mark since the last reset, in MiB.
inline double peak_mib() { return status_mib("VmHWM"); }

}  // namespace kiv_bench
