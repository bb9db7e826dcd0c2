/*
 * Merges the service's directory answers into the client's state: device records, the set of
 * revoked devices and the key book of contacts. `actualiser_annuaire` fetches the answer and
 * `appliquer_annuaire` walks its accounts; for each one, devices no longer listed are revoked
 * first, then the listed records are checked and stored. A contact's master key is pinned when
 * first seen, and a later change is accepted but drops the verified mark and raises an event.
 * Events are returned to the caller in the order of the answer.
 */
#include "e2e/annuaire_e2e.h"

#include <algorithm>

#include "chiffrement-perso/client_serialise.h"
#include "chiffrement-perso/conversations.h"
#include "chiffrement-perso/textes_signes.h"
#include "e2e/chemins_e2e.h"

namespace tarvenn::e2e {

namespace {

using chiffrement::AppareilPublic;
using chiffrement::ClientE2e;

// The pointer leads into `objet` and lives no longer than it. A member that is present but null is
// still returned, so callers test the type themselves.
const JsonE2e* membre(const JsonE2e& objet, const char* nom) {
    if (!objet.is_object()) return nullptr;
    auto it = objet.find(nom);
    return it == objet.end() ? nullptr : &*it;
}

// An object with the five members, or an array of the five strings in the same order.
std::optional<AppareilPublic> lire_appareil(const JsonE2e& valeur) {
    AppareilPublic appareil;
    if (valeur.is_array()) {
        if (valeur.size() != 5 ||
            !std::ranges::all_of(valeur, [](const JsonE2e& v) { return v.is_string(); }))
            return std::nullopt;
        return AppareilPublic{valeur[0].get<std::string>(), valeur[1].get<std::string>(),
                              valeur[2].get<std::string>(), valeur[3].get<std::string>(),
                              valeur[4].get<std::string>()};
    }
    if (!lire_json(valeur, appareil, commun::ContexteLecture{})) return std::nullopt;
    return appareil;
}

// One record of a contact account against its key book entry as it stands now.
void noter_contact(ClientE2e& client, const AppareilPublic& appareil, EvenementsE2e& evenements) {
    // The key book has one entry per account while the directory has one per device, so a
    // contact's second device meets the key pinned by the first.
    auto [entree, nouvelle] = client.carnet.contacts.try_emplace(appareil.compte_id);
    client.annuaire.insert_or_assign(appareil.appareil_id, appareil);
    chiffrement::EntreeCle& cle = entree->second;
    if (nouvelle) {
        cle.cle_maitre = appareil.cle_maitre;  // trusted on first sight, unverified
        return;
    }
    if (cle.cle_maitre == appareil.cle_maitre) return;
    // Pushed before the entry is altered, so the event carries the verified mark the old key had.
    evenements.push_back({EvenementE2e::CleChangee{appareil.compte_id, cle.verifie}});
    // The old key must be moved to the history before the next line overwrites it.
    cle.anciennes.push_back(std::move(cle.cle_maitre));
    cle.cle_maitre = appareil.cle_maitre;
    cle.verifie = false;
    cle.alerte_changement = true;
}

// Revocation looks only at the ids listed, before any record is checked: a device whose record is
// refused below still counts as listed and is not revoked.
void appliquer_compte(ClientE2e& client, const JsonE2e& element, EvenementsE2e& evenements) {
    std::string compte_id;
    if (const JsonE2e* c = membre(element, "compteId"); c && c->is_string())
        compte_id = c->get<std::string>();
    if (const JsonE2e* r = membre(element, "remplacementEnAttente"); r && r->is_boolean() && r->get<bool>())
        evenements.push_back({EvenementE2e::RemplacementEnAttente{compte_id}});

    const JsonE2e* liste = membre(element, "appareils");
    // A missing or malformed list counts as empty for the revocation below, which then covers each
    // known device of the account except this one.
    if (liste && !liste->is_array()) liste = nullptr;
    // A record in its array form names its device second: without it, every device served that way would
    // be revoked at the next refresh.
    std::vector<std::string> listes;
    if (liste)
        for (const JsonE2e& a : *liste) {
            if (auto id = lire_appareil_id(a))
                listes.push_back(std::move(*id));
            else if (a.is_array() && a.size() == 5 && a[1].is_string())
                listes.push_back(a[1].get<std::string>());
        }

    // A device the directory holds for the account and that the service no longer lists is revoked; its
    // record stays.
    for (const std::string& id : chiffrement::appareils_du_compte(client, compte_id))
        if (id != client.appareil_id && std::ranges::find(listes, id) == listes.end())
            client.revoques.insert(id);

    // Placed after the revocation, which has to run even without a list.
    if (!liste) return;
    for (const JsonE2e& valeur : *liste) {
        auto appareil = lire_appareil(valeur);
        // This device's own record is never taken from the service.
        if (!appareil || appareil->appareil_id == client.appareil_id) continue;
        if (!chiffrement::verifier_attestation(*appareil)) continue;
        // A known device id stays bound to its account and signing key; a record that changes
        // either is ignored and the stored one kept.
        if (auto connu = client.annuaire.find(appareil->appareil_id);
            connu != client.annuaire.end() && (connu->second.compte_id != appareil->compte_id ||
                                               connu->second.cle_signature != appareil->cle_signature))
            continue;
        if (appareil->compte_id == client.compte_id) {
            // Other devices of the user's own account must carry the master key held here. There
            // is no trust on first sight for them and no event: without a local master key, none
            // is added.
            if (client.cle_maitre_publique && appareil->cle_maitre == *client.cle_maitre_publique)
                client.annuaire.insert_or_assign(appareil->appareil_id, *appareil);
            continue;
        }
        noter_contact(client, *appareil, evenements);
    }
}

}  // namespace

// Reads the object form only; an array record gives none, hence the separate case in
// `appliquer_compte`.
std::optional<std::string> lire_appareil_id(const JsonE2e& valeur) {
    const JsonE2e* id = membre(valeur, "appareilId");
    if (!id || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

EvenementsE2e appliquer_annuaire(ClientE2e& client, const JsonE2e& reponse) {
    EvenementsE2e evenements;
    const JsonE2e* annuaire = membre(reponse, "annuaire");
    // An answer without a usable "annuaire" array changes nothing, so it revokes no device.
    if (!annuaire || !annuaire->is_array()) return evenements;
    for (const JsonE2e& element : *annuaire)
        appliquer_compte(client, element, evenements);
    return evenements;
}

chiffrement::ResultatService<EvenementsE2e> actualiser_annuaire(EspacePersonnel& espace,
                                                                const std::vector<std::string>& comptes) {
    // No accounts means no request, and the result is a success without events.
    if (comptes.empty()) return EvenementsE2e{};
    auto reponse =
        appeler_service_e2e(espace.connexion, "GET", "/identite?comptes=" + liste_requete(comptes));
    // On a service error the client's state is left as it was.
    if (!reponse) return std::unexpected(reponse.error());
    return appliquer_annuaire(espace.client, *reponse);
}

}  // namespace tarvenn::e2e
