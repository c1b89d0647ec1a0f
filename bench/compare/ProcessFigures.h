// What each side of the comparison reports of itself: its processor seconds and its peak
// resident size, read the same way by our driver and by the gemmi peer, so that the figures the
// script pairs are measured alike.
#pragma once

#include <ctime>
#include <fstream>
#include <string>

namespace process_figures {

// Processor time (user and system) of this process: on a shared, loaded machine it varies far
// less than the time on the wall clock.
inline double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Peak resident size of this process in KiB, as the kernel counts it.
inline long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

} // namespace process_figures
