// The allocations a benchmark program makes, counted by its replacement of the global operator new
// (allocations_banc.cpp, linked into the benchmarks that read these counters).
#pragma once

#include <atomic>
#include <cstdint>

namespace tarvenn::banc {

// Calls to operator new since the program started, and the bytes they asked for.
extern std::atomic<std::uint64_t> allocations;
extern std::atomic<std::uint64_t> octets_alloues;

}  // namespace tarvenn::banc
