// Incoming video calls: the long poll, the list work and the task's waits.
#include "visio/visios_entrantes.h"
#include "coeur/operations_coeur.h"
#include "commun/json_analyse.h"

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "coeur/construction_etat.h"
#include "coeur/historique_noms.h"
#include "commun/temps.h"
#include "journal/journal.h"
#include "visio/acces_visio.h"
#include "visio/donnees_visio.h"
#include "visio/erreurs_visio.h"
#include "visio/geste_visio.h"
#include "visio/module_visio.h"

namespace tarvenn::visio {

using namespace asio::experimental::awaitable_operators;

namespace {

auto journal_visio() {
    return journal("tarvenn_phone_lib::visio");
}

// Wider than the test in `refus_appel_telephonique`: a call on hold counts here, and so does a
// transfer without a target.
bool en_cours(coeur::PhaseAppel phase) {
    using coeur::PhaseAppel;
    return phase == PhaseAppel::numerotation || phase == PhaseAppel::en_cours ||
           phase == PhaseAppel::attente || phase == PhaseAppel::transfert;
}

std::vector<coeur::VueAppel> vues(coeur::Coeur& c) {
    return coeur::copie_vues_appels(c);
}

bool contient(const std::vector<VisioEntrante>& liste, const std::string& id) {
    return std::any_of(liste.begin(), liste.end(), [&](const auto& v) { return v.appel == id; });
}

// The line is dated from the call's own `depuis` when it has one, otherwise from the time its
// disappearance is noticed. The "visio-" prefix sets its identifier apart from the bare call
// identifier.
LigneHistorique ligne_manquee(const VisioEntrante& v, int64_t maintenant_ms) {
    return coeur::ligne_appel_manque(
        "visio-" + v.appel, v.de.poste, v.de.nom,
        v.depuis ? *v.depuis : commun::formater_rfc3339_ms(maintenant_ms, commun::Decimales::aucune), true);
}

// A clock that gives no value reads as 0, so two such readings make an elapsed time of 0.
uint64_t monotone(const coeur::Coeur& c) {
    return c.horloge->maintenant_monotone_ms().value_or(0);
}

// Sleeps `duree` unless the video wake-up comes first.
asio::awaitable<void> dormir_ou_reveil(coeur::Coeur& c, std::chrono::milliseconds duree) {
    auto sommeil = c.horloge->dormir(duree);
    auto reveil = c.reveil_visio.attendre();
    co_await (std::move(sommeil) || std::move(reveil));
}

}  // namespace

asio::awaitable<std::expected<std::vector<VisioEntrante>, standard::ErreurStandard>>
demander_visios_entrantes(standard::ClientHttp client, standard::LienStandard lien, uint32_t attente_s) {
    // A caller asking for 40 s gets 25; one asking for 10 s keeps 10.
    const auto n = std::min(attente_s, attente_longue_s);
    auto requete = standard::preparer_requete_standard(
        client, "GET", lien.base + "/postes/visio/entrants?attendre=" + std::to_string(n));
    auto compte = lien.compte;
    auto envoi = standard::envoyer_requete_standard(std::move(requete), std::move(compte));
    auto reponse = co_await std::move(envoi);
    if (!reponse) co_return std::unexpected(reponse.error());
    if (reponse->statut != 200) co_return std::unexpected(erreur_visio(reponse->statut, reponse->corps));
    auto doc = commun::analyser_json_borne<nlohmann::json>(reponse->corps);
    // The error carries status 200, which `attente_apres_echec` does not single out, so an
    // unreadable answer is retried after the ordinary pause.
    if (!doc.is_object() || !doc.contains("appels") || !doc["appels"].is_array())
        co_return std::unexpected(standard::ErreurStandard{texte_reponse_illisible, uint16_t{200}});
    std::vector<VisioEntrante> liste;
    for (const auto& element : doc["appels"])
        if (auto v = lire_visio_entrante(element)) liste.push_back(std::move(*v));
    co_return liste;
}

bool appel_telephonique_actif(coeur::Coeur& c) {
    auto v = vues(c);
    return std::any_of(v.begin(), v.end(), [](const auto& a) { return en_cours(a.phase); });
}

// A peer whose number yields no station is skipped, so the result can be shorter than the number
// of calls in progress, or empty while one is under way.
std::vector<std::string> interlocuteur_actif(coeur::Coeur& c) {
    std::vector<std::string> postes;
    for (const auto& a : vues(c))
        if (en_cours(a.phase))
            if (auto p = numero_de_uri_sip(a.numero)) postes.push_back(std::move(*p));
    return postes;
}

std::vector<VisioEntrante> lister_visios_entrantes(coeur::Coeur& c) {
    return (*visios(c).verrouiller())->entrantes;
}

Json json_visios_entrantes(const std::vector<VisioEntrante>& liste) {
    Json tableau = Json::array();
    for (const auto& v : liste)
        tableau.push_back(json_visio_entrante(v));
    return tableau;
}

void publier_visios_entrantes(const ContexteVisio& contexte) {
    auto& c = contexte.coeur();
    actualiser_sonnerie_visio(c);
    // Read again under the lock, so the event carries the list as it stands now, which another
    // task may have changed since the caller's own update.
    auto liste = lister_visios_entrantes(c);
    contexte.emettre_evenement("visio_entrants", json_visios_entrantes(liste));
}

uint64_t generation_visios(coeur::Coeur& c) {
    return (*visios(c).verrouiller())->generation;
}

// Works in two stages. Under the `visios` lock it sorts the offers and updates the record; with
// the lock released it sends the busy answers, writes the missed calls, emits the event and
// announces. What the second stage needs is therefore copied into local lists first.
asio::awaitable<void> traiter_visios_entrantes(std::vector<VisioEntrante> liste,
                                               ContexteVisioPartage contexte, standard::LienStandard lien,
                                               std::optional<uint64_t> generation) {
    auto& c = contexte->coeur();
    const bool telephone = appel_telephonique_actif(c);
    const auto pairs = telephone ? interlocuteur_actif(c) : std::vector<std::string>{};

    std::vector<std::string> a_occuper;
    std::vector<VisioEntrante> disparues;
    std::vector<VisioEntrante> nouvelles;
    bool change = false;
    {
        auto garde = visios(c).verrouiller();
        auto& e = *garde;
        // Compared under the same lock as the update, so a wipe cannot slip in between. Without a
        // `generation` the list is applied unconditionally.
        if (generation && *generation != e->generation) co_return;
        const bool visio = e->courante.has_value();
        const bool occupe = visio || telephone;
        std::vector<VisioEntrante> montrees;
        for (const auto& v : liste) {
            // The person already on the phone may move to video: during a call with station 12, an
            // offer from 12 is shown while one from 15 is answered busy. A current video call
            // removes this exception.
            const bool pair =
                !visio && v.de.poste && std::find(pairs.begin(), pairs.end(), *v.de.poste) != pairs.end();
            if (occupe && !pair) {
                // The switch may list the same call poll after poll, or twice in one list; it is
                // answered busy once.
                if (!e->occupees.contains(v.appel) &&
                    std::find(a_occuper.begin(), a_occuper.end(), v.appel) == a_occuper.end())
                    a_occuper.push_back(v.appel);
            } else if (!e->ecartees.contains(v.appel)) {
                montrees.push_back(v);
            }
        }
        // Runs before the busy calls join `ecartees` below, so a call shown earlier and now
        // answered busy still counts as gone and gets its missed line. Calls set aside before this
        // list do not.
        for (const auto& ancienne : e->entrantes)
            if (!contient(montrees, ancienne.appel) && !e->ecartees.contains(ancienne.appel))
                disparues.push_back(ancienne);
        for (const auto& v : montrees)
            if (!contient(e->entrantes, v.appel)) nouvelles.push_back(v);
        // Equal sizes alone prove nothing: going from A, B to B, C keeps two entries, but C is
        // new. A call whose details change under the same identifier is stored without an event.
        change = montrees.size() != e->entrantes.size() || !nouvelles.empty();
        // Marked before the answers are sent, so a failed send is not repeated at the next poll.
        // `ecartees` also keeps the call off the list if the station becomes free while it is
        // still offered.
        for (const auto& id : a_occuper) {
            e->occupees.insert(id);
            e->ecartees.insert(id);
        }
        e->entrantes = montrees;
        const auto maintenant = monotone(c);
        // Forgetting the calls no longer shown gives one that comes back a fresh time. For the
        // others `try_emplace` keeps the first: seen at 5000 and again at 30000, a call stays at
        // 5000.
        std::erase_if(e->vues_depuis, [&](const auto& p) { return !contient(montrees, p.first); });
        for (const auto& v : montrees)
            e->vues_depuis.try_emplace(v.appel, maintenant);
    }

    for (const auto& id : a_occuper) {
        journal_visio()->info("appel vidéo reçu pendant un appel : occupé");
        auto client = standard::client_http_standard(*contexte->standard, false);
        auto verifier =
            VerificationLien([contexte](std::string_view l) { return contexte->verifier_lien(l); });
        const std::string occupe = "occupe";
        const std::string refuser = "refuser";
        auto envoi = geste_visio(client, lien, id, occupe, verifier);
        auto r = co_await std::move(envoi);
        // A 404 to "occupe" is followed by "refuser" for the same call. Other failures are
        // dropped, and so is the result of the refusal.
        if (!r && r.error().statut == 404) {
            auto refus = geste_visio(client, lien, id, refuser, verifier);
            (void)co_await std::move(refus);
        }
    }

    for (const auto& v : disparues) {
        // `insert` tells whether the call was already noted, which limits it to one history line.
        // The lock ends with this condition, before the history is written.
        if (!(*visios(c).verrouiller())->manquees_notees.insert(v.appel).second) continue;
        coeur::ajouter_ligne_historique(c, ligne_manquee(v, c.maintenant()));
    }

    // Comes before the announcement, so the page has the list when the application is brought
    // forward.
    if (change) publier_visios_entrantes(*contexte);

    // Several new calls at once make a single announcement, naming the first.
    if (!nouvelles.empty()) {
        c.hote->montrer_application();
        c.hote->afficher_appel_entrant(titre_appel_video,
                                       fmt::format("{} vous appelle en vidéo.", nouvelles.front().de.nom));
    }
}

// Successive transport failures starting from 5 s wait 5, 10, 20, 40, 80, then 120 s. A 401 at the
// start waits 600 s and leaves the pause at 10.
std::chrono::seconds attente_apres_echec(std::optional<uint16_t> statut, std::chrono::seconds& pause) {
    std::chrono::seconds attente = pause;
    if (statut == 401)
        attente = std::chrono::seconds(600);
    else if (statut == 404)
        attente = std::chrono::seconds(900);
    else if (statut == 429)
        attente = std::chrono::seconds(60);
    pause = std::min(pause * 2, std::chrono::seconds(pause_max));
    return attente;
}

asio::awaitable<void> attendre_visios_entrantes(ContexteVisioPartage contexte) {
    auto& c = contexte->coeur();
    const auto client = standard::client_http_standard(*contexte->standard, true);
    std::chrono::seconds pause = pause_initiale;
    // Taken before the loop, so the first round publishes nothing unless a wipe comes in between.
    uint64_t generation_montree = generation_visios(c);
    for (;;) {
        // After an account wipe the page is told that nothing is offered any more.
        const auto generation = generation_visios(c);
        if (generation != generation_montree) {
            generation_montree = generation;
            publier_visios_entrantes(*contexte);
        }
        auto lien = standard::lien_standard(*contexte->standard);
        if (!lien) {
            co_await dormir_ou_reveil(c, attente_sans_lien);
            continue;
        }
        const auto debut = monotone(c);
        auto lecture = demander_visios_entrantes(client, *lien, attente_longue_s);
        // A wake-up abandons the poll under way; the loop then reads the generation and the link
        // afresh.
        auto reveil = c.reveil_visio.attendre();
        auto issue = co_await (std::move(lecture) || std::move(reveil));
        if (issue.index() == 1) continue;
        auto& resultat = std::get<0>(issue);
        if (resultat) {
            pause = pause_initiale;
            // Passes the generation read before the request, so a list that crossed a wipe is
            // recognised as old.
            auto traitement = traiter_visios_entrantes(std::move(*resultat), contexte, *lien, generation);
            co_await std::move(traitement);
            // Keeps a switch that answers at once from being polled in a tight loop. The division
            // drops the fraction: 1999 ms counts as 1 and pauses, 2000 ms counts as 2 and polls
            // again directly.
            if ((monotone(c) - debut) / 1000 < 2) co_await dormir_ou_reveil(c, pause_reponse_rapide);
            continue;
        }
        const auto attente = attente_apres_echec(resultat.error().statut, pause);
        co_await dormir_ou_reveil(c, attente);
    }
}

}  // namespace tarvenn::visio
