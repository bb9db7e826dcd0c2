// A small fixed pool of threads for the engine's independent, CPU-bound steps (the HPKE encryptions of
// a commit's path secrets): work is handed out by index, so whatever ran where, results stored by index
// come out in the same order as a loop would give.
#pragma once

#include <cstddef>
#include <functional>

namespace tarvenn::mls {

// Calls `tache(i)` once for each i in [0, n) on the pool and the calling thread, and returns when all
// calls are done. `tache` must not throw; calls may run concurrently. A call made from within a task
// runs too (the caller always takes part), so nesting cannot deadlock.
void pour_chaque_en_parallele(std::size_t n, const std::function<void(std::size_t)>& tache);

}  // namespace tarvenn::mls
