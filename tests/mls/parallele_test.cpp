#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mls/parallele.h"

namespace tarvenn::mls {
namespace {

// Every index runs exactly once, also when several callers share the pool at once and when a task
// itself calls in (the caller takes part, so nothing waits on a busy pool forever).
TEST(Parallele, ChaqueIndiceUneFoisMemeImbrique) {
    constexpr std::size_t appelants = 3, n = 200, interne = 7;
    std::vector<std::vector<std::atomic<int>>> vus(appelants);
    for (auto& v : vus)
        v = std::vector<std::atomic<int>>(n * interne);
    std::vector<std::thread> fils;
    for (std::size_t a = 0; a < appelants; ++a)
        fils.emplace_back([&, a] {
            pour_chaque_en_parallele(n, [&](std::size_t i) {
                pour_chaque_en_parallele(interne, [&](std::size_t j) { ++vus[a][i * interne + j]; });
            });
        });
    for (auto& f : fils)
        f.join();
    for (const auto& v : vus)
        for (const auto& compte : v)
            EXPECT_EQ(compte.load(), 1);
    pour_chaque_en_parallele(0, [](std::size_t) { FAIL(); });
}

}  // namespace
}  // namespace tarvenn::mls
