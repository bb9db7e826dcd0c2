/*
 * Carries received messages from a read answer to the user. The answer is merged into the shared
 * record through its guard, the unread newcomers are handed back, and these are later filtered by
 * what is on screen before the host is called. Calls to the host come after the state change has
 * returned. A pending request to open a message is served separately, once its id is found in the
 * thread.
 */
#include "messagerie/fusion_messages.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "coeur/operations_coeur.h"
#include "commun/texte.h"
#include "messagerie/acces_messagerie.h"
#include "messagerie/module_messagerie.h"

namespace tarvenn::messagerie {

namespace {

// Orders by sending mark first, and false sorts before true, so messages with `envoi` set end up
// last whatever their date. Within each group the oldest come first, with the cursor settling
// equal dates.
bool avant(const MessagePoste& a, const MessagePoste& b) {
    return std::forward_as_tuple(a.envoi.has_value(), a.envoye_le, a.curseur) <
           std::forward_as_tuple(b.envoi.has_value(), b.envoye_le, b.curseur);
}

std::string nom_auteur(const AuteurMessage& a) {
    if (a.signature && !commun::rogner(*a.signature).empty()) return *a.signature;
    return a.libelle;
}

}  // namespace

std::vector<MessagePoste> fusionner_messages(std::vector<MessagePoste>& fil,
                                             std::vector<MessagePoste> arrivants) {
    std::vector<MessagePoste> nouveaux;
    for (auto& m : arrivants) {
        // The search also sees messages appended earlier in this loop, so an id given twice in one
        // batch yields one record, holding the later content.
        auto it = std::find_if(fil.begin(), fil.end(), [&](const auto& x) { return x.id == m.id; });
        if (it != fil.end()) {
            *it = std::move(m);
            continue;
        }
        if (m.non_lu_d_autrui()) nouveaux.push_back(m);
        fil.push_back(std::move(m));
    }
    if (fil.size() >= 2) std::stable_sort(fil.begin(), fil.end(), avant);
    // The cut relies on the sort just above: the front holds the oldest. With 503 records the
    // first 3 go.
    if (fil.size() > messages_max)
        fil.erase(fil.begin(), fil.begin() + static_cast<long>(fil.size() - messages_max));
    return nouveaux;
}

std::vector<MessagePoste> integrer_messages_recus(coeur::Coeur& c, std::vector<MessagePoste> messages,
                                                  std::optional<std::string> curseur,
                                                  std::optional<std::string> organisation,
                                                  const std::string& cle,
                                                  std::optional<uint64_t> generation) {
    std::vector<MessagePoste> nouveaux;
    coeur::modifier_et_publier_si(c, messagerie::etat_messagerie(c), [&](auto& fil) {
        auto& m = *fil;
        // Checked before the first write, so a late answer changes neither the cursor nor the
        // messages.
        if (generation && *generation != m.generation) return false;
        m.disponible = true;
        m.erreur.reset();
        if (cle.empty() && organisation) m.organisation = std::move(organisation);
        if (curseur) m.curseurs[cle] = std::move(*curseur);
        // Taken before the list is moved away. An empty answer still records its cursor, but
        // neither raises the revision nor publishes.
        const bool au_moins_un = !messages.empty();
        nouveaux = fusionner_messages(m.messages, std::move(messages));
        if (au_moins_un) ++m.revision;
        // None on the very first merge.
        if (!std::exchange(m.premier_chargement, true)) nouveaux.clear();
        return au_moins_un;
    });
    return nouveaux;
}

std::optional<std::string> corps_notification(const std::vector<MessagePoste>& messages) {
    if (messages.empty()) return std::nullopt;
    // The set removes repeated authors and sorts the names. Five messages from A, B, C and D give
    // "5 messages de A, B, C": three names at most, but the full count.
    std::set<std::string> noms;
    for (const auto& m : messages)
        noms.insert(nom_auteur(m.auteur));
    std::string joints;
    std::size_t n = 0;
    for (const auto& nom : noms) {
        if (n == 3) break;
        if (n++ > 0) joints += ", ";
        joints += nom;
    }
    if (messages.size() > 1) return std::to_string(messages.size()) + " messages de " + joints;
    const auto& m = messages.front();
    if (m.genre != std::optional<std::string>("vocal")) return "De " + joints;
    if (m.vocal && m.vocal->messagerie) return "Message vocal de " + joints;
    return "De " + joints + " : message vocal";
}

void notifier_nouveaux_messages(coeur::Coeur& c, std::vector<MessagePoste> messages) {
    if (messages.empty()) return;
    const bool fenetre_au_premier_plan = coeur::fenetre_au_premier_plan(c);
    const bool permises = coeur::copie_reglages(c).notifications;
    coeur::modifier_et_publier(c, messagerie::etat_messagerie(c), [&](auto& fil) {
        auto& m = *fil;
        if (m.premier_plan && fenetre_au_premier_plan) {
            if (m.fil_affiche)
                std::erase_if(messages, [&](const auto& x) { return x.fil == *m.fil_affiche; });
        } else {
            // Only this branch marks a thread as notified; it needs a non-empty list, which the
            // early return ensures.
            m.fil_notifie = messages.back().fil;
        }
    });
    // Tested again because the filter above may have emptied the list; past this point `corps`
    // holds a value.
    if (!permises || messages.empty() || !c.hote) return;
    auto corps = corps_notification(messages);
    c.hote->notifier_message_fil(messages.back().fil, titre_nouveau_message, *corps);
}

void servir_message_a_ouvrir(coeur::Coeur& c) {
    const auto fil = coeur::modifier_et_publier_si(
        c, messagerie::etat_messagerie(c), [](auto& garde) -> std::optional<std::string> {
            auto& m = *garde;
            if (!m.message_a_ouvrir) return std::nullopt;
            auto it = std::find_if(m.messages.begin(), m.messages.end(),
                                   [&](const auto& x) { return x.id == *m.message_a_ouvrir; });
            // The request stays in place when its message has not arrived, so a later call can
            // still serve it.
            if (it == m.messages.end()) return std::nullopt;
            m.message_a_ouvrir.reset();
            m.fil_notifie = it->fil;
            m.fil_a_ouvrir = it->fil;
            return it->fil;
        });
    if (fil && c.hote) c.hote->diffuser_ouvrir_fil(*fil);
}

}  // namespace tarvenn::messagerie
