/*
 * Keeps the space up to date with the service, either in one short pass or by a long poll. The
 * long poll has three stages: a first frame on the space prepares the request, the HTTP wait runs
 * outside any frame so that other commands can use the space meanwhile, and a second frame applies
 * the answer. The space's generation links the two frames, and the conversation marks carry a
 * pause from one poll to the next. The returned state tells the caller whether to poll again at
 * once, wait or stop.
 */
#include "e2e/synchro_longue_e2e.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>

#include "chiffrement-perso/conversations.h"
#include "e2e/annuaire_e2e.h"
#include "e2e/espace_personnel.h"
#include "e2e/evenements_e2e.h"
#include "e2e/journal_e2e.h"
#include "e2e/membres_e2e.h"
#include "e2e/synchronisation_e2e.h"

namespace tarvenn::e2e {

namespace {

using chiffrement::ErreurService;

// Milliseconds since boot, counting time spent suspended and unaffected by changes to the wall
// clock. Only differences between two readings mean anything.
std::int64_t maintenant_synchro_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Accepts a plain count of seconds, with blanks around it: " 120 " gives 120. A sign, a unit, an
// HTTP date or a number too large for 64 bits gives nothing, because from_chars must succeed and
// consume the whole text.
std::optional<std::uint64_t> secondes_reessai(std::string_view texte) {
    while (!texte.empty() && (texte.front() == ' ' || texte.front() == '\t'))
        texte.remove_prefix(1);
    while (!texte.empty() && (texte.back() == ' ' || texte.back() == '\t'))
        texte.remove_suffix(1);
    if (texte.empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), n);
    if (erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
    return n;
}

// The keys of an object in ascending byte order.
std::vector<std::string> cles_synchro_triees(const JsonE2e& objet) {
    std::vector<std::string> cles;
    if (!objet.is_object()) return cles;
    for (auto it = objet.begin(); it != objet.end(); ++it)
        cles.push_back(it.key());
    std::ranges::sort(cles);
    return cles;
}

// A missing member, or a parent that is not an object, gives a shared null, so lookups can be
// chained on an answer of unknown shape. A member found is returned by reference into `objet`,
// which must therefore outlive it.
const JsonE2e& membre_synchro(const JsonE2e& objet, const char* nom) {
    static const JsonE2e nul;
    if (!objet.is_object()) return nul;
    auto it = objet.find(nom);
    return it != objet.end() ? *it : nul;
}

// `reessayerDans` is present in every result and null when no delay is given, so the caller always
// reads the same three members.
JsonE2e resultat_long(JsonE2e nouveaux, const char* etat, std::optional<std::uint64_t> reessayer = {}) {
    JsonE2e r;
    r["nouveaux"] = std::move(nouveaux);
    r["etat"] = etat;
    r["reessayerDans"] = reessayer ? JsonE2e(*reessayer) : JsonE2e();
    return r;
}

// The expected devices of a Welcome: the `appareils` the answer's `groupes` gives for its conversation.
std::optional<std::vector<std::string>> appareils_attendus(const JsonE2e& groupes, const JsonE2e& welcome) {
    const JsonE2e& conversation = membre_synchro(welcome, "conversationId");
    if (!conversation.is_string()) return std::nullopt;
    const JsonE2e& groupe = membre_synchro(groupes, conversation.get<std::string>().c_str());
    const JsonE2e& appareils = membre_synchro(groupe, "appareils");
    // No list at all is kept distinct from an empty one: an array whose ids are all unreadable
    // still returns a list, with nothing in it.
    if (!appareils.is_array()) return std::nullopt;
    std::vector<std::string> ids;
    for (const JsonE2e& a : appareils)
        if (auto id = lire_appareil_id(a)) ids.push_back(std::move(*id));
    return ids;
}

// What the first frame hands over to the request and to the second frame: the events of the
// directory refresh, the request body, and the generation the body was built from.
struct PreparationSynchro {
    JsonE2e evenements = JsonE2e::array();
    JsonE2e corps;
    std::uint64_t generation = 0;
};

// Applies a 200 answer to the space as it is now. The events of this step are appended.
chiffrement::ResultatService<bool> appliquer_reponse_longue(EspacePersonnel& espace, const JsonE2e& reponse,
                                                            EvenementsE2e& evenements) {
    // `suite` means there is more to fetch at once. It starts from the service's own flag and can
    // only turn true afterwards.
    bool suite =
        membre_synchro(reponse, "suite").is_boolean() && membre_synchro(reponse, "suite").get<bool>();
    const JsonE2e& groupes = membre_synchro(reponse, "groupes");
    const JsonE2e& welcomes = membre_synchro(reponse, "welcomes");
    // Welcomes come before messages because joining adds groups, and the loop below ignores
    // messages of unknown ones. A join also asks for another poll, as this request held no cursor
    // for the new conversation.
    if (welcomes.is_array())
        for (const JsonE2e& welcome : welcomes) {
            auto r = traiter_welcome(espace, welcome, appareils_attendus(groupes, welcome));
            if (!r) return std::unexpected(r.error());
            for (auto& ev : *r) {
                if (std::holds_alternative<EvenementE2e::Rejoint>(ev.valeur)) suite = true;
                evenements.push_back(std::move(ev));
            }
        }

    std::set<std::string> arretees;
    const JsonE2e& messages = membre_synchro(reponse, "messages");
    for (const auto& id : cles_synchro_triees(messages)) {
        auto info = espace.client.groupes.find(id);
        if (info == espace.client.groupes.end() || info->second.retire) continue;
        // True means that reading this conversation has stopped. The mark then keeps it out of the
        // cursors of later polls until the pause is over, so it does not make each long poll
        // return immediately.
        auto arret = appliquer_entree(espace, id, messages[id], evenements);
        if (!arret) {
            // Run on the error path too, so that the entries already applied before the failure
            // are closed off properly.
            terminer_sauvegardes(espace);
            return std::unexpected(arret.error());
        }
        if (*arret) {
            arretees.insert(id);
            espace.marques_conversations[id] = static_cast<std::uint64_t>(maintenant_synchro_ms());
        } else if (!suite && messages[id].size() < taille_page_journal) {
            // Its log read to the end.
            finir_reprise(espace, id);
        }
    }
    terminer_sauvegardes(espace);

    // Devices are removed only once the logs are read to the end; with entries still to come, the
    // local view of the group may be behind the service's. Halted conversations are left out for
    // the same reason.
    if (!suite)
        for (const auto& id : cles_synchro_triees(groupes)) {
            auto info = espace.client.groupes.find(id);
            if (arretees.contains(id) || info == espace.client.groupes.end() || info->second.retire) continue;
            retirer_appareils_du_groupe(espace, id, membre_synchro(groupes[id], "aRetirer"));
        }
    return suite;
}

}  // namespace

// The header wins over the body, and 5 seconds serve when neither is usable. The result is held
// between 1 and 300: "0" gives 1, "3600" gives 300, and a date in the header with 30 in the body
// gives 30.
std::uint64_t delai_reessai(const std::optional<std::string>& retry_after, const JsonE2e& corps) {
    std::uint64_t delai = 5;
    if (auto lu = retry_after ? secondes_reessai(*retry_after) : std::nullopt)
        delai = *lu;
    else if (const JsonE2e& m = membre_synchro(corps, "reessayerDans"); m.is_number_unsigned())
        delai = m.get<std::uint64_t>();
    else if (m.is_number_integer() && m.get<std::int64_t>() >= 0)
        delai = static_cast<std::uint64_t>(m.get<std::int64_t>());
    return std::clamp<std::uint64_t>(delai, 1, 300);
}

// The whole exchange runs inside one frame, unlike the long poll, which leaves the space between
// its two.
std::expected<JsonE2e, std::string> synchroniser_e2e(EtatE2e& e) {
    return e.avec_espace([](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        auto r = synchroniser_conversations(espace);
        if (!r) return std::unexpected(message_erreur_service(r.error()));
        return json_evenements(*r);
    });
}

std::expected<JsonE2e, std::string> synchroniser_long_e2e(EtatE2e& e, std::optional<std::uint64_t> attendre) {
    // An absent wait means the longest one, and a larger request is cut down to it.
    const std::uint64_t attente = std::min(attendre.value_or(attente_longue_max_s), attente_longue_max_s);

    PreparationSynchro p;
    auto prepare = e.avec_espace(
        [&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
            // Read in the same frame as the cursors, so it names the very space the request
            // describes.
            p.generation = e.generation();
            const std::int64_t maintenant = maintenant_synchro_ms();
            bool sauver = false;
            const auto dernier = espace.dernier_rafraichissement_annuaire;
            if (!dernier ||
                maintenant - static_cast<std::int64_t>(*dernier) >= rafraichissement_annuaire_long_ms) {
                // A failed refresh does not stop the poll. Its time is not recorded, so the next
                // poll tries again.
                if (auto r = actualiser_annuaire(espace, {espace.client.compte_id})) {
                    p.evenements = json_evenements(*r);
                    espace.dernier_rafraichissement_annuaire = static_cast<std::uint64_t>(maintenant);
                }
                sauver = true;
            }
            // Lifts expired pauses before the cursors are gathered, so those conversations are
            // asked for in this very request.
            std::erase_if(espace.marques_conversations, [&](const auto& marque) {
                return maintenant - static_cast<std::int64_t>(marque.second) >= pause_conversation_ms;
            });
            JsonE2e curseurs = JsonE2e::object();
            std::size_t n = 0;
            for (const auto& id : chiffrement::conversations_actives(espace.client)) {
                // `n` counts the conversations kept, not those visited, so a paused one takes no
                // place under the limit. A conversation never read yet is sent with a null cursor.
                if (n == curseurs_longs_max) break;
                if (espace.marques_conversations.contains(id)) continue;
                auto c = espace.curseurs.find(id);
                curseurs[id] = c != espace.curseurs.end() ? JsonE2e(c->second) : JsonE2e();
                ++n;
            }
            p.corps["appareilId"] = espace.client.appareil_id;
            p.corps["curseurs"] = std::move(curseurs);
            p.corps["attendre"] = attente;
            p.corps["limite"] = taille_page_journal;
            // Written only after a refresh attempt; if the write fails, the poll ends before any
            // request leaves.
            if (sauver)
                if (auto s = e.ecrire_espace(espace); !s) return std::unexpected(std::move(s.error()));
            return JsonE2e();
        },
        EtatE2e::OptionsEspace{std::nullopt, false});
    if (!prepare) return prepare;

    // The session is read again for each poll: a reconnection since the space was loaded is taken up.
    auto connexion = e.connecter();
    if (!connexion) return std::unexpected(std::move(connexion.error()));
    LimitesRequeteE2e limites;
    // The timeout exceeds the wait asked of the service by a margin; with equal values, a quiet
    // poll would end as a network error instead of an empty answer.
    limites.totale = std::chrono::seconds(attente + marge_attente_longue_s);
    auto reponse = requete_http_e2e(*connexion, "POST", "/sync", p.corps, limites);
    if (!reponse)
        return std::unexpected(
            message_erreur_service(ErreurService{ErreurService::Injoignable{reponse.error()}}));
    const JsonE2e corps = corps_json_e2e(reponse->corps);
    if (reponse->statut == 404) return std::unexpected(texte_appareil_non_reconnu);
    // Being replaced or rate-limited is a state, not an error, so the directory events already
    // obtained still reach the caller. Any other 409 falls through to the general error below.
    if (reponse->statut == 409 && membre_synchro(corps, "motif") == "REMPLACEE")
        return resultat_long(std::move(p.evenements), "remplacee");
    if (reponse->statut == 429)
        return resultat_long(std::move(p.evenements), "limite",
                             delai_reessai(reponse->en_tete("Retry-After"), corps));
    if (reponse->statut != 200) {
        const JsonE2e& erreur = membre_synchro(corps, "erreur");
        return std::unexpected(message_erreur_service(
            ErreurService{ErreurService::Statut{static_cast<std::uint16_t>(reponse->statut),
                                                erreur.is_string() ? erreur.get<std::string>() : ""}}));
    }

    // The answer applies to the space as it is after the wait, and never to one made after an erase.
    return e.avec_espace(
        [&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
            EvenementsE2e evenements;
            auto suite = appliquer_reponse_longue(espace, corps, evenements);
            if (!suite) return std::unexpected(message_erreur_service(suite.error()));
            // Events of the first frame go first, since they happened before the wait.
            JsonE2e nouveaux = std::move(p.evenements);
            for (const auto& ev : evenements)
                nouveaux.push_back(json_evenement(ev));
            return resultat_long(std::move(nouveaux), *suite ? "suite" : "ok");
        },
        EtatE2e::OptionsEspace{p.generation, true});
}

}  // namespace tarvenn::e2e
