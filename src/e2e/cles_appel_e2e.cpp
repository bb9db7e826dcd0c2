/*
 * Exports call keys from a conversation's group, either directly or after upkeep supplied by the
 * caller. The direct form reports the export's own error, while the synchronised form collapses
 * failures into one text. In the synchronised form the steps run in a fixed order inside one
 * avec_espace call: join pass if needed, catch-up, epoch check with one retry, then export. Events
 * produced on the way gather in one array that is returned with the key.
 */
#include "e2e/cles_appel_e2e.h"

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/conversations.h"

namespace tarvenn::e2e {

namespace {

chiffrement::Vue octets_texte(std::string_view texte) {
    return chiffrement::Vue(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size());
}

// Appends the events of one upkeep step; false when the step failed.
bool ajouter_evenements(JsonE2e& nouveaux, const chiffrement::ResultatService<JsonE2e>& r) {
    // An answer that is not an array counts as success with no events, so a false return always
    // means the step itself failed.
    if (!r) return false;
    if (r->is_array())
        for (const auto& evenement : *r)
            nouveaux.push_back(evenement);
    return true;
}

}  // namespace

bool identifiant_appel_valide(std::string_view appel_id) {
    if (appel_id.size() != 32) return false;
    for (char c : appel_id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::expected<JsonE2e, std::string> cle_appel(EtatE2e& e, std::string_view conversation_id,
                                              std::string_view appel_id) {
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        auto cle = chiffrement::exporter_cle_appel(espace.client, conversation_id, octets_texte(appel_id));
        if (!cle) return std::unexpected(chiffrement::afficher_erreur_chiffrement(cle.error()));
        return JsonE2e(chiffrement::encoder_base64(chiffrement::Vue(cle->cle)));
    });
}

std::expected<JsonE2e, std::string> cle_appel_synchronisee(EtatE2e& e, std::string_view conversation_id,
                                                           std::string_view appel_id,
                                                           std::optional<std::uint64_t> epoque,
                                                           const SynchronisationAppel& synchronisation) {
    // Refused before avec_espace is entered, so a malformed call id or an empty conversation id
    // starts no upkeep.
    if (!identifiant_appel_valide(appel_id) || conversation_id.empty())
        return std::unexpected(texte_connexion_chiffree_impossible);
    auto r = e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        auto& client = espace.client;
        JsonE2e nouveaux = JsonE2e::array();
        const std::string conversation(conversation_id);
        auto groupe = client.groupes.find(conversation);
        // The full pass runs when the group is missing or marked retire, the two cases where
        // catching up this one conversation has no usable group to start from.
        if ((groupe == client.groupes.end() || groupe->second.retire) && synchronisation.synchroniser)
            if (!ajouter_evenements(nouveaux, synchronisation.synchroniser(espace)))
                return std::unexpected(texte_connexion_chiffree_impossible);
        if (synchronisation.rattraper &&
            !ajouter_evenements(nouveaux, synchronisation.rattraper(espace, conversation_id)))
            return std::unexpected(texte_connexion_chiffree_impossible);
        // With epoque 7 and the group at 5, one more catch-up runs; reaching 7 or 8 goes on to the
        // export, while 6 fails. Without an epoque the group's current epoch is accepted as it is.
        if (epoque) {
            auto actuelle = chiffrement::epoque_conversation(client, conversation_id);
            if (!actuelle) return std::unexpected(texte_connexion_chiffree_impossible);
            if (*actuelle < *epoque) {
                if (synchronisation.rattraper &&
                    !ajouter_evenements(nouveaux, synchronisation.rattraper(espace, conversation_id)))
                    return std::unexpected(texte_connexion_chiffree_impossible);
                // Read again because the catch-up may have moved the group; the earlier value
                // would fail the test below even after success.
                actuelle = chiffrement::epoque_conversation(client, conversation_id);
                if (!actuelle || *actuelle < *epoque)
                    return std::unexpected(texte_connexion_chiffree_impossible);
            }
        }
        auto cle = chiffrement::exporter_cle_appel(client, conversation_id, octets_texte(appel_id));
        if (!cle) return std::unexpected(texte_connexion_chiffree_impossible);
        JsonE2e resultat;
        resultat["cle"] = chiffrement::encoder_base64(chiffrement::Vue(cle->cle));
        // Taken from the export itself rather than from the check above, so the epoch returned is
        // the one that belongs to this key.
        resultat["epoque"] = cle->epoque;
        resultat["nouveaux"] = std::move(nouveaux);
        return resultat;
    });
    // Whatever went wrong, the interface gets the one text.
    if (!r) return std::unexpected(texte_connexion_chiffree_impossible);
    return r;
}

}  // namespace tarvenn::e2e
