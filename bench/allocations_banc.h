// The allocations a benchmark program makes, counted by its replacement of the global operator new
// (allocations_banc.cpp, linked into the benchmarks that read these counters).
#pragma once

#include <atomic>
#include <cstdint>

namespace tarvenn::banc {

// Calls to operator new since the program started, and the bytes they asked for.
extern std::atomic<std::uint64_t> allocations;
extern std::atomic<std::uint64_t> octets_alloues;

// The bytes the live allocations hold (as the allocator counts them), and the most they reached since
// `repartir_pic` was last called.
extern std::atomic<std::int64_t> octets_vivants;
extern std::atomic<std::int64_t> pic_octets_vivants;

inline void repartir_pic() {
    pic_octets_vivants.store(octets_vivants.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace tarvenn::banc
