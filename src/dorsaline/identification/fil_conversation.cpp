// The conversation thread of a call's client.
#include "dorsaline/identification/fil_conversation.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "coeur/construction_etat.h"
#include "coeur/operations_coeur.h"
#include "commun/json_analyse.h"
#include "commun/json_ecriture.h"
#include "commun/texte.h"
#include "commun/url.h"
#include "dorsaline/identification/client_appelant.h"
#include "dorsaline/identification/textes_identification.h"

namespace tarvenn::dorsaline {
namespace {

using J = commun::Json;

// An absent member, one that is not a string and one holding only blanks all give nothing, so
// callers can go on to their next choice with a single test.
std::optional<std::string> texte_non_vide(const J& objet, const char* cle) {
    auto it = objet.find(cle);
    if (it == objet.end() || !it->is_string()) return std::nullopt;
    auto t = commun::rogner(it->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// Line breaks unified, each line collapsed and trimmed, runs of empty lines reduced to one and removed at
// both ends, then at most 4000 characters with "…".
std::string nettoyer_texte_fil(std::string_view brut) {
    // For example `a\r\n\r\n\r\nb` becomes `a\n\n\nb`, then the lines `a`, empty, empty, `b`, and
    // finally `a\n\nb`.
    std::string unifie;
    for (std::size_t i = 0; i < brut.size(); ++i) {
        if (brut[i] == '\r') {
            unifie += '\n';
            // Skips the second half of a `\r\n` pair, which would otherwise count as two breaks
            // and add an empty line.
            if (i + 1 < brut.size() && brut[i + 1] == '\n') ++i;
        } else {
            unifie += brut[i];
        }
    }
    std::vector<std::string> lignes;
    std::size_t debut = 0;
    while (true) {
        auto fin = unifie.find('\n', debut);
        // On the last line `fin` is npos and substr stops at the end of the text. An empty input
        // gives one empty line, hence an empty result.
        lignes.push_back(resserrer_espaces(std::string_view(unifie).substr(debut, fin - debut)));
        if (fin == std::string::npos) break;
        debut = fin + 1;
    }
    std::string sortie;
    bool vide_en_attente = false;
    bool premiere = true;
    for (const auto& l : lignes) {
        if (l.empty()) {
            // An empty line is only remembered, and written once a further line follows. Leading
            // ones are forgotten because nothing precedes them, trailing ones because nothing
            // comes after.
            vide_en_attente = !premiere;
            continue;
        }
        if (!premiere) sortie += vide_en_attente ? "\n\n" : "\n";
        sortie += l;
        premiere = false;
        vide_en_attente = false;
    }
    return couper_avec_points(sortie, 4000);
}

}  // namespace

std::optional<EntreeFil> mettre_en_forme_fil(const J& message) {
    if (!message.is_object()) return std::nullopt;
    EntreeFil e;
    auto sante = message.find("sante");
    // Only the JSON boolean true counts; the text `"true"` or the number 1 does not.
    const bool est_sante = sante != message.end() && sante->is_boolean() && sante->get<bool>();
    if (est_sante) {
        // The message's own text and subject are never read in this branch, so neither reaches the
        // interface. Date, direction and author are still filled in below.
        e.texte = texte_entree_sante;
    } else {
        std::optional<std::string> brut;
        // The first member that is not blank wins, so a `texte` of spaces gives way to `contenu`,
        // then to `extrait`. With none of them the message is skipped.
        for (const char* cle : {"texte", "contenu", "extrait"})
            if ((brut = texte_non_vide(message, cle))) break;
        if (!brut) return std::nullopt;
        e.texte = nettoyer_texte_fil(*brut);
        if (auto objet = texte_non_vide(message, "objet")) e.objet = couper(resserrer_espaces(*objet), 200);
    }
    // The date is kept as text even when it cannot be parsed; `instant` then stays empty, which
    // stops fil_conversation from sorting the thread.
    if ((e.date = texte_non_vide(message, "date")))
        if (auto instant = commun::lire_rfc3339(*e.date, commun::LectureRfc3339::stricte))
            e.instant = *instant;
    if (auto sens = texte_non_vide(message, "sens")) {
        auto mot = majuscules_ascii(*sens);
        // Case does not matter, so `recu` is kept as `RECU`. Any other word leaves the direction
        // absent without dropping the message.
        if (mot == "ENVOYE" || mot == "RECU") e.sens = std::move(mot);
    }
    if (auto auteur = texte_non_vide(message, "auteur")) e.auteur = couper(resserrer_espaces(*auteur), 80);
    return e;
}

J json_entree_fil(const EntreeFil& e) {
    J o = J::object();
    o["sens"] = commun::texte_ou_nul(e.sens);
    o["auteur"] = commun::texte_ou_nul(e.auteur);
    o["date"] = commun::texte_ou_nul(e.date);
    o["objet"] = commun::texte_ou_nul(e.objet);
    o["texte"] = e.texte;
    return o;
}

std::optional<EntreeAppelee> entree_historique_appel(coeur::Coeur& c, std::string_view id_appel,
                                                     std::string_view entree) {
    for (const auto& vue : coeur::copie_vues_appels(c)) {
        if (vue.id != id_appel) continue;
        // Only the first call with this id is looked at: if it has no client or no history, the
        // search ends here.
        if (!vue.client) return std::nullopt;
        auto historique = vue.client->carte.find("historique");
        if (historique == vue.client->carte.end() || !historique->is_array()) return std::nullopt;
        for (const auto& h : *historique) {
            // On an element that is not an object, `find` gives the end, so such an element is
            // skipped like one without an id.
            auto id = h.find("id");
            if (id == h.end() || !id->is_string() || id->get_ref<const std::string&>() != entree) continue;
            EntreeAppelee trouvee;
            if (auto url = h.find("url"); url != h.end() && url->is_string())
                trouvee.url = url->get<std::string>();
            // The link was copied because the call views are a local copy that ends with this
            // function.
            return trouvee;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

asio::awaitable<J> fil_conversation(coeur::CoeurPartage c, ClientIdentificationPartage client,
                                    std::string id_appel, std::string entree) {
    // The entry must be in the history of the call's own client before any request is sent; its
    // link is also needed for the answer.
    auto trouvee = entree_historique_appel(*c, id_appel, entree);
    if (!trouvee) co_return J();
    auto config = coeur::config_identification(*c);
    if (!config) co_return J();
    const auto url =
        fmt::format("{}/api/caller-id/fil?entree={}", config->adresse, commun::encoder_composant_url(entree));
    const auto cle = config->cle;
    auto envoi = requete_api_identification(client, url, cle);
    auto corps = co_await std::move(envoi);
    if (!corps) co_return J();
    auto doc = commun::analyser_json_strict(*corps, commun::DoublonsJson::gardes);
    if (!doc) co_return J();
    // The thread may come as a bare array or under `messages`. The pointer leads into `doc`, which
    // must live until the messages are read.
    const J* messages = nullptr;
    if (doc->is_array()) {
        messages = &*doc;
    } else if (doc->is_object()) {
        auto it = doc->find("messages");
        if (it != doc->end() && it->is_array()) messages = &*it;
    }
    if (!messages) co_return J();
    std::vector<EntreeFil> entrees;
    for (const auto& m : *messages)
        if (auto e = mettre_en_forme_fil(m)) entrees.push_back(std::move(*e));
    // A single message without a readable date leaves the whole thread in the order received. The
    // test also protects the sort, which dereferences each instant. Equal instants keep their
    // received order.
    if (std::ranges::all_of(entrees, [](const EntreeFil& e) { return e.instant.has_value(); }))
        std::ranges::stable_sort(entrees, {}, [](const EntreeFil& e) { return *e.instant; });
    // Cut after sorting, so the oldest go first: of 23 dated messages the first 3 are removed.
    if (entrees.size() > fil_messages_max)
        entrees.erase(entrees.begin(), entrees.end() - static_cast<std::ptrdiff_t>(fil_messages_max));
    J liste = J::array();
    for (const auto& e : entrees)
        liste.push_back(json_entree_fil(e));
    J resultat = J::object();
    resultat["messages"] = std::move(liste);
    // The link is the one of the call's history entry, not one from the thread's answer.
    resultat["url"] = commun::texte_ou_nul(trouvee->url);
    co_return resultat;
}

}  // namespace tarvenn::dorsaline
