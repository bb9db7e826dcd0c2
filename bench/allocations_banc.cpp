/*
 * Replaces the global operator new and delete with malloc and free that keep shared atomic
 * counters. Live bytes go by malloc_usable_size on both sides, so a block takes off exactly what
 * it added.
 */
#include "allocations_banc.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace tarvenn::banc {

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> octets_alloues{0};
std::atomic<std::int64_t> octets_vivants{0};
std::atomic<std::int64_t> pic_octets_vivants{0};

}  // namespace tarvenn::banc

namespace {

void liberer(void* p) noexcept {
    if (!p) return;
    // The size must be read before the free, after which `p` is no longer valid.
    tarvenn::banc::octets_vivants.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(p)),
                                            std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
    using namespace tarvenn::banc;
    allocations.fetch_add(1, std::memory_order_relaxed);
    octets_alloues.fetch_add(n, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const auto vivants = octets_vivants.fetch_add(static_cast<std::int64_t>(::malloc_usable_size(p)),
                                                  std::memory_order_relaxed) +
                         static_cast<std::int64_t>(::malloc_usable_size(p));
    // A failed exchange reloads `pic`, so the loop ends once `vivants` is stored or another
    // thread's peak is at least as high.
    for (auto pic = pic_octets_vivants.load(std::memory_order_relaxed);
         vivants > pic && !pic_octets_vivants.compare_exchange_weak(pic, vivants, std::memory_order_relaxed);)
        ;
    return p;
}
void operator delete(void* p) noexcept {
    liberer(p);
}
void operator delete(void* p, std::size_t) noexcept {
    liberer(p);
}
