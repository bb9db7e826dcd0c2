/*
 * Answers two questions on the stored messages: one page of a conversation, and the messages
 * containing a text. The two entry points at the end run inside avec_espace, select messages from
 * the history of the space, and return them as JSON copies, so the result holds no reference into
 * the space. Paging exists in two forms, one using the conversation index and one scanning the
 * history directly. Results keep the order of the history.
 */
#include "e2e/recherche_e2e.h"

#include <algorithm>

#include "chiffrement-perso/primitives/unicode_moderation.h"

namespace tarvenn::e2e {

// The log position `rang` is not part of this form. "preuve" is present in both cases, null when
// the message has no proof.
JsonE2e json_message_local(const MessageLocal& m) {
    JsonE2e j;
    j["conversationId"] = m.conversation_id;
    j["idClient"] = m.id_client;
    j["compteId"] = m.compte_id;
    j["appareilId"] = m.appareil_id;
    j["genre"] = m.genre;
    j["contenu"] = m.contenu;
    j["horodatage"] = m.horodatage;
    if (m.preuve) {
        const Preuve& p = *m.preuve;
        JsonE2e preuve;
        preuve["v"] = p.v;
        preuve["conversationId"] = p.conversation_id;
        preuve["idClient"] = p.id_client;
        preuve["appareilId"] = p.appareil_id;
        preuve["horodatage"] = p.horodatage;
        preuve["genre"] = p.genre;
        preuve["contenu"] = p.contenu;
        preuve["nonce"] = p.nonce;
        preuve["signature"] = p.signature;
        j["preuve"] = std::move(preuve);
    } else {
        j["preuve"] = nullptr;
    }
    return j;
}

JsonE2e json_liste_messages(const std::vector<MessageLocal>& messages) {
    // An explicit array, so that no message gives [] and not null.
    JsonE2e liste = JsonE2e::array();
    for (const auto& m : messages)
        liste.push_back(json_message_local(m));
    return liste;
}

std::vector<MessageLocal> historique_conversation(const std::vector<MessageLocal>& historique,
                                                  std::string_view conversation_id) {
    std::vector<MessageLocal> retenus;
    for (const auto& m : historique)
        if (m.conversation_id == conversation_id && m.genre != "empreinte") retenus.push_back(m);
    return retenus;
}

// `index` must belong to the same `historique`, since its positions are used as subscripts without
// a bounds check. Nothing here filters on the genre: the page holds what the index lists. When
// reading from the start, `avant` is ignored.
std::expected<std::vector<MessageLocal>, std::string> page_conversation(
    const std::vector<MessageLocal>& historique, IndexConversations& index, std::string_view conversation_id,
    const PageHistorique& page) {
    // An absent limit does not equal 0 and passes: it means no limit.
    if (page.limite == 0u) return std::unexpected(texte_limite_nulle);
    if (page.depuis_le_debut) {
        const auto positions = index.positions(historique, conversation_id);
        const std::size_t fin = std::min(positions.size(), page.limite.value_or(positions.size()));
        std::vector<MessageLocal> premiers;
        premiers.reserve(fin);
        for (std::size_t i = 0; i < fin; ++i)
            premiers.push_back(historique[positions[i]]);
        return premiers;
    }
    std::size_t fin = 0;
    if (page.avant) {
        const auto rang = index.rang(historique, conversation_id, *page.avant);
        if (!rang) return std::unexpected(texte_repere_introuvable);
        // The end is exclusive, so the marker message itself is not returned. A marker at rank 0
        // gives an empty page, while an unknown one is an error.
        fin = *rang;
    }
    const auto positions = index.positions(historique, conversation_id);
    if (!page.avant) fin = positions.size();
    // With an end of 7 and a limit of 3 the page is ranks 4, 5 and 6. The comparison comes before
    // the subtraction because the numbers are unsigned: a limit of 20 would wrap around instead of
    // starting at 0.
    const std::size_t debut = page.limite && *page.limite < fin ? fin - *page.limite : 0;
    std::vector<MessageLocal> retenus;
    retenus.reserve(fin - debut);
    for (std::size_t i = debut; i < fin; ++i)
        retenus.push_back(historique[positions[i]]);
    return retenus;
}

std::expected<std::vector<MessageLocal>, std::string> page_conversation(
    const std::vector<MessageLocal>& historique, std::string_view conversation_id,
    const PageHistorique& page) {
    if (page.limite == 0u) return std::unexpected(texte_limite_nulle);
    std::vector<MessageLocal> retenus;
    if (page.depuis_le_debut) {
        for (const auto& m : historique)
            if (m.conversation_id == conversation_id && m.genre != "empreinte") {
                if (page.limite && retenus.size() == *page.limite) break;
                retenus.push_back(m);
            }
        return retenus;
    }
    // Without a marker, collection starts at once from the newest message. `*page.avant` is read
    // below only while this is false, hence only when a marker was given.
    bool repere_passe = !page.avant;
    for (auto it = historique.rbegin(); it != historique.rend(); ++it) {
        // Skipped before the marker test, so a message of genre "empreinte" cannot serve as
        // marker.
        if (it->conversation_id != conversation_id || it->genre == "empreinte") continue;
        if (!repere_passe) {
            repere_passe = it->id_client == *page.avant;
            continue;
        }
        if (page.limite && retenus.size() == *page.limite) break;
        retenus.push_back(*it);
    }
    if (!repere_passe) return std::unexpected(texte_repere_introuvable);
    // The scan collected newest first. For a, b, c, d, e with marker d and limit 2 it gathers c
    // then b, and returns b, c.
    std::reverse(retenus.begin(), retenus.end());
    return retenus;
}

// Searches all conversations, with no limit on the results. Query and content go through the same
// normalisation, without which they could not be compared. A query that normalises to nothing
// matches each message of genre "texte", because an empty string is found in any string.
std::vector<MessageLocal> chercher_messages(const std::vector<MessageLocal>& historique,
                                            std::string_view texte) {
    const std::string requete = chiffrement::normaliser_texte(texte);
    std::vector<MessageLocal> retenus;
    for (const auto& m : historique)
        if (m.genre == "texte" && chiffrement::normaliser_texte(m.contenu).find(requete) != std::string::npos)
            retenus.push_back(m);
    return retenus;
}

std::expected<JsonE2e, std::string> historique_e2e(EtatE2e& e, const std::string& conversation_id,
                                                   const PageHistorique& page) {
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        // History and index are taken from the same space, as the indexed page_conversation
        // requires.
        auto messages =
            page_conversation(espace.historique, espace.index_conversations, conversation_id, page);
        if (!messages) return std::unexpected(std::move(messages.error()));
        return json_liste_messages(*messages);
    });
}

std::expected<JsonE2e, std::string> chercher_e2e(EtatE2e& e, const std::string& texte) {
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        return json_liste_messages(chercher_messages(espace.historique, texte));
    });
}

}  // namespace tarvenn::e2e
