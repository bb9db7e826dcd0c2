// The device key's commands: each follows the native command pattern (services from the application
// states, work on the blocking pool).
#include "commun/base64.h"
#include "commun/texte.h"
#include "compte/cle_appareil.h"
#include "compte/commandes_compte.h"
#include "natif/biometrie.h"
#include "natif/commande_native.h"

#include <algorithm>

namespace tarvenn::compte {
namespace {

using commandes::Arguments;
using commandes::ContexteCommande;
using commun::Json;
using natif::ServicesNatifs;

constexpr const char* texte_defi_illisible = "Défi illisible : demandez-en un nouveau au service.";
constexpr const char* texte_pas_spki = "clé publique qui n'est pas une P-256 SPKI";
// Signed in front of the challenge, so the signature holds only for this use. Whoever verifies it
// must rebuild the same bytes. The challenge cannot contain a dot, so the prefix's last dot marks
// clearly where it begins.
constexpr std::string_view prefixe_message = "repondeur-appareil.v1.";

// Accepts 16 to 512 characters, both ends included, from the base64url alphabet plus "=". Nothing
// is decoded: the challenge is signed as text.
bool defi_valide(std::string_view defi) {
    if (defi.size() < 16 || defi.size() > 512) return false;
    return std::all_of(defi.begin(), defi.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '=';
    });
}

bool spki_p256_complet(const std::vector<std::uint8_t>& cle) {
    // The size is tested first, which keeps the prefix comparison and the read of byte 26 within
    // bounds. That byte follows the 26-byte prefix and marks an uncompressed point.
    return cle.size() == 91 && std::equal(prefixe_spki_p256.begin(), prefixe_spki_p256.end(), cle.begin()) &&
           cle[26] == 0x04;
}

asio::awaitable<ReponseCommande> creer(ContexteCommande contexte, Arguments) {
    auto travail = [](ServicesNatifs& s) -> ReponseCommande {
        auto cree = s.creer_cle_appareil();
        if (!cree) return std::unexpected(std::move(cree.error()));
        // The shape is checked before the identifier is computed, so an unexpected encoding is
        // never answered with an identifier that looks valid.
        if (!spki_p256_complet(cree->cle_publique)) return std::unexpected(std::string(texte_pas_spki));
        Json j = Json::object();
        j["cleId"] = identifiant_cle_appareil(cree->cle_publique);
        j["clePublique"] = commun::encoder_base64(cree->cle_publique);
        j["protection"] = cree->protection;
        return j;
    };
    auto tache = natif::executer_natif(*contexte.etats, *contexte.runtime, std::move(travail));
    co_return co_await std::move(tache);
}

asio::awaitable<ReponseCommande> etat(ContexteCommande contexte, Arguments) {
    auto travail = [](ServicesNatifs& s) -> ReponseCommande {
        auto cle = s.etat_cle_appareil();
        if (!cle) return std::unexpected(std::move(cle.error()));
        Json j = Json::object();
        // Having no key is a normal answer, not an error: both fields are present and null.
        j["cleId"] = *cle ? Json(identifiant_cle_appareil(**cle)) : Json(nullptr);
        j["clePublique"] = *cle ? Json(commun::encoder_base64(**cle)) : Json(nullptr);
        return j;
    };
    auto tache = natif::executer_natif(*contexte.etats, *contexte.runtime, std::move(travail));
    co_return co_await std::move(tache);
}

asio::awaitable<ReponseCommande> signer(ContexteCommande contexte, Arguments arguments) {
    const std::string_view defi = commun::rogner(arguments.requis<std::string>("defi"));
    // A malformed challenge is refused here, before any work is queued and before the native
    // services are asked to sign.
    if (!defi_valide(defi)) co_return std::unexpected(std::string(texte_defi_illisible));
    // The signed bytes are the 22-byte prefix followed by the challenge, so a 16-character
    // challenge makes a 38-byte message.
    std::string texte_message = std::string(prefixe_message) + std::string(defi);
    std::vector<std::uint8_t> message(texte_message.begin(), texte_message.end());
    std::string raison = natif::raison_confirmation(
        arguments.optionnel<std::string>("raison").value_or("Se connecter avec cet appareil"));
    // The work owns its message and reason by move, because it runs on another thread and must not
    // refer to this function's local variables.
    auto travail = [message = std::move(message),
                    raison = std::move(raison)](ServicesNatifs& s) -> ReponseCommande {
        // Reading the key first gives a missing key its own message before a signature is
        // requested. The same public key then provides the identifier in the answer.
        auto cle = s.etat_cle_appareil();
        if (!cle) return std::unexpected(std::move(cle.error()));
        if (!*cle) return std::unexpected(std::string(texte_aucune_cle));
        auto der = s.signer_avec_cle_appareil(message, raison);
        if (!der) return std::unexpected(std::move(der.error()));
        // Both forms come from one signature: DER, and the fixed 64-byte r‖s that Web Crypto
        // expects. If the conversion fails, the whole command fails instead of answering with half
        // of the fields.
        auto p1363 = der_vers_p1363(*der);
        if (!p1363) return std::unexpected(std::move(p1363.error()));
        Json j = Json::object();
        j["signature"] = commun::encoder_base64(*der);
        j["signatureP1363"] = commun::encoder_base64(*p1363);
        j["cleId"] = identifiant_cle_appareil(**cle);
        return j;
    };
    auto tache = natif::executer_natif(*contexte.etats, *contexte.runtime, std::move(travail));
    co_return co_await std::move(tache);
}

asio::awaitable<ReponseCommande> effacer(ContexteCommande contexte, Arguments) {
    auto travail = [](ServicesNatifs& s) -> ReponseCommande {
        // A failure keeps its own text; success is answered with null, as there is nothing to
        // return.
        auto r = s.effacer_cle_appareil();
        if (!r) return std::unexpected(std::move(r.error()));
        return Json(nullptr);
    };
    auto tache = natif::executer_natif(*contexte.etats, *contexte.runtime, std::move(travail));
    co_return co_await std::move(tache);
}

}  // namespace

void enregistrer_commandes_cle_appareil(commandes::Repartiteur& repartiteur) {
    // Callers find these commands by their exact names, so renaming one here breaks them unless
    // they change too.
    repartiteur.enregistrer("cle_appareil_creer", commandes::CorpsAsync(creer));
    repartiteur.enregistrer("cle_appareil_etat", commandes::CorpsAsync(etat));
    repartiteur.enregistrer("cle_appareil_signer", commandes::CorpsAsync(signer));
    repartiteur.enregistrer("cle_appareil_effacer", commandes::CorpsAsync(effacer));
}

}  // namespace tarvenn::compte
