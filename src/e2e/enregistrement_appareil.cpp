/*
 * Registers the device in a fixed order: the account's master key when this client holds it, the
 * device record, a question about the remaining stock, then new key packages if that stock is low.
 * The first failure ends the run, except a 409 on the device record. New packages are put in the
 * client's key store one by one and published together in a single request, so the store has
 * already changed when that request fails.
 */
#include "e2e/enregistrement_appareil.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/client_serialise.h"
#include "chiffrement-perso/conversations.h"
#include "mls/creation_paquet.h"
#include "mls/stockage.h"

namespace tarvenn::e2e {

namespace {

using chiffrement::ErreurService;

constexpr std::uint64_t avance_validite_s = 3'600;
constexpr std::uint64_t duree_validite_s = 7'257'600;  // 84 days
// Must stay above stock_paquets_suffisant, since the number of packages to make is an unsigned
// difference from this value.
constexpr std::uint64_t stock_vise = 30;
constexpr const char* plateforme = "linux";

std::unexpected<ErreurService> echec_mls(mls::Erreur e) {
    return std::unexpected(ErreurService{ErreurService::Chiffrement{chiffrement::erreur_mls(e)}});
}

// A missing member, or anything but a non-negative integer, counts as none left.
std::uint64_t stock_lu(const JsonE2e& corps) {
    if (!corps.is_object()) return 0;
    auto it = corps.find("enStock");
    if (it == corps.end()) return 0;
    // The JSON library keeps signed and unsigned integers apart, so both are accepted: 5 is read
    // either way, while -1 or 12.5 gives 0 and leads to a full batch.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
    return 0;
}

}  // namespace

chiffrement::ResultatService<void> enregistrer_appareil(EspacePersonnel& espace, std::uint64_t maintenant_s) {
    auto& client = espace.client;
    const auto propre = chiffrement::appareil_public_propre(client);
    if (!propre)
        return std::unexpected(ErreurService{ErreurService::Chiffrement{
            chiffrement::ErreurChiffrement{chiffrement::GenreErreur::NonAtteste, {}}}});

    // A device without the master key skips this step and publishes its own record alone.
    if (client.cle_maitre) {
        JsonE2e corps;
        corps["cleMaitre"] = propre->cle_maitre;
        if (auto r = appeler_service_e2e(espace.connexion, "PUT", "/identite", corps); !r)
            return std::unexpected(r.error());
    }

    JsonE2e appareil;
    appareil["appareil"] = chiffrement::json_appareil_public(*propre);
    appareil["plateforme"] = plateforme;
    if (auto r = appeler_service_e2e(espace.connexion, "POST", "/appareils", appareil); !r) {
        // A 409 lets the run continue to the stock, so registering again still tops up the
        // packages. Failures without a status, such as an unreachable service, end it.
        const auto* statut = std::get_if<ErreurService::Statut>(&r.error().valeur);
        if (!statut || statut->statut != 409) return std::unexpected(r.error());
    }

    auto stock =
        appeler_service_e2e(espace.connexion, "GET", "/keypackages/" + client.appareil_id + "/stock");
    if (!stock) return std::unexpected(stock.error());
    const std::uint64_t s = stock_lu(*stock);
    if (s >= stock_paquets_suffisant) return {};

    // The stock is below 10 here, so the subtraction cannot wrap. With 4 left, n is 26 and the
    // loop runs 27 times: 26 ordinary packages, then the last-resort one at i == 26.
    const std::uint64_t n = stock_vise - s;
    const auto identite = chiffrement::identite_membre_propre(client);
    const mls::DureeVie duree{maintenant_s > avance_validite_s ? maintenant_s - avance_validite_s : 0,
                              maintenant_s + duree_validite_s};
    JsonE2e paquets = JsonE2e::array();
    for (std::uint64_t i = 0; i <= n; ++i) {
        const bool dernier_recours = i == n;
        auto paquet = mls::creer_paquet(identite.identifiant, client.cle_appareil.graine(),
                                        identite.cle_signature, duree, dernier_recours);
        if (!paquet) return echec_mls(paquet.error());
        // Kept before publication: a package the service hands out is useless if this device lacks
        // the private keys to open the welcome made for it.
        if (auto r = mls::garder_paquet(client.magasin, *paquet); !r) return echec_mls(r.error());
        mls::Ecrivain ecrivain;
        mls::ecrire(ecrivain, paquet->paquet);
        if (!ecrivain.ok()) return echec_mls(mls::Erreur::TropLong);
        JsonE2e entree;
        entree["contenu"] = chiffrement::encoder_base64(mls::Vue(ecrivain.octets()));
        entree["dernierRecours"] = dernier_recours;
        paquets.push_back(std::move(entree));
    }
    JsonE2e publication;
    publication["appareilId"] = client.appareil_id;
    publication["keypackages"] = std::move(paquets);
    if (auto r = appeler_service_e2e(espace.connexion, "POST", "/keypackages", publication); !r)
        return std::unexpected(r.error());
    return {};
}

chiffrement::ResultatService<void> enregistrer_appareil_maintenant(EspacePersonnel& espace) {
    const auto maintenant =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return enregistrer_appareil(espace, static_cast<std::uint64_t>(maintenant));
}

}  // namespace tarvenn::e2e
