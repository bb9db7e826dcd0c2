// The call-event queue's passes: posting in order, back-off, and applying the relay's answers.
#include "dorsaline/file_evenements.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <limits>
#include <map>

#include "coeur/historique_noms.h"
#include "coeur/operations_coeur.h"
#include "commun/json_analyse.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/lecture_json_relais.h"
#include "dorsaline/module_dorsaline.h"
#include "reglages/ecriture_listes.h"
#include "suivi/enregistrement.h"

namespace tarvenn::dorsaline {
namespace {

using namespace asio::experimental::awaitable_operators;
using commun::Json;

int64_t secondes(int64_t ms) {
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

uint32_t plus_un(uint32_t n) {
    return n == std::numeric_limits<uint32_t>::max() ? n : n + 1;
}

// One failure of the head element: tentatives + 1, then the relay's own delay or the back-off.
void reculer(ElementFile& element, int64_t maintenant, std::optional<uint64_t> reessayer_apres) {
    element.tentatives = plus_un(element.tentatives);
    element.prochain_essai = reessayer_apres ? ajouter_sature(maintenant, *reessayer_apres)
                                             : maintenant + attente_evenement(element.tentatives);
}

std::optional<suivi::ContactBrut> lire_contact(const Json& valeur, bool& lisible) {
    if (valeur.is_null()) return std::nullopt;
    auto contact = lire_contact_brut(valeur.dump());
    if (!contact) lisible = false;
    return contact ? std::optional(std::move(*contact)) : std::nullopt;
}

struct Traite {
    ElementFile element;
    std::optional<ReponseEvenement> reponse;
};

// A recording's consent given by an answer to a call's end, for its history line.
struct MarqueLigne {
    std::string id_appel;
    bool accepte = false;
};

// What an answer to a call's end changes in the link (its lock held): the status, then the recording's
// upload entry when it is sealed already, or else the consent it waits for; `lignes` gives each answered
// call's history line state (none: no line). Hands back the history line to mark, if the entry was there
// (the upload queue is then to be saved).
std::optional<MarqueLigne> appliquer_fin(
    LienDorsaline& lien, const std::map<std::string, std::optional<EtatEnregistrement>>& lignes,
    const Traite& t) {
    const auto& r = *t.reponse;
    const auto& id = t.element.id_appel;
    const AccordEnregistrement accord = r.enregistrement.value_or(AccordEnregistrement{false, false});
    if (r.enregistrement) lien.statut.enregistrement_accepte = r.enregistrement->accepte;
    auto tv = std::find_if(lien.televersements.begin(), lien.televersements.end(),
                           [&](const Televersement& x) { return x.id_appel == id; });
    if (tv == lien.televersements.end()) {
        // The consent waits for the recording's seal only while one is to come: a call recorded but not
        // sealed yet (or one whose line is gone). The seal takes it out; the other calls leave nothing.
        const auto ligne = lignes.find(id);
        if (ligne == lignes.end() || !ligne->second || *ligne->second == EtatEnregistrement::en_attente)
            lien.accords_enregistrement[id] = accord.accepte;
        return std::nullopt;
    }
    tv->accepte = accord.accepte;
    return MarqueLigne{id, accord.accepte};
}

// What the answers change in the calls' table (its lock held): the caller's name given by an answer to a
// ring. Hands back the card to open, if an answer asks for one (`ouvrir_fiche`: the settings open every
// card given).
std::optional<std::string> appliquer_aux_appels(coeur::TableAppels& table, bool ouvrir_fiche,
                                                const std::string& origine,
                                                const std::vector<Traite>& traites) {
    std::optional<std::string> derniere;
    for (const auto& t : traites) {
        if (!t.reponse || t.element.type_evenement != "SONNE") continue;
        const auto& r = *t.reponse;
        if (r.contact && r.contact->statut == "CONNU")
            nommer_appel_relais(table.appels, t.element.id_appel, *r.contact);
        if ((ouvrir_fiche || r.ouvrir_fiche) && r.fiche) derniere = suivi::url_admin(origine, *r.fiche);
    }
    return derniere;
}

// The history line of each sealed recording whose consent came (its lock held): whether one changed.
bool marquer_lignes(coeur::LignesHistorique& historique, const std::vector<MarqueLigne>& marques) {
    bool change = false;
    for (const auto& m : marques) {
        auto ligne = std::find_if(historique.begin(), historique.end(),
                                  [&](const LigneHistorique& l) { return l.id == m.id_appel; });
        if (ligne == historique.end()) continue;
        ligne->enregistrement = m.accepte ? EtatEnregistrement::en_attente : EtatEnregistrement::local;
        change = true;
    }
    return change;
}

}  // namespace

std::optional<ReponseEvenement> lire_reponse_evenement(std::string_view corps) {
    auto v = commun::analyser_json_strict(corps);
    if (!v || !v->is_object()) return std::nullopt;
    ReponseEvenement r;
    bool lisible = true;
    if (const auto* fiche = lecture::membre(*v, "fiche"); fiche && !fiche->is_null()) {
        if (!fiche->is_object() || !lecture::texte(*fiche, "url", r.fiche)) return std::nullopt;
    }
    if (const auto* contact = lecture::membre(*v, "contact")) r.contact = lire_contact(*contact, lisible);
    std::optional<std::string> resultat;
    if (!lisible || !lecture::texte(*v, "resultat", resultat)) return std::nullopt;
    if (const auto* ouvrir = lecture::membre(*v, "ouvrirFiche"); ouvrir && !ouvrir->is_null()) {
        if (!ouvrir->is_boolean()) return std::nullopt;
        r.ouvrir_fiche = ouvrir->get<bool>();
    }
    if (const auto* accord = lecture::membre(*v, "enregistrement"); accord && !accord->is_null()) {
        if (!accord->is_object()) return std::nullopt;
        AccordEnregistrement a;
        for (auto [nom, cible] :
             {std::pair{"accepte", &a.accepte}, std::pair{"supprimerApres", &a.supprimer_apres}}) {
            const auto* m = lecture::membre(*accord, nom);
            if (!m || m->is_null()) continue;
            if (!m->is_boolean()) return std::nullopt;
            *cible = m->get<bool>();
        }
        r.enregistrement = a;
    }
    return r;
}

int64_t attente_evenement(uint32_t tentatives) {
    return std::min<int64_t>(int64_t{5} << std::min<uint32_t>(tentatives, 7), 600);
}

int64_t ajouter_sature(int64_t maintenant, uint64_t secondes) {
    constexpr auto max = std::numeric_limits<int64_t>::max();
    if (maintenant >= 0 && secondes > static_cast<uint64_t>(max - maintenant)) return max;
    if (maintenant < 0 && secondes > static_cast<uint64_t>(max)) return max;
    return maintenant + static_cast<int64_t>(secondes);
}

void nommer_appel_relais(std::vector<coeur::Appel>& appels, std::string_view id_appel,
                         const suivi::ContactBrut& contact) {
    auto it = std::find_if(appels.begin(), appels.end(),
                           [&](const coeur::Appel& a) { return a.vue.id == id_appel && a.ouvert(); });
    if (it == appels.end() || !contact.nom || it->vue.source_nom == coeur::SourceNom::standard) return;
    it->vue.nom = contact.nom;
    it->vue.source_nom = coeur::SourceNom::dorsaline;
}

asio::awaitable<void> passe_file_evenements(coeur::CoeurPartage c, ClientRelais client) {
    auto connexion = connexion_courante(*c, client);
    if (!connexion) co_return;
    auto& partie = lien_dorsaline(*c);
    std::vector<ElementFile> file;
    uint64_t generation_relais = 0;
    {
        // The taken events stay in the link, and so in file.kzv, until the relay has answered each of them;
        // those of a pass that did not end (cancelled) come first again.
        auto lien = partie.verrouiller();
        lien->file_en_cours = file_a_enregistrer(*lien).elements;
        lien->file_evenements.elements.clear();
        file = lien->file_en_cours;
        generation_relais = lien->generation_relais;
    }
    const int64_t maintenant = secondes(c->maintenant());

    // The relay answered the head event for good: it leaves the link, then the file.
    auto retirer = [&c, &partie](const ElementFile& element) {
        coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
        auto lien = partie.verrouiller();
        auto& en_cours = lien->file_en_cours;
        auto it = std::find_if(en_cours.begin(), en_cours.end(),
                               [&](const ElementFile& x) { return x.id_evenement == element.id_evenement; });
        if (it != en_cours.end()) en_cours.erase(it);
        sauvegarde = ecrire_file_evenements(*c, *lien);
    };

    std::vector<Traite> traites;
    bool refus_acces = false, refus_signature = false, sans_statut = false;
    std::size_t tete = 0;
    while (tete < file.size() && file[tete].prochain_essai <= maintenant) {
        auto& element = file[tete];
        RequeteRelais requete{"POST", "/evenements", element.corps, false};
        auto copie = *connexion;
        auto envoi = requete_signee_relais(copie, requete);
        auto reponse = co_await std::move(envoi);
        if (!reponse) {
            sans_statut = true;
            reculer(element, maintenant, std::nullopt);
            break;
        }
        const auto statut = reponse->statut;
        if (statut >= 200 && statut <= 299) {
            traites.push_back({element, lire_reponse_evenement(reponse->corps)});
        } else if (statut == 403) {
            element.tentatives = plus_un(element.tentatives);
            element.prochain_essai = maintenant + attente_refus_s;
            refus_acces = true;
            break;
        } else if (statut == 401 || statut == 429 || statut >= 500) {
            refus_signature = statut == 401;
            reculer(element, maintenant, reponse->reessayer_apres);
            break;
        } else {
            traites.push_back({element, std::nullopt});
        }
        retirer(element);
        ++tete;
    }

    // The history line state of each call whose end was answered, copied before the link's lock is taken.
    std::map<std::string, std::optional<EtatEnregistrement>> lignes;
    for (const auto& t : traites)
        if (t.reponse && t.element.type_evenement == "FIN") lignes.emplace(t.element.id_appel, std::nullopt);
    coeur::lire_enregistrements_historique(*c, lignes);
    std::vector<MarqueLigne> marques;
    {
        coffre::EcrivainDiffere::Depart sauvegarde, sauvegarde_televersements;  // let go after the lock below
        auto lien = partie.verrouiller();
        // The relay was forgotten meanwhile: what it did not take is not given to the next one.
        const bool oublie = lien->generation_relais != generation_relais;
        if (!oublie) {
            File reste{
                std::vector<ElementFile>(file.begin() + static_cast<std::ptrdiff_t>(tete), file.end())};
            for (auto& element : lien->file_evenements.elements)
                ajouter_element_file(reste, std::move(element));
            lien->file_evenements = std::move(reste);
            lien->file_en_cours.clear();
            lien->statut.en_ligne = !sans_statut;
            if (refus_acces) lien->statut.actif = false;
            sauvegarde = ecrire_file_evenements(*c, *lien);
        }
        for (const auto& t : traites) {
            if (!t.reponse) continue;
            if (!oublie) lien->statut.actif = true;
            if (t.element.type_evenement == "FIN")
                if (auto m = appliquer_fin(*lien, lignes, t)) marques.push_back(std::move(*m));
        }
        if (!marques.empty()) sauvegarde_televersements = ecrire_televersements(*c, lien->televersements);
    }
    if (refus_signature && c->hote) c->hote->diffuser_message(texte_signature_refusee);
    // The pass's outcome and the answers applied show in one publication.
    auto marquer = [&](coeur::LignesHistorique& historique) {
        return marquer_lignes(historique, marques) ? coeur::SuiteHistorique::revision
                                                   : coeur::SuiteHistorique::aucune;
    };
    if (!marques.empty()) (void)coeur::modifier_historique(*c, marquer, {});
    const bool ouvrir_fiche = coeur::copie_reglages(*c).ouvrir_fiche_automatiquement;
    const auto fiche = coeur::modifier_appels_et_publier(*c, [&](coeur::TableAppels& table) {
        return appliquer_aux_appels(table, ouvrir_fiche, connexion->origine, traites);
    });
    if (fiche && c->hote) c->hote->ouvrir_navigateur(*fiche);
    if (std::any_of(traites.begin(), traites.end(),
                    [](const Traite& t) { return t.element.type_evenement == "FIN"; }))
        c->reveil_televersements.reveiller();
}

asio::awaitable<void> traiter_file_evenements(coeur::CoeurPartage c, ClientRelais client) {
    for (;;) {
        auto sommeil = c->horloge->dormir(std::chrono::seconds(10));
        auto reveil = c->reveil_file.attendre();
        co_await (std::move(sommeil) || std::move(reveil));
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
            co_return;
        auto passe = passe_file_evenements(c, client);
        co_await std::move(passe);
    }
}

}  // namespace tarvenn::dorsaline
