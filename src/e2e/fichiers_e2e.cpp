/*
 * Seals local files under keys kept in the vault and opens them again. A write draws a key and
 * prepares the sealed bytes, then, under one process-wide lock, moves the vault's current key to
 * second place and installs the file. A read takes no lock and tries the two keys in turn.
 * charger_etat_bin sits on top of that read and turns its failures into texts for the user.
 */
#include "e2e/fichiers_e2e.h"
#include "commun/json_analyse.h"

#include "mls/secret.h"

#include <openssl/rand.h>

#include <mutex>
#include <span>

#include <nlohmann/json.hpp>

#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "commun/base64.h"

namespace tarvenn::e2e {

namespace {

// None unless `nom` holds a string that decodes to exactly 32 bytes; the length test also keeps
// the copy within the fixed array.
std::optional<CleScellement> cle_de(const nlohmann::json& objet, const char* nom) {
    if (!objet.is_object()) return std::nullopt;
    auto it = objet.find(nom);
    if (it == objet.end() || !it->is_string()) return std::nullopt;
    auto octets = commun::decoder_base64(it->get_ref<const std::string&>(), commun::AlphabetBase64::standard,
                                         commun::RemplissageLu::obligatoire);
    if (!octets || octets->size() != 32) return std::nullopt;
    CleScellement cle{};
    std::copy(octets->begin(), octets->end(), cle.begin());
    return cle;
}

std::string texte_cle(const CleScellement& cle) {
    return commun::encoder_base64(std::span<const std::uint8_t>(cle), commun::AlphabetBase64::standard,
                                  commun::Remplissage::avec);
}

// Two writes must never rotate from the same current key: one of the files would be left under a key the
// item no longer holds.
std::mutex verrou_rotation;

}  // namespace

// An item that is JSON but not an object, such as [], gives no keys without an error; only text
// the parser rejects counts as corrupt.
std::expected<ClesE2e, std::string> charger_cles_e2e(Coffre& coffre) {
    auto lu = coffre.charger_secret(nom_cles_e2e);
    if (!lu) return std::unexpected(lu.error());
    if (!*lu) return ClesE2e{};
    auto j = commun::analyser_json_borne<nlohmann::json>(**lu);
    if (j.is_discarded()) return std::unexpected(texte_cles_corrompues);
    return ClesE2e{cle_de(j, "courant"), cle_de(j, "precedent")};
}

std::string json_cles_e2e(const ClesE2e& cles) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (cles.courant) j["courant"] = texte_cle(*cles.courant);
    if (cles.precedent) j["precedent"] = texte_cle(*cles.precedent);
    return j.dump();
}

std::expected<void, std::string> sceller_fichier_e2e(const std::filesystem::path& dossier, Coffre& coffre,
                                                     std::string_view clair, std::string_view nom) {
    if (auto r = coffre::creer_dossiers_manquants(dossier); !r) return r;
    CleScellement cle{};
    if (RAND_bytes(cle.data(), static_cast<int>(cle.size())) != 1)
        return std::unexpected(std::string("tirage aléatoire impossible"));
    const auto scelle =
        sceller_fichier(cle, std::span(reinterpret_cast<const std::uint8_t*>(clair.data()), clair.size()));
    auto preparee =
        coffre::preparer_ecriture(coffre::reserver_rang_ecriture(dossier / std::string(nom)), scelle);
    if (!preparee) return std::unexpected(std::move(preparee.error()));

    std::lock_guard garde(verrou_rotation);
    // A later write of this file is already in place: rotating for this one would only push its key out.
    if (preparee->depassee()) return {};
    // Read under the lock, so that `courant` is the key left by the last rotation in this process.
    auto cles = charger_cles_e2e(coffre);
    if (!cles) return std::unexpected(cles.error());
    // With {K1, K0} in the vault and K2 drawn, the item becomes {K2, K1} and K0 is dropped. If the
    // rename then fails, a file still sealed under K1 opens through `precedent`.
    const ClesE2e nouvelles{cle, cles->courant};
    if (auto r = coffre.ecrire_secret(nom_cles_e2e, json_cles_e2e(nouvelles)); !r) return r;
    return preparee->installer();
}

std::expected<void, std::string> supprimer_fichier_e2e(const std::filesystem::path& dossier,
                                                       std::string_view nom) {
    return coffre::supprimer_fichier(coffre::reserver_rang_ecriture(dossier / std::string(nom)));
}

std::expected<std::string, ErreurFichierE2e> charger_fichier_e2e(const std::filesystem::path& dossier,
                                                                 Coffre& coffre, std::string_view nom) {
    // Read before the keys: if a write rotates {K1, K0} to {K2, K1} in between, bytes sealed under
    // K1 still open. Keys read first would lack K2 for a file just replaced.
    auto contenu = coffre::charger_fichier_entier(dossier / std::string(nom));
    if (!contenu) return std::unexpected(ErreurFichierE2e{EchecFichierE2e::absent, contenu.error().texte});
    auto cles = charger_cles_e2e(coffre);
    if (!cles) return std::unexpected(ErreurFichierE2e{EchecFichierE2e::cles, cles.error()});
    for (const auto* cle : {&cles->courant, &cles->precedent}) {
        if (!*cle) continue;
        if (auto clair = ouvrir_fichier_scelle(**cle, *contenu)) {
            std::string texte(clair->begin(), clair->end());
            // Wipes only the byte buffer; the returned string still holds the plaintext, for the
            // caller to wipe.
            mls::effacer_secret(*clair);
            return texte;
        }
    }
    // Also reached when the vault holds no key at all; charger_espace_scelle loads the keys again
    // to tell that from damage.
    return std::unexpected(ErreurFichierE2e{EchecFichierE2e::illisible, {}});
}

std::expected<std::string, std::string> charger_etat_bin(const std::filesystem::path& dossier,
                                                         Coffre& coffre) {
    auto clair = charger_fichier_e2e(dossier, coffre, fichier_etat);
    if (clair) return std::move(*clair);
    switch (clair.error().genre) {
        case EchecFichierE2e::absent:
            return std::unexpected(texte_espace_non_ouvert);
        case EchecFichierE2e::illisible:
            return std::unexpected(texte_etat_illisible);
        // No fixed text for this case: the vault's own error goes on to the caller.
        case EchecFichierE2e::cles:
            break;
    }
    return std::unexpected(std::move(clair.error().texte));
}

}  // namespace tarvenn::e2e
