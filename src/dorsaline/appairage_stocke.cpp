// The stored pairing's JSON form and its installation in the core.
#include "dorsaline/appairage_stocke.h"

#include "commun/json_analyse.h"
#include "commun/json_ecriture.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/lecture_json_relais.h"
#include "dorsaline/module_dorsaline.h"

namespace tarvenn::dorsaline {

// Converts a pairing to JSON text and back, and installs it in the core. It lives there in two
// places: the relay slot, which holds a shared constant copy of the whole pairing, and the link's
// status, which holds the origin and names to show. installer_appairage overwrites both, while
// recharger_appairage fills them from the vault only if the slot is empty. The two locks are taken
// one after the other, never together.
std::string json_appairage(const coeur::Appairage& a) {
    commun::Json o = commun::Json::object();
    o["origine"] = a.origine;
    o["identifiant"] = a.identifiant;
    o["cle"] = a.cle;
    o["cabinet"] = commun::texte_ou_nul(a.cabinet);
    o["poste"] = commun::texte_ou_nul(a.poste);
    o["collaborateur"] = commun::texte_ou_nul(a.collaborateur);
    return o.dump();
}

std::optional<coeur::Appairage> lire_appairage_stocke(std::string_view texte) {
    auto v = commun::analyser_json_strict(texte);
    if (!v || !v->is_object()) return std::nullopt;
    std::optional<std::string> origine, identifiant, cle;
    coeur::Appairage a;
    if (!lecture::texte(*v, "origine", origine, false) ||
        !lecture::texte(*v, "identifiant", identifiant, false) || !lecture::texte(*v, "cle", cle, false) ||
        !lecture::texte(*v, "cabinet", a.cabinet) || !lecture::texte(*v, "poste", a.poste) ||
        !lecture::texte(*v, "collaborateur", a.collaborateur))
        return std::nullopt;
    // Catches a required member that the reads above let through without a value; the dereferences
    // below rely on it.
    if (!origine || !identifiant || !cle) return std::nullopt;
    a.origine = std::move(*origine);
    a.identifiant = std::move(*identifiant);
    a.cle = std::move(*cle);
    return a;
}

void installer_appairage(coeur::Coeur& c, coeur::Appairage appairage) {
    // Copied, since the names and the origin are still to be moved into the status below.
    auto partage = std::make_shared<const coeur::Appairage>(appairage);
    {
        auto r = relais_dorsaline(c).verrouiller();
        *r = std::move(partage);
    }
    auto lien = lien_dorsaline(c).verrouiller();
    auto& d = lien->statut;
    d.cabinet = std::move(appairage.cabinet);
    d.poste = std::move(appairage.poste);
    d.collaborateur = std::move(appairage.collaborateur);
    d.domaine = std::move(appairage.origine);
    d.appaire = true;
    d.en_ligne = true;
    // False until the relay itself says otherwise, as relire_etat_poste does from its answer.
    d.actif = false;
    d.enregistrement_accepte = false;
}

bool recharger_appairage(coeur::Coeur& c) {
    {
        auto r = relais_dorsaline(c).verrouiller();
        // Spares the vault read when a pairing is already in place.
        if (*r) return false;
    }
    if (!c.coffre) return false;
    auto lu = c.coffre->charger_secret(element_appairage);
    if (!lu || !*lu) return false;
    auto appairage = lire_appairage_stocke(**lu);
    if (!appairage) return false;
    {
        auto r = relais_dorsaline(c).verrouiller();
        // Tested again because the slot was unlocked during the vault read: a pairing installed
        // meanwhile wins over the stored one.
        if (*r) return false;
        *r = std::make_shared<const coeur::Appairage>(*appairage);
    }
    auto lien = lien_dorsaline(c).verrouiller();
    auto& d = lien->statut;
    // Unlike a fresh installation, this leaves en_ligne, actif and enregistrement_accepte as they
    // were.
    d.appaire = true;
    d.domaine = appairage->origine;
    d.cabinet = appairage->cabinet;
    d.poste = appairage->poste;
    d.collaborateur = appairage->collaborateur;
    return true;
}

}  // namespace tarvenn::dorsaline
