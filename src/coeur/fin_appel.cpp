// The end of a call (its history line and practice-management event), its outcome and duration, the
// completion of its recording, and the conference check.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "coeur/attente_appel.h"
#include "coeur/evenements_appel.h"
#include "coeur/numero.h"
#include "commun/json_ecriture.h"
#include "commun/temps.h"
#include "commun/texte.h"
#include "moteur/fermeture_appel.h"

namespace tarvenn::coeur {
namespace {

std::optional<int64_t> lire_instant_ms(const std::optional<std::string>& texte) {
    if (!texte) return std::nullopt;
    auto i = commun::lire_rfc3339(*texte);
    if (!i) return std::nullopt;
    return commun::en_ms(*i);
}

bool memes_chemins_fin(std::string_view a, std::string_view b) {
    return a == b || std::filesystem::path(a) == std::filesystem::path(b);
}

bool fichier_ferme(const Appel& a, const FichierEnregistrement& f) {
    for (const auto& ferme : a.fichiers_fermes)
        if (memes_chemins_fin(ferme, f.chemin)) return true;
    return false;
}

// A call received whose caller hangs up this soon after the user's answer heard nothing of it: the caller's
// hang-up crossed the answer on the wire (the engine answered, and the caller's phone, which had given up,
// sent its BYE with its ACK), and the caller saw a call nobody answered. Shorter than anyone takes to hear a
// word and hang up on it: a caller who hangs up half a second after the answer was answered.
constexpr int64_t reponse_croisee_ms = 300;

bool reponse_croisee(const Appel& a, const std::optional<std::string>& raison, int64_t maintenant) {
    if (a.vue.sens != Sens::entrant || !a.vue.decrocher_demande || !raison) return false;
    const auto decroche = lire_instant_ms(a.vue.decroche_le);
    if (!decroche || maintenant - *decroche > reponse_croisee_ms) return false;
    return moteur::lire_fermeture(*raison).genre == moteur::GenreFermeture::raccroche &&
           !moteur::fermeture_par_nous(*raison);
}

}  // namespace

std::pair<uint64_t, IssueAppel> issue_et_duree(const Appel& a, int64_t maintenant) {
    const int64_t fin = a.fin.value_or(maintenant);
    if (auto decroche = lire_instant_ms(a.vue.decroche_le)) {
        int64_t s = (fin - *decroche) / 1000;
        s = std::clamp<int64_t>(s, 0, 86'400);
        return {static_cast<uint64_t>(s), IssueAppel::abouti};
    }
    bool occupe = a.occupe;
    if (!occupe && a.vue.sens == Sens::sortant && a.raison_fin) occupe = moteur::lire_fermeture(*a.raison_fin).occupe();
    return {0, occupe ? IssueAppel::occupe : IssueAppel::non_repondu};
}

LigneHistorique ligne_historique(const Appel& a, int64_t maintenant) {
    auto [duree, issue] = issue_et_duree(a, maintenant);
    LigneHistorique l;
    if (a.vue.client && a.vue.client->url) l.fiche = a.vue.client->url;
    l.id = a.vue.id;
    l.sens = a.vue.sens;
    l.numero = a.vue.numero;
    l.nom = a.vue.nom;
    l.debut = a.vue.debut;
    l.duree_secondes = duree;
    l.issue = issue;
    const bool decroche = a.decroche();
    l.manque = a.vue.sens == Sens::entrant && !decroche && !a.refuse;
    l.vu = decroche || a.vue.sens == Sens::sortant || a.refuse;
    l.enregistrement = a.enregistrement_conserve && !a.fichiers.empty() ? EtatEnregistrement::en_attente
                                                                        : EtatEnregistrement::aucun;
    l.agence_appelee = a.vue.agence_appelee;
    l.organisation = a.vue.organisation;
    l.appel_service = a.vue.appel_service;
    return l;
}

Effet evenement_appel_dorsaline(const TableAppels& table, const Appel& copie, std::string_view type,
                                int64_t maintenant) {
    nlohmann::json appel = nlohmann::json::object();
    appel["debut"] = copie.vue.debut;
    appel["decrocheLe"] = commun::texte_ou_nul<nlohmann::json>(copie.vue.decroche_le);
    appel["duree"] = nullptr;
    appel["issue"] = nullptr;
    if (type == "FIN") {
        auto [duree, issue] = issue_et_duree(copie, maintenant);
        appel["duree"] = duree;
        appel["issue"] = std::string(mot(issue));
    }
    appel["id"] = copie.vue.id;
    appel["numero"] =
        copie.vue.numero
            ? commun::texte_ou_nul<nlohmann::json>(normaliser_numero(*copie.vue.numero, table.indicatif))
            : nlohmann::json();
    appel["sens"] = std::string(mot(copie.vue.sens));
    const auto id_evenement = nouvel_identifiant();
    nlohmann::json corps = nlohmann::json::object();
    corps["appel"] = std::move(appel);
    corps["idEvenement"] = id_evenement;
    corps["type"] = std::string(type);
    corps["version"] = table.version;
    return effets::EvenementDorsaline{copie.vue.id, id_evenement,
                                      corps.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                      std::string(type)};
}

Effets verifier_fin_enregistrement(TableAppels& table, std::size_t index, int64_t maintenant) {
    auto& a = table.appels[index];
    if (a.ouvert() || a.enregistrement_finalise || a.fichiers.empty()) return {};
    const bool tous_fermes =
        std::all_of(a.fichiers.begin(), a.fichiers.end(), [&](const auto& f) { return fichier_ferme(a, f); });
    if (!tous_fermes && (maintenant - *a.fin) / 1000 < 5) return {};
    a.enregistrement_finalise = true;
    return {effets::FinaliserEnregistrement{a.vue.id, a.fichiers, a.enregistrement_conserve}};
}

Effets terminer_appel(TableAppels& table, std::size_t index, std::optional<std::string> raison,
                      int64_t maintenant) {
    Effets sortie;
    {
        auto& a = table.appels[index];
        // The answer that crossed the caller's hang-up is no answer: the call ends as its caller saw it, and
        // the calls held for it come back (`reprendre_tenus_pour`).
        if (reponse_croisee(a, raison, maintenant)) {
            a.vue.decroche_le.reset();
            sortie.push_back(effets::Message{nom_ou_le_correspondant_majuscule(a) +
                                             " a raccroché au moment où vous répondiez."});
        }
        a.raison_fin = raison;
        a.fin = maintenant;
        a.vue.phase = PhaseAppel::termine;
        a.vue.enregistrement_proposable = false;
        if (a.id_moteur) {
            sortie.push_back(evenement_appel_dorsaline(table, a, "FIN", maintenant));
            sortie.push_back(effets::Historique{ligne_historique(a, maintenant)});
        }
    }
    const Appel copie = table.appels[index];
    if (copie.consultation_de)
        if (auto* x = table.par_id(*copie.consultation_de)) {
            x->transfert_assiste.reset();
            x->vue.lie_a.reset();
            if (x->vue.phase == PhaseAppel::transfert) x->vue.phase = PhaseAppel::attente;
        }
    if (copie.transfert_assiste && copie.transfert_assiste->id_consultation)
        if (auto* y = table.par_id(*copie.transfert_assiste->id_consultation)) {
            y->consultation_de.reset();
            y->vue.lie_a.reset();
            // The call that ended through its transfer leaves its consultation nothing to do.
            if (raison && moteur::lire_fermeture(*raison).par_transfert() && y->ouvert() && y->id_moteur)
                sortie.push_back(commande(moteur::Raccrocher{*y->id_moteur}));
        }
    if (copie.vue.conference) {
        Appel* seul = nullptr;
        int n = 0;
        for (auto& a : table.appels)
            if (a.ouvert() && a.vue.conference) {
                seul = &a;
                ++n;
            }
        if (n == 1) {
            seul->vue.conference = false;
            seul->transfert_assiste.reset();
            seul->consultation_de.reset();
            seul->vue.lie_a.reset();
        }
    }
    for (auto& e : reprendre_tenus_pour(table, copie))
        sortie.push_back(std::move(e));
    for (auto& e : verifier_fin_enregistrement(table, index, maintenant))
        sortie.push_back(std::move(e));
    return sortie;
}

std::expected<Effets, std::string> verifier_conference(TableAppels& table, std::string_view id) {
    std::vector<Appel*> etablis;
    bool present = false;
    std::size_t ouverts = 0;
    for (auto& a : table.appels) {
        if (!a.ouvert()) continue;
        ++ouverts;
        if (a.decroche()) {
            etablis.push_back(&a);
            present = present || a.vue.id == id;
        }
    }
    if (etablis.size() < 2 || !present)
        return std::unexpected(std::string("La conférence demande deux appels établis."));
    if (ouverts >= 3)
        return std::unexpected(std::string(
            "La conférence réunit trois personnes au plus : terminez d'abord les autres appels."));
    // The engine is asked first: a held call is taken off hold only once the conference is accepted
    // (`conclure_conference`), so that a refusal never lets the held party hear the user.
    for (auto* a : etablis) {
        // Marked `conference` only when the engine has joined the calls (`conclure_conference`).
        a->conference_demandee = a->vue.phase;
        a->vue.phase = PhaseAppel::en_cours;
    }
    return Effets{commande(moteur::Conference{})};
}

Effets conclure_conference(TableAppels& table, bool accepte) {
    std::vector<Appel*> joints;
    for (auto& a : table.appels)
        if (a.conference_demandee) joints.push_back(&a);
    Effets sortie;
    std::size_t ouverts = 0;
    for (auto* a : joints)
        if (a->ouvert()) ++ouverts;
    for (auto* a : joints) {
        const auto avant = *std::exchange(a->conference_demandee, std::nullopt);
        if (!a->ouvert()) continue;
        const bool etait_tenu = avant == PhaseAppel::attente || avant == PhaseAppel::transfert;
        if (accepte) {
            // A call that ended meanwhile leaves a conference of one, which is none.
            if (ouverts >= 2) a->vue.conference = true;
            // The held calls join the conference: off hold now.
            if (etait_tenu && a->vue.phase == PhaseAppel::en_cours)
                for (auto& e : vouloir_attente(*a, PhaseAppel::en_cours))
                    sortie.push_back(std::move(e));
            continue;
        }
        // Refused: the held calls were never taken off hold; they show held again.
        if (etait_tenu && a->vue.phase == PhaseAppel::en_cours) a->vue.phase = avant;
    }
    return sortie;
}

}  // namespace tarvenn::coeur
