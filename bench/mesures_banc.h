// Quantiles of the samples a benchmark takes by hand (latencies it reports beside google benchmark's own),
// and the thread's CPU clock they can be taken with.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstddef>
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

}  // namespace tarvenn::banc
