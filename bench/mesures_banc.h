// Quantiles of the samples a benchmark takes by hand (latencies it reports beside google benchmark's own).
#pragma once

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

}  // namespace tarvenn::banc
