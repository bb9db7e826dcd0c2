// Device identifier and presence push.
#include "standard/identite_poste.h"

#include "coeur/operations_coeur.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "commun/json_analyse.h"
#include "commun/temps.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "moteur/identifiants.h"
#include "standard/acces_standard.h"
#include "standard/jetons_occupant.h"
#include "standard/module_standard.h"

namespace tarvenn::standard {

// Settles the station's device identifier and pushes its presence to the switch, keeping both in
// the module's cache behind its lock. synchroniser_presence decides whether there is something to
// tell and records it as sent, then launches envoyer_presence, which awaits ecrire_presence for
// the PUT and erases that record on failure so that a later call sends again. The identifier's
// file is read without the lock held, so the cache is checked a second time before a value is
// settled.
std::string identifiant_appareil(coeur::Coeur& c) {
    {
        auto cache = cache_standard(c).verrouiller();
        if ((*cache)->id_appareil) return *(*cache)->id_appareil;
    }
    const auto chemin = c.dossier_donnees / nom_fichier_appareil;
    std::optional<std::string> id;
    bool abime = false;  // read, but holds no identifier
    if (auto octets = coffre::charger_fichier_entier(chemin)) {
        auto doc = commun::analyser_json_borne<nlohmann::json>(std::string(octets->begin(), octets->end()));
        if (!doc.is_discarded() && doc.is_string() && moteur::identifiant_valide(doc.get<std::string>()))
            id = doc.get<std::string>();
        else
            abime = true;
    }
    // Also true when the file could not be loaded at all; abime stays false in that case, so
    // nothing is put aside.
    const bool nouveau = !id;
    if (nouveau) {
        auto aleatoire = moteur::identifiant_aleatoire();
        // Without a random identifier, the core's clock in milliseconds stands in, as in
        // "appareil-1700000000000".
        id = aleatoire ? *aleatoire : std::string("appareil-") + std::to_string(c.maintenant());
    }
    auto cache = cache_standard(c).verrouiller();
    // Another caller may have settled the identifier meanwhile: its value stays, and so does its file.
    if ((*cache)->id_appareil) return *(*cache)->id_appareil;
    (*cache)->id_appareil = id;
    // A new identifier is a new device for the switch: a damaged file is kept aside and told, not
    // silently replaced.
    if (abime) coffre::mettre_de_cote(chemin);
    // Comes after the damaged file is put aside, otherwise the write would target the file meant
    // to be kept. The text is one quoted JSON string, the form the read above expects, and the
    // lambda owns its copy of it.
    if (nouveau) coeur::ecrire_fichier(c, chemin, [texte = "\"" + *id + "\""] { return texte; });
    return *id;
}

bool echeance_passee(std::string_view echeance, int64_t maintenant_ms) {
    auto instant = commun::lire_rfc3339(echeance);
    // A deadline that does not parse never counts as passed, so a status carrying one stays until
    // it is changed.
    if (!instant) return false;
    // The 30 s margin ends a status early: a deadline of 12:00:00 counts as passed from 11:59:30
    // on.
    return commun::en_ms(*instant) - 30'000 <= maintenant_ms;
}

bool statut_presence_choisissable(std::string_view statut) {
    if (statut.empty() || statut.size() > 32 || statut == "hors_ligne" || statut == "en_appel") return false;
    for (char ch : statut)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
    return true;
}

asio::awaitable<std::optional<ErreurStandard>> ecrire_presence(ClientStandardPartage s, LienStandard lien,
                                                               std::string statut,
                                                               std::optional<std::string> note,
                                                               std::optional<std::string> jusqua) {
    nlohmann::ordered_json corps;
    // A bare "disponible" or "en_soin" goes out under `etat`; a note, a deadline or another status
    // switches to the `statut` form. "disponible" with a deadline therefore gives `statut` and
    // `jusqua`, and its note, if there is one, is dropped.
    if (!note && !jusqua && (statut == "disponible" || statut == "en_soin")) {
        corps["etat"] = statut;
    } else {
        corps["statut"] = statut;
        if (note && statut != "disponible") corps["note"] = *note;
        if (jusqua) corps["jusqua"] = *jusqua;
    }
    auto requete =
        preparer_requete_standard(client_http_standard(*s, false), "PUT", lien.base + "/postes/presence");
    // With the replace handler, invalid UTF-8 in a note becomes the replacement character; the
    // default handler would throw from dump.
    ajouter_corps_json(requete, corps.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    auto envoi = envoyer_requete_standard(std::move(requete), lien.compte);
    ResultatStandard r = co_await std::move(envoi);
    if (!r) co_return r.error();
    if (r->statut < 200 || r->statut > 299) co_return erreur_reponse_standard(r->statut, r->corps);
    co_return std::nullopt;
}

asio::awaitable<void> envoyer_presence(ClientStandardPartage s, LienStandard lien, std::string statut,
                                       std::optional<std::string> note, std::optional<std::string> jusqua) {
    auto envoi = ecrire_presence(s, std::move(lien), std::move(statut), std::move(note), std::move(jusqua));
    std::optional<ErreurStandard> erreur = co_await std::move(envoi);
    if (!erreur) co_return;
    journal("tarvenn_phone_lib::standard")->info("présence non redite au standard : {}", erreur->message);
    (*cache_standard(*s->coeur).verrouiller())->presence_envoyee.reset();
}

void synchroniser_presence(ClientStandardPartage s, bool forcer) {
    auto lien = lien_standard(*s);
    if (!lien) return;
    auto& c = *s->coeur;
    const bool jeton = jeton_occupant(lien->compte.utilisateur).has_value();
    const int64_t maintenant = c.maintenant();
    // While an occupant holds the station, its status is the occupant's: nothing here is touched. Nor is the
    // switch's status told a default standing in for settings that did not read.
    if (jeton || s->services->poste_occupe_par_membre(c) || coeur::reglages_non_lus(c)) return;
    // A status whose deadline passed ends here, in memory.
    const auto choisie =
        coeur::modifier_reglages_en_memoire(c, [&](Reglages& r) -> std::optional<coeur::PresenceEnvoyee> {
            if (r.presence_jusqua && echeance_passee(*r.presence_jusqua, maintenant)) {
                r.presence = "disponible";
                r.presence_note.reset();
                r.presence_jusqua.reset();
            }
            if (!statut_presence_choisissable(r.presence)) return std::nullopt;
            return coeur::PresenceEnvoyee{r.presence, r.presence_note, r.presence_jusqua};
        });
    if (!choisie) return;
    const coeur::PresenceEnvoyee& presence = *choisie;
    {
        // Compared and recorded under one lock, and before the send, so that a second call with
        // the same status does not launch another push while the first is in flight. `forcer`
        // skips the comparison but still records.
        auto cache = cache_standard(c).verrouiller();
        if (!forcer && (*cache)->presence_envoyee == presence) return;
        (*cache)->presence_envoyee = presence;
    }
    if (!c.runtime) return;
    // The coroutine takes its arguments by value because this function returns without waiting for
    // the task, and `choisie` ends with it.
    c.runtime->lancer(envoyer_presence(s, std::move(*lien), presence.statut, presence.note, presence.jusqua));
}

}  // namespace tarvenn::standard
