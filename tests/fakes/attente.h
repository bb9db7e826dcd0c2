// The one wait of the tests for work done by another thread or process: the condition is checked again and
// again until it holds or a generous bound passes, so a slow machine only makes the test slower, never wrong.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace tarvenn::essai {

inline constexpr std::chrono::milliseconds limite_attente{15'000};

// Checks `condition` until it holds or `limite` passes; the pause between checks grows from 1 ms to 50 ms,
// so quick work is seen at once and a costly check (a child program) is not run in a tight loop.
// Returns whether it held; `condition` is checked one last time at the bound.
template <class F>
bool attendre_que(F&& condition, std::chrono::milliseconds limite = limite_attente) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    std::chrono::milliseconds pause{1};
    while (std::chrono::steady_clock::now() < fin) {
        if (condition()) return true;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return static_cast<bool>(condition());
}

}  // namespace tarvenn::essai
