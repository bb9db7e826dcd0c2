/*
 * Passes an Argon2id computation on to the library's own function, looked up by name on the first
 * call.
 */
#include "commun/bibliotheque_argon2.h"

#include "commun/bibliotheque_chargee.h"

#include <expected>
#include <string>

namespace tarvenn::commun {

int argon2id_brut(std::uint32_t t, std::uint32_t m, std::uint32_t p, const void* code, std::size_t taille_code,
                  const void* sel, std::size_t taille_sel, void* sortie, std::size_t taille_sortie) {
    struct Fonctions {
        decltype(&argon2id_hash_raw) id_hash_raw;
    };
    // The static also keeps a failed load: later calls get the same error code without another
    // attempt.
    static const auto f = charger_bibliotheque<Fonctions>(
        TARVENN_BIBLIOTHEQUE_ARGON2, [](Fonctions& f, Liaison& l) { l(f.id_hash_raw, "argon2id_hash_raw"); });
    if (!f) return ARGON2_MISSING_ARGS;
    return f->id_hash_raw(t, m, p, code, taille_code, sel, taille_sel, sortie, taille_sortie);
}

}  // namespace tarvenn::commun
