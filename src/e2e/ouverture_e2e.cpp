#include "e2e/ouverture_e2e.h"

#include <openssl/rand.h>

#include <array>
#include <memory>
#include <nlohmann/json.hpp>

#include "chiffrement-perso/textes_signes.h"
#include "commun/hex.h"
#include "commun/url.h"
#include "e2e/chemins_e2e.h"
#include "e2e/fichiers_e2e.h"

namespace tarvenn::e2e {

namespace {

// The platform word sent with a joining request.
constexpr const char* plateforme = "linux";

// A request that reached no answer reads as the service's other clients tell it (refused certificate,
// service out of reach), not as the transport's bare word.
std::string texte_injoignable(std::string transport) {
    return message_erreur_service({chiffrement::ErreurService::Injoignable{std::move(transport)}});
}

std::expected<ResultatOuverture, std::string> appareil_rejoignant(EtatE2e& e, const ConnexionE2e& connexion,
                                                                  std::uint64_t generation,
                                                                  const std::string& compte_id,
                                                                  std::string appareil_id) {
    auto nouveau = chiffrement::nouveau_client(compte_id, appareil_id);
    auto empreinte = chiffrement::empreinte_liaison(nouveau.demande);
    if (!empreinte) return std::unexpected(chiffrement::afficher_erreur_chiffrement(empreinte.error()));
    const JsonE2e corps = JsonE2e(nlohmann::json{{"appareilId", appareil_id},
                                                 {"cleSignature", nouveau.demande.cle_signature},
                                                 {"empreinteLiaison", *empreinte},
                                                 {"plateforme", plateforme}});
    auto reponse = requete_service_e2e(connexion, "POST", "/appareils/demandes", corps);
    if (!reponse) return std::unexpected(texte_injoignable(std::move(reponse.error())));
    // A refused request has no identifier: the service would never show it to an approving device.
    if (reponse->statut < 200 || reponse->statut > 299)
        return std::unexpected(message_erreur_service(chiffrement::lire_reponse_service(*reponse).error()));
    std::string demande;
    if (reponse->corps.is_object())
        if (auto it = reponse->corps.find("id"); it != reponse->corps.end() && it->is_string())
            demande = it->get<std::string>();
    if (auto r = e.ecrire_ajout_en_attente(generation, std::move(nouveau.client), std::move(demande)); !r)
        return std::unexpected(std::move(r.error()));
    return ResultatOuverture{"a_relier", std::move(appareil_id)};
}

// Registers the account's first device. When registration fails the client is kept sealed: the service may
// already hold its master key, whose only copy (the seed) is in this client.
std::expected<ResultatOuverture, std::string> premier_appareil(EtatE2e& e, ConnexionE2e connexion,
                                                               std::uint64_t generation,
                                                               chiffrement::ClientE2e client,
                                                               const EnregistrementAppareil& enregistrer) {
    std::string appareil_id = client.appareil_id;
    auto espace = std::make_unique<EspacePersonnel>(std::move(client), std::move(connexion));
    // Its saves during the registration are ordered with the erase: one after it writes nothing.
    attacher_sauvegarde_espace(*espace, e.crochet_hors_emplacement(generation));
    if (!enregistrer)
        return std::unexpected(message_erreur_service(
            {chiffrement::ErreurService::Injoignable{"enregistrement des appareils indisponible"}}));
    if (auto r = enregistrer(*espace); !r) {
        if (auto garde = e.garder_premier_appareil(generation, espace->client); !garde)
            return std::unexpected(std::move(garde.error()));
        return std::unexpected(message_erreur_service(r.error()));
    }
    if (auto r = e.installer_espace(generation, std::move(espace)); !r)
        return std::unexpected(std::move(r.error()));
    return ResultatOuverture{"pret", std::move(appareil_id)};
}

// Whether the account's devices, as the identity answer lists them, leave room for a kept first device:
// none listed yet, or one carrying its master key. Devices under another master key mean that another
// device created the account: the kept client is then of no use.
bool premier_appareil_encore_valable(const JsonE2e& annuaire, const chiffrement::ClientE2e& garde) {
    if (!garde.cle_maitre_publique) return false;
    bool appareils = false;
    for (const auto& compte : annuaire) {
        if (!compte.is_object()) continue;
        auto liste = compte.find("appareils");
        if (liste == compte.end() || !liste->is_array()) continue;
        for (const auto& appareil : *liste) {
            appareils = true;
            const JsonE2e* cle = nullptr;
            if (appareil.is_object()) {
                if (auto it = appareil.find("cleMaitre"); it != appareil.end()) cle = &*it;
            } else if (appareil.is_array() && appareil.size() == 5) {
                cle = &appareil[3];
            }
            if (cle && cle->is_string() && cle->get<std::string>() == *garde.cle_maitre_publique) return true;
        }
    }
    return !appareils;
}

}  // namespace

JsonE2e json_ouverture(const ResultatOuverture& resultat) {
    JsonE2e j;
    j["etat"] = resultat.etat;
    j["appareilId"] = resultat.appareil_id;
    return j;
}

std::string nouvel_identifiant_appareil() {
    std::array<unsigned char, 12> octets{};
    if (RAND_bytes(octets.data(), static_cast<int>(octets.size())) != 1) std::abort();
    return "app_" + commun::encoder_hex(std::span<const std::uint8_t>(octets));
}

std::expected<ResultatOuverture, std::string> ouvrir_e2e(EtatE2e& e, const std::string& base,
                                                         const std::string& jeton,
                                                         const std::string& compte_id,
                                                         const EnregistrementAppareil& enregistrer) {
    const std::uint64_t generation = e.generation();
    if (auto r = e.ecrire_session(generation, SessionE2e{base, compte_id, jeton}); !r)
        return std::unexpected(std::move(r.error()));

    std::error_code ec;
    const auto statut = std::filesystem::symlink_status(e.dossier() / fichier_etat, ec);
    if (!ec && std::filesystem::exists(statut)) {
        auto appareil = e.charger_espace(compte_id);
        if (!appareil) return std::unexpected(std::move(appareil.error()));
        return ResultatOuverture{"pret", std::move(*appareil)};
    }

    auto connexion = e.connecter();
    if (!connexion) return std::unexpected(std::move(connexion.error()));
    auto identite = requete_service_e2e(*connexion, "GET",
                                        "/identite?comptes=" + commun::encoder_composant_url(compte_id));
    if (!identite) return std::unexpected(texte_injoignable(std::move(identite.error())));
    if (identite->statut == 401) return std::unexpected(texte_session_expiree);
    // Only a success or a 404 tells whether the account has devices: any other failure is not "no
    // identity", or a second master key would be made for an account that has one.
    if (identite->statut != 404 && (identite->statut < 200 || identite->statut > 299))
        return std::unexpected(message_erreur_service(chiffrement::lire_reponse_service(*identite).error()));
    // A success must carry its directory as an array: an answer without one (no object, the member missing,
    // null or of another type) did not say whether the account exists, and taking it for "unknown" would
    // publish a second master key for an account that has one.
    const JsonE2e* annuaire = nullptr;
    if (identite->statut != 404) {
        if (identite->corps.is_object())
            if (auto it = identite->corps.find("annuaire"); it != identite->corps.end() && it->is_array())
                annuaire = &*it;
        if (!annuaire) return std::unexpected(texte_injoignable(texte_service_injoignable));
    }
    const bool compte_connu = annuaire && !annuaire->empty();

    // A first device whose registration failed is registered again with its own master key.
    if (auto garde = e.premier_appareil_garde(compte_id)) {
        if (!compte_connu || premier_appareil_encore_valable(*annuaire, *garde)) {
            auto r = premier_appareil(e, std::move(*connexion), generation, std::move(*garde), enregistrer);
            if (r) e.oublier_premier_appareil_garde();
            return r;
        }
    }

    std::string appareil_id = nouvel_identifiant_appareil();
    if (compte_connu)
        return appareil_rejoignant(e, *connexion, generation, compte_id, std::move(appareil_id));
    return premier_appareil(e, std::move(*connexion), generation,
                            chiffrement::nouveau_client_avec_cle_maitresse(compte_id, appareil_id),
                            enregistrer);
}

std::expected<ResultatOuverture, std::string> ouvrir_e2e_session(EtatE2e& e, const SessionCompte& session,
                                                                 const EnregistrementAppareil& enregistrer) {
    if (!session.base) return std::unexpected(texte_service_introuvable);
    if (!session.jeton) return std::unexpected(texte_connectez_vous);
    if (!session.compte_id) return std::unexpected(texte_compte_inconnu);
    return ouvrir_e2e(e, *session.base, *session.jeton, *session.compte_id, enregistrer);
}

}  // namespace tarvenn::e2e
