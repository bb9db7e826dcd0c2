// Quantiles of the samples a benchmark takes by hand (latencies it reports beside google benchmark's own),
// the thread's CPU clock they can be taken with, and the machine's load to give with them.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace tarvenn::banc {

// The sample at rank q (0 ≤ q ≤ 1) of the sorted samples: q = 0.5 the median, 0.99 the p99. Not empty.
inline double rang(std::vector<double> echantillons, double q) {
    std::sort(echantillons.begin(), echantillons.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(echantillons.size()));
    return echantillons[std::min(echantillons.size() - 1, i)];
}

// The calling thread's CPU time in microseconds (what a loaded machine's preemptions leave out).
inline double cpu_du_fil_us() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them, with a line break: a
// figure taken on a shared machine is given with its load.
inline std::string charge_machine() {
    std::ifstream f("/proc/loadavg");
    std::string un, cinq, quinze;
    f >> un >> cinq >> quinze;
    return un + " " + cinq + " " + quinze + "\n";
}

}  // namespace tarvenn::banc
