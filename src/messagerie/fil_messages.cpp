/*
 * Reads the station's message threads from the switch in endless loops, one for the own
 * organisation and one for each further organisation followed. A turn takes the cursor, visibility
 * and generation from the locked state, makes one read, drops the answer if the thread started
 * over meanwhile, then merges and notifies the new messages and waits. The own loop also publishes
 * errors, asks for the SIP account to be registered again after an outage and starts the
 * followers. A follower ends by itself once its organisation leaves the list. Wake signals cut
 * short the waits and the long polls.
 */
#include "messagerie/fil_messages.h"

#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>

#include "execution/runtime.h"
#include "messagerie/acces_messagerie.h"
#include "messagerie/fusion_messages.h"
#include "messagerie/lecture_message.h"
#include "messagerie/module_messagerie.h"
#include "moteur/identifiants.h"
#include "postes/module_postes.h"
#include "standard/identite_poste.h"
#include "standard/module_standard.h"
#include "supervision/inscription_standard.h"

namespace tarvenn::messagerie {

using namespace asio::experimental::awaitable_operators;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

namespace {

constexpr milliseconds attente_sans_lien = 60s;
// First wait after an ordinary error; repeated errors give 5, 10, 20, 40, 80, then 120 s.
constexpr milliseconds attente_initiale = 5s;
constexpr milliseconds attente_erreur_max = 120s;
constexpr milliseconds attente_reponse_vide = 5s;
constexpr milliseconds attente_arriere_plan = 45s;

// Gives 0 when the clock cannot be read, so callers need no error path; the value serves only to
// measure how long a read took.
uint64_t monotone(const coeur::Coeur& c) {
    return c.horloge->maintenant_monotone_ms().value_or(0);
}

// Whichever of the two ends first cancels the other, so a wake-up cuts the pause short. The caller
// is not told which one it was.
asio::awaitable<void> dormir_ou_reveil(coeur::Coeur& c, execution::SignalReveil& reveil, milliseconds duree) {
    auto sommeil = c.horloge->dormir(duree);
    auto attente = reveil.attendre();
    co_await (std::move(sommeil) || std::move(attente));
}

// Where a read of thread `cle` starts: its cursor, whether the interface is visible, and the thread's
// generation, which the answer must still match.
struct Position {
    std::optional<std::string> curseur;
    bool premier_plan = false;
    uint64_t generation = 0;
};

// The three values are copied under a single lock, so they belong to the same moment, and the lock
// is released before any network wait. A thread with no cursor yet gives none.
Position lire_position(coeur::Coeur& c, const std::string& cle) {
    auto fil = messagerie::etat_messagerie(c).verrouiller();
    const auto& m = **fil;
    Position p{std::nullopt, m.premier_plan, m.generation};
    if (auto it = m.curseurs.find(cle); it != m.curseurs.end()) p.curseur = it->second;
    return p;
}

// The thread started over (occupant change, account wipe) since generation `generation`.
bool fil_recommence(coeur::Coeur& c, uint64_t generation) {
    return (*messagerie::etat_messagerie(c).verrouiller())->generation != generation;
}

// One read of thread `organisation` (none: the own one); abandoned with none when `reveil` comes first
// during a long poll.
asio::awaitable<std::optional<std::expected<ReponseMessages, ErreurStandard>>> demander_ou_reveil(
    execution::SignalReveil& reveil, LienStandard lien, std::optional<std::string> curseur, uint32_t attendre,
    std::optional<std::string> organisation, std::string appareil, standard::ClientHttp client) {
    auto lecture = demander_messages_poste(lien, curseur, attendre, organisation, appareil, client);
    // A read that does not ask the switch to wait is left to finish; only a long poll is raced
    // against the wake signal.
    if (attendre == 0) {
        std::expected<ReponseMessages, ErreurStandard> r = co_await std::move(lecture);
        co_return r;
    }
    auto attente = reveil.attendre();
    auto issue = co_await (std::move(lecture) || std::move(attente));
    // Index 1 is the wake signal: the read has been cancelled, and the caller starts again with a
    // fresh cursor and visibility.
    if (issue.index() == 1) co_return std::nullopt;
    co_return std::move(std::get<0>(issue));
}

void lancer_suiveurs(const ClientStandardPartage& s) {
    auto& c = *s->coeur;
    // The list is computed before the loop, and the lock is taken again for each name only while
    // it is inserted. `insert` reports true only for a name not yet present, which keeps a second
    // follower from starting for the same organisation.
    for (const auto& organisation : lister_organisations_suivies(c)) {
        bool nouvelle = false;
        nouvelle = (*messagerie::etat_messagerie(c).verrouiller())
                       ->organisations_suivies.insert(organisation)
                       .second;
        if (nouvelle && c.runtime) c.runtime->lancer(suivre_fil_organisation(s, organisation));
    }
}

// After a good answer: the short pause of an empty long poll answered at once, then the background pace.
asio::awaitable<void> rythme_apres_reponse(coeur::Coeur& c, execution::SignalReveil& reveil, bool vide,
                                           uint32_t attendre, uint64_t debut, bool premier_plan) {
    // Keeps a switch that answers long polls at once from being asked in a tight loop. An empty
    // answer after 300 ms brings a 5 s pause; one after the full 25 s brings none, and the next
    // poll follows directly.
    if (vide && attendre != 0 && monotone(c) - debut < 2000)
        co_await dormir_ou_reveil(c, reveil, attente_reponse_vide);
    if (!premier_plan) co_await dormir_ou_reveil(c, reveil, attente_arriere_plan);
}

}  // namespace

std::string requete_messages(const std::optional<std::string>& curseur, uint32_t attendre,
                             const std::optional<std::string>& organisation, const std::string& appareil) {
    std::vector<std::pair<std::string, std::string>> q;
    if (curseur) q.emplace_back("apres", *curseur);
    // Capped here so that no caller can ask for more than 25 s.
    q.emplace_back("attendre", std::to_string(std::min(attendre, attente_longue_s)));
    q.emplace_back("limite", "200");
    if (organisation) q.emplace_back("organisation", *organisation);
    if (moteur::identifiant_valide(appareil)) q.emplace_back("appareil", appareil);
    return joindre_formulaire(q);
}

asio::awaitable<std::expected<ReponseMessages, ErreurStandard>> demander_messages_poste(
    LienStandard lien, std::optional<std::string> curseur, uint32_t attendre,
    std::optional<std::string> organisation, std::string appareil, standard::ClientHttp client) {
    const auto url =
        lien.base + "/postes/messages?" + requete_messages(curseur, attendre, organisation, appareil);
    auto requete = standard::preparer_requete_standard(client, "GET", url);
    auto envoi = standard::envoyer_requete_standard(std::move(requete), lien.compte);
    standard::ResultatStandard r = co_await std::move(envoi);
    if (!r) co_return std::unexpected(r.error());
    // Errors keep the status of the answer, since the loops choose their wait by it. An unreadable
    // body keeps its 2xx and so gets the ordinary error wait.
    if (r->statut < 200 || r->statut > 299)
        co_return std::unexpected(standard::erreur_reponse_standard(r->statut, r->corps));
    auto reponse = lire_reponse_messages(r->corps, organisation);
    if (!reponse) co_return std::unexpected(ErreurStandard{texte_messages_illisibles, r->statut});
    co_return std::move(*reponse);
}

// Merges the organisations from the station's presence, the standard module and the own thread,
// then removes the own one, which has its own loop. With presence naming A and B and A as the own
// organisation, the result is B.
std::vector<std::string> lister_organisations_suivies(coeur::Coeur& c) {
    const auto propre = (*messagerie::etat_messagerie(c).verrouiller())->organisation;
    std::vector<std::string> liste;
    auto ajouter = [&](const std::string& o) {
        if (std::find(liste.begin(), liste.end(), o) == liste.end()) liste.push_back(o);
    };
    // Must come before the calls to `ajouter`, because it replaces the whole list.
    if (const auto presence = postes::copie_presence_poste(c)) liste = presence->organisations;
    for (const auto& organisation : standard::module_standard(c).organisations())
        ajouter(organisation);
    if (propre) ajouter(*propre);
    // With a single organisation the own thread is enough, even while the own name is not yet
    // known. The count is taken before the own name is removed: A and B make two, and B is still
    // followed.
    if (liste.size() <= 1) return {};
    if (propre) std::erase(liste, *propre);
    return liste;
}

// A missing status, or one without a case here, takes the current error wait; a 403 is one of
// these for the own thread.
milliseconds attente_apres_erreur(const std::optional<uint16_t>& statut, bool suiveur,
                                  milliseconds& attente_erreur) {
    milliseconds attente = attente_erreur;
    if (statut == 401 || (suiveur && statut == 403))
        attente = 600s;
    else if (statut == 404)
        attente = 900s;
    else if (statut == 429)
        attente = 60s;
    // Doubles after the fixed waits too: a first error of 429 waits 60 s, and an ordinary error
    // right after it waits 10 s, not 5.
    attente_erreur = std::min(attente_erreur * 2, attente_erreur_max);
    return attente;
}

// `s` is held by value for as long as the coroutine runs, which keeps the reference `c` taken from
// it usable.
asio::awaitable<void> suivre_fil_messages(ClientStandardPartage s) {
    auto& c = *s->coeur;
    const auto long_client = standard::client_http_standard(*s, true);
    const auto propre_client = standard::construire_client_http(*s, standard::delai_ordinaire, false);
    const auto appareil = standard::identifiant_appareil(c);
    milliseconds attente_erreur = attente_initiale;
    bool reinscrire = false;
    // Allows one immediate retry when the session check returns true; without it, repeated
    // failures would loop with no pause. A good answer allows it again.
    bool relance_faite = false;
    // The empty key stands for the own thread in the cursor map.
    const std::string cle;
    for (;;) {
        auto lien = standard::lien_standard(*s);
        if (!lien) {
            co_await dormir_ou_reveil(c, c.reveil_messages, attente_sans_lien);
            continue;
        }
        const auto [curseur, premier_plan, generation] = lire_position(c, cle);
        // A long poll needs both a visible interface and a cursor; the first read of a thread
        // therefore asks for an answer at once.
        const uint32_t attendre = premier_plan && curseur ? attente_longue_s : 0;
        const auto client = premier_plan ? long_client : propre_client;
        const auto debut = monotone(c);
        const std::optional<std::string> aucune;
        auto lecture =
            demander_ou_reveil(c.reveil_messages, *lien, curseur, attendre, aucune, appareil, client);
        auto issue = co_await std::move(lecture);
        if (!issue) continue;
        // Asked for before the thread started over: neither its messages nor its error are the thread's.
        if (fil_recommence(c, generation)) continue;
        auto& resultat = *issue;
        if (!resultat) {
            const auto& erreur = resultat.error();
            if (verifier_fin_session(s) && !relance_faite) {
                relance_faite = true;
                continue;
            }
            const auto attente = attente_apres_erreur(erreur.statut, false, attente_erreur);
            // No answer, or a 502 to 504, marks an outage. The mark stays through later errors
            // until a good answer, which then asks for registration once.
            if (!erreur.statut || (*erreur.statut >= 502 && *erreur.statut <= 504)) reinscrire = true;
            // Only a 404 makes the messaging unavailable; other errors change the text shown and
            // leave availability as it was.
            coeur::modifier_et_publier(c, etat_messagerie(c), [&](auto& fil) {
                if (erreur.statut == 404) fil->disponible = false;
                fil->erreur = erreur.message;
            });
            co_await dormir_ou_reveil(c, c.reveil_messages, attente);
            continue;
        }
        relance_faite = false;
        attente_erreur = attente_initiale;
        if (reinscrire) {
            reinscrire = false;
            supervision::reinscrire_standard_relais(c);
        }
        auto& reponse = *resultat;
        // Read before the messages are moved away, as the moved vector can no longer tell.
        const bool vide = reponse.messages.empty();
        auto nouveaux = integrer_messages_recus(c, std::move(reponse.messages), std::move(reponse.curseur),
                                                std::move(reponse.organisation), cle, generation);
        notifier_nouveaux_messages(c, std::move(nouveaux));
        servir_message_a_ouvrir(c);
        // Comes after the merge, which receives the organisation named by the answer, so the list
        // of followers is worked out from the state as it then stands.
        lancer_suiveurs(s);
        co_await rythme_apres_reponse(c, c.reveil_messages, vide, attendre, debut, premier_plan);
    }
}

// The name is taken by value because the loop that launches the follower does not outlive it.
asio::awaitable<void> suivre_fil_organisation(ClientStandardPartage s, std::string organisation) {
    auto& c = *s->coeur;
    const auto long_client = standard::client_http_standard(*s, true);
    const auto propre_client = standard::construire_client_http(*s, standard::delai_ordinaire, false);
    const auto appareil = standard::identifiant_appareil(c);
    milliseconds attente_erreur = attente_initiale;
    for (;;) {
        // Checked again on each turn, wake-ups and errors included, so a follower stops at its
        // next turn after the organisation leaves the list.
        const auto suivies = lister_organisations_suivies(c);
        // The name is erased before ending so that `lancer_suiveurs` can start a new follower if
        // the organisation comes back.
        if (std::find(suivies.begin(), suivies.end(), organisation) == suivies.end()) {
            (*messagerie::etat_messagerie(c).verrouiller())->organisations_suivies.erase(organisation);
            co_return;
        }
        auto lien = standard::lien_standard(*s);
        if (!lien) {
            // Followers share a wake signal distinct from that of the own thread.
            co_await dormir_ou_reveil(c, c.reveil_organisations, attente_sans_lien);
            continue;
        }
        const auto [curseur, premier_plan, generation] = lire_position(c, organisation);
        const uint32_t attendre = premier_plan && curseur ? attente_longue_s : 0;
        const auto client = premier_plan ? long_client : propre_client;
        const auto debut = monotone(c);
        const std::optional<std::string> cible = organisation;
        auto lecture =
            demander_ou_reveil(c.reveil_organisations, *lien, curseur, attendre, cible, appareil, client);
        auto issue = co_await std::move(lecture);
        if (!issue) continue;
        if (fil_recommence(c, generation)) continue;
        auto& resultat = *issue;
        if (!resultat) {
            // The result is not used here: a follower has no immediate retry, and it does not
            // publish its error in the shared state.
            verifier_fin_session(s);
            // As a follower, a 403 waits 600 s like a 401 instead of backing off from 5 s.
            const auto attente = attente_apres_erreur(resultat.error().statut, true, attente_erreur);
            co_await dormir_ou_reveil(c, c.reveil_organisations, attente);
            continue;
        }
        attente_erreur = attente_initiale;
        auto& reponse = *resultat;
        const bool vide = reponse.messages.empty();
        auto nouveaux = integrer_messages_recus(c, std::move(reponse.messages), std::move(reponse.curseur),
                                                std::move(reponse.organisation), organisation, generation);
        notifier_nouveaux_messages(c, std::move(nouveaux));
        // `attendre`, `debut` and `premier_plan` are those of the read just made, so the pace
        // follows the visibility seen before it.
        co_await rythme_apres_reponse(c, c.reveil_organisations, vide, attendre, debut, premier_plan);
    }
}

}  // namespace tarvenn::messagerie
