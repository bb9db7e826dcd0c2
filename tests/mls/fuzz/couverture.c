/* Edge coverage for libFuzzer from GCC's -fsanitize-coverage=trace-pc, which libFuzzer 14 no
 * longer reads itself: each instrumented block calls __sanitizer_cov_trace_pc(); the pair
 * (previous block, current block) bumps an 8-bit counter of a map registered with libFuzzer.
 * fuzz/lancer weakens libFuzzer's own refusing hook so that this one is used. */
#include <stdint.h>

#define TAILLE_CARTE (1 << 16)

static uint8_t carte[TAILLE_CARTE];
static __thread uintptr_t precedent;

void __sanitizer_cov_8bit_counters_init(uint8_t* debut, uint8_t* fin);

__attribute__((constructor)) static void enregistrer(void) {
    __sanitizer_cov_8bit_counters_init(carte, carte + TAILLE_CARTE);
}

void __sanitizer_cov_trace_pc(void) {
    const uintptr_t pc = (uintptr_t)__builtin_return_address(0);
    const uintptr_t courant = (pc ^ (pc >> 16)) & (TAILLE_CARTE - 1);
    carte[courant ^ precedent]++;
    precedent = courant >> 1;
}
