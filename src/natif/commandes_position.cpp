// Location commands and the sharing task. The generation number of the sharing state is what keeps at most
// one task emitting: each task checks it before every fix and again before every event.
#include "natif/commandes_position.h"

#include "commun/temps.h"
#include "natif/commande_native.h"
#include "natif/emission_natif.h"

#include <chrono>

namespace tarvenn::natif {
namespace {

using cadre::ReponseCommande;
using commun::Json;

// Answers the three location commands and runs the background task that repeats fixes during a
// sharing. Starting a share gets a first fix, records a new generation and end time under the
// lock, emits that fix, then launches the task. The task sleeps, checks its generation, and emits
// a position, an error or the end. Stopping, or starting again, only raises the generation; the
// older task notices at its next check and leaves without an event.
constexpr std::chrono::seconds intervalle_partage{30};

std::string texte_fin(std::int64_t jusqua_ms) {
    return commun::formater_rfc3339_ms(jusqua_ms, commun::Decimales::aucune);
}

// The end time goes into every event, while position and text appear only when given: "position"
// carries a fix, "erreur" a text, and "fin" neither.
Json evenement(const char* etat, std::optional<Json> position, std::optional<std::string> texte,
               const std::string& jusqua) {
    Json j = Json::object();
    j["etat"] = etat;
    if (position) j["position"] = std::move(*position);
    if (texte) j["texte"] = std::move(*texte);
    j["jusqua"] = jusqua;
    return j;
}

// Both references must stay valid until the awaited fix is back, so each caller keeps the state
// alive across the wait. The commands pass true for demander, the repeated fixes false.
asio::awaitable<std::expected<Position, std::string>> obtenir(const cadre::EtatsApplication& etats,
                                                              execution::Runtime& runtime, bool demander) {
    auto travail = [demander](ServicesNatifs& s) { return s.obtenir_position(demander); };
    auto tache = executer_natif(etats, runtime, std::move(travail));
    co_return co_await std::move(tache);
}

asio::awaitable<ReponseCommande> position_actuelle(commandes::ContexteCommande contexte,
                                                   commandes::Arguments) {
    auto tache = obtenir(*contexte.etats, *contexte.runtime, true);
    auto fix = co_await std::move(tache);
    if (!fix) co_return std::unexpected(std::move(fix.error()));
    co_return json_position(*fix);
}

// Holds the application state only while it works on one step, so it never outlives the program's end.
asio::awaitable<void> suivre_position(std::weak_ptr<cadre::EtatsApplication> faible,
                                      execution::Runtime& runtime, std::int64_t jusqua_ms, std::string jusqua,
                                      std::uint64_t numero) {
    std::shared_ptr<execution::Horloge> horloge;
    if (auto etats = faible.lock()) horloge = horloge_natif(*etats);
    if (!horloge) co_return;
    for (;;) {
        auto sommeil = horloge->dormir(intervalle_partage);
        // A cancelled sleep ends the task at once, with no "fin" event and the recorded end time
        // left as it is.
        if (co_await std::move(sommeil) == execution::FinAttente::annulee) co_return;
        // Locked again in each round and released at its end, so the 30 s sleep holds no strong
        // reference to the state.
        auto etats = faible.lock();
        auto natif = etats ? etats->obtenir<EtatNatif>() : nullptr;
        if (!natif) co_return;
        auto& partage = natif->partage_position;
        {
            std::lock_guard garde(partage.verrou);
            if (partage.generation != numero) co_return;
        }
        // The end is tested only on waking, before the fix. With an end at 900 s, a task waking at
        // 890 s still sends a position, and "fin" follows at the next waking, after 920 s.
        if (horloge->maintenant_ms() >= jusqua_ms) {
            std::lock_guard garde(partage.verrou);
            // The lock was released since the previous check, so a new share may have taken over;
            // its end time must not be erased here. Clearing the end time also keeps a later stop
            // from sending a second "fin".
            if (partage.generation == numero) {
                partage.jusqua_ms.reset();
                emettre_natif(*etats, "position_v2", evenement("fin", std::nullopt, std::nullopt, jusqua));
            }
            co_return;
        }
        auto tache = obtenir(*etats, runtime, false);
        auto fix = co_await std::move(tache);
        // A failed fix does not end the share: the error is sent and the next attempt follows
        // after another sleep.
        Json donnees = fix ? evenement("position", json_position(*fix), std::nullopt, jusqua)
                           : evenement("erreur", std::nullopt, fix.error(), jusqua);
        // Held while emitting, so that no stop or new share can change the generation between the
        // check and the event.
        std::lock_guard garde(partage.verrou);
        if (partage.generation == numero) emettre_natif(*etats, "position_v2", donnees);
    }
}

asio::awaitable<ReponseCommande> position_suivre(commandes::ContexteCommande contexte,
                                                 commandes::Arguments arguments) {
    const auto duree = duree_partage_s(arguments.requis<std::string>("duree"));
    if (!duree) co_return std::unexpected(std::string(texte_duree_inconnue));
    if (auto services = services_natifs(*contexte.etats); !services)
        co_return std::unexpected(std::move(services.error()));
    // The first fix comes before any change to the sharing state: if it fails, a share already
    // running goes on undisturbed.
    auto tache = obtenir(*contexte.etats, *contexte.runtime, true);
    auto fix = co_await std::move(tache);
    if (!fix) co_return std::unexpected(std::move(fix.error()));
    auto natif = contexte.etats->obtenir<EtatNatif>();
    if (!natif) co_return std::unexpected(std::string(texte_services_indisponibles));

    // The duration counts from the arrival of the first fix, not from the request: "1h" adds 3600
    // * 1000 = 3,600,000 ms.
    const std::int64_t jusqua_ms = horloge_natif(*contexte.etats)->maintenant_ms() + *duree * 1000;
    const std::string jusqua = texte_fin(jusqua_ms);
    std::uint64_t numero = 0;
    {
        std::lock_guard garde(natif->partage_position.verrou);
        // Raised and read under one lock, so two simultaneous starts get different numbers and
        // only the later one stays current.
        numero = ++natif->partage_position.generation;
        natif->partage_position.jusqua_ms = jusqua_ms;
    }
    emettre_natif(*contexte.etats, "position_v2",
                  evenement("position", json_position(*fix), std::nullopt, jusqua));
    contexte.runtime->lancer(
        suivre_position(std::weak_ptr(contexte.etats), *contexte.runtime, jusqua_ms, jusqua, numero));
    Json reponse = Json::object();
    reponse["jusqua"] = jusqua;
    co_return reponse;
}

ReponseCommande position_arreter(const commandes::ContexteCommande& contexte, const commandes::Arguments&) {
    auto natif = contexte.etats->obtenir<EtatNatif>();
    if (!natif) return Json();
    std::optional<std::int64_t> jusqua;
    {
        std::lock_guard garde(natif->partage_position.verrou);
        ++natif->partage_position.generation;
        // Taking the end time out under the lock lets only one caller announce the end. Without an
        // active share there is no event, and the answer is still a null JSON value.
        jusqua = std::exchange(natif->partage_position.jusqua_ms, std::nullopt);
    }
    if (jusqua)
        emettre_natif(*contexte.etats, "position_v2",
                      evenement("fin", std::nullopt, std::nullopt, texte_fin(*jusqua)));
    return Json();
}

}  // namespace

std::optional<std::int64_t> duree_partage_s(std::string_view duree) {
    if (duree == "15min") return 900;
    if (duree == "1h") return 3'600;
    if (duree == "8h") return 28'800;
    return std::nullopt;
}

Json json_position(const Position& p) {
    Json j = Json::object();
    j["lat"] = p.lat;
    j["lon"] = p.lon;
    j["precision"] = p.precision;
    return j;
}

void enregistrer_commandes_position(commandes::Repartiteur& repartiteur) {
    repartiteur.enregistrer("position_actuelle", commandes::CorpsAsync(position_actuelle));
    repartiteur.enregistrer("position_suivre", commandes::CorpsAsync(position_suivre));
    repartiteur.enregistrer("position_arreter", commandes::CorpsSync(position_arreter));
}

}  // namespace tarvenn::natif
