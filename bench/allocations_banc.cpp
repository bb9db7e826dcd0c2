#include "allocations_banc.h"

#include <cstdlib>
#include <new>

namespace tarvenn::banc {

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> octets_alloues{0};

}  // namespace tarvenn::banc

void* operator new(std::size_t n) {
    tarvenn::banc::allocations.fetch_add(1, std::memory_order_relaxed);
    tarvenn::banc::octets_alloues.fetch_add(n, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
