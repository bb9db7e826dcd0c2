/*
 * Turns a lock code and its salt into a 32-byte Argon2id hash, and converts the two vault records,
 * the stored hash and the failed attempts, to and from JSON text. Reading is strict: a missing or
 * ill-typed field refuses the whole record. Waits are computed from the attempt record and a clock
 * reading supplied by the caller, so nothing here reads a clock or the vault.
 */
#include "compte/derivation_code.h"

#include "cadre/porte_commandes.h"
#include "commun/base64.h"
#include "commun/bibliotheque_argon2.h"
#include "commun/json_analyse.h"
#include "commun/json_ecriture.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>

namespace tarvenn::compte {
namespace {

using commun::Json;

// Indexed by `attente_apres_echec`, whose upper bound of 4 is the last index here: change the two
// together.
constexpr std::array<std::uint64_t, 5> attentes_s = {30, 60, 300, 900, 3600};

template <class T>
std::optional<T> entier(const Json& objet, const char* cle) {
    auto it = objet.find(cle);
    if (it == objet.end() || !it->is_number_unsigned()) return std::nullopt;
    const auto v = it->get<std::uint64_t>();
    // Refuses a value too large for the type instead of truncating it: 300 read as an 8-bit number
    // gives none, not 44.
    if (v > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(v);
}

std::optional<std::vector<std::uint8_t>> base64(const Json& objet, const char* cle) {
    auto it = objet.find(cle);
    if (it == objet.end() || !it->is_string()) return std::nullopt;
    auto octets = commun::decoder_base64(it->get_ref<const std::string&>());
    if (!octets) return std::nullopt;
    return std::move(*octets);
}

}  // namespace

std::expected<Empreinte, std::string> deriver_code_app(const ParametresDerivation& p, std::string_view code,
                                                       std::span<const std::uint8_t> sel) {
    // Argon2 needs at least 8 KiB of memory per lane. Dividing `m` avoids the overflow that 8 * p
    // could cause: with p = 4, m = 31 gives 3 and is refused, while m = 32 passes.
    if (p.m < 8 || p.m / 8 < p.p || p.t < 1 || p.p < 1 || p.p > (1u << 24) - 1)
        return std::unexpected(std::string(texte_parametres_invalides));
    Empreinte sortie{};
    const int r = commun::argon2id_brut(p.t, p.m, p.p, code.data(), code.size(), sel.data(), sel.size(),
                                        sortie.data(), sortie.size());
    if (r != ARGON2_OK) {
        OPENSSL_cleanse(sortie.data(), sortie.size());
        return std::unexpected(std::string(texte_derivation_impossible));
    }
    return sortie;
}

bool egal_temps_constant(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != 32 || b.size() != 32) return false;
    return CRYPTO_memcmp(a.data(), b.data(), 32) == 0;
}

std::string json_empreinte_rangee(const EmpreinteRangee& r) {
    Json j = Json::object();
    j["v"] = 1;
    j["m"] = r.parametres.m;
    j["t"] = r.parametres.t;
    j["p"] = r.parametres.p;
    j["sel"] = commun::encoder_base64(r.sel);
    std::string empreinte = commun::encoder_base64(r.empreinte);
    j["empreinte"] = empreinte;
    // The Base64 hash exists twice, in this string and in the JSON tree, and both are zeroed. The
    // tree's copy must wait until after `dump`. The returned text still holds the hash, so
    // clearing it falls to the caller.
    effacer_texte(empreinte);
    std::string texte = j.dump();
    effacer_texte(j["empreinte"].get_ref<std::string&>());
    return texte;
}

std::expected<EmpreinteRangee, std::string> lire_empreinte_rangee(std::string_view texte) {
    const auto illisible = std::unexpected(std::string(texte_code_illisible));
    Json j = commun::analyser_json_borne<Json>(texte);
    if (j.is_discarded() || !j.is_object()) return illisible;
    const auto v = entier<std::uint8_t>(j, "v");
    const auto m = entier<std::uint32_t>(j, "m");
    const auto t = entier<std::uint32_t>(j, "t");
    const auto p = entier<std::uint32_t>(j, "p");
    auto sel = base64(j, "sel");
    auto empreinte = base64(j, "empreinte");
    // Must follow the decoding above, which reads this same string.
    if (auto it = j.find("empreinte"); it != j.end() && it->is_string())
        effacer_texte(it->get_ref<std::string&>());
    EmpreinteRangee r;
    const bool lisible =
        v == 1 && m && t && p && sel && sel->size() >= 8 && empreinte && empreinte->size() == 32;
    if (lisible) {
        r.parametres = {*m, *t, *p};
        r.sel = std::move(*sel);
        std::copy(empreinte->begin(), empreinte->end(), r.empreinte.begin());
    }
    // There is no return between the decoding and this line, so the decoded hash is wiped for a
    // refused record as well.
    if (empreinte) OPENSSL_cleanse(empreinte->data(), empreinte->size());
    if (!lisible) return illisible;
    return r;
}

std::string json_essais(const Essais& e) {
    Json j = Json::object();
    j["erreurs"] = e.erreurs;
    j["restant_ms"] = e.restant_ms;
    j["repere_ms"] = commun::valeur_ou_nul(e.repere_ms);
    return j.dump();
}

std::optional<Essais> lire_essais(std::string_view texte) {
    Json j = commun::analyser_json_borne<Json>(texte);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto erreurs = entier<std::uint32_t>(j, "erreurs");
    const auto restant = entier<std::uint64_t>(j, "restant_ms");
    if (!erreurs || !restant) return std::nullopt;
    Essais e{*erreurs, *restant, std::nullopt};
    auto repere = j.find("repere_ms");
    // A missing mark makes the record invalid, whereas an explicit null is a valid record without
    // a mark.
    if (repere == j.end()) return std::nullopt;
    if (!repere->is_null()) {
        auto r = entier<std::uint64_t>(j, "repere_ms");
        if (!r) return std::nullopt;
        e.repere_ms = *r;
    }
    return e;
}

std::uint64_t attente_code_restante(const Essais& e, std::optional<std::uint64_t> maintenant) {
    // Without a mark or a clock reading, no elapsed time can be shown, so the whole wait stays
    // due.
    if (!e.repere_ms || !maintenant) return e.restant_ms;
    // With 30000 ms due at mark 1000, a reading of 11000 leaves 20000. A reading below the mark
    // means the clock restarted, so the reading itself is the time counted: 60000 due at mark
    // 500000, read at 20000, leaves 40000.
    const std::uint64_t ecoule = *maintenant >= *e.repere_ms ? *maintenant - *e.repere_ms : *maintenant;
    return ecoule >= e.restant_ms ? 0 : e.restant_ms - ecoule;
}

std::uint64_t attente_apres_echec(std::uint32_t erreurs_avant) {
    // Also keeps the unsigned subtraction below from wrapping. Two earlier failures give 30000 ms;
    // six or more stay at 3600000 ms.
    if (erreurs_avant <= 1) return 0;
    return attentes_s[std::min<std::uint32_t>(erreurs_avant - 2, 4)] * 1000;
}

}  // namespace tarvenn::compte
