// libargon2 taken at its first use (setting or checking the application lock code, a recovery code) rather
// than linked, so that the program's start does not map it. Only its header (types, constants) is compiled in.
#pragma once

#include <argon2.h>

#include <cstddef>
#include <cstdint>

namespace tarvenn::commun {

// argon2id_hash_raw of the library, loaded once by whichever thread asks first: ARGON2_OK or the library's
// error code, or ARGON2_MISSING_ARGS (nothing written) when the library cannot be loaded.
int argon2id_brut(std::uint32_t t, std::uint32_t m, std::uint32_t p, const void* code, std::size_t taille_code,
                  const void* sel, std::size_t taille_sel, void* sortie, std::size_t taille_sortie);

}  // namespace tarvenn::commun
