/*
 * Turns end-to-end events into JSON for the interface, and received envelopes into stored
 * messages. An event goes through json_evenement, where std::visit picks the VersJson overload for
 * the kind held; json_evenements does the same for a list, in order. message_local_recu stands
 * apart, as a plain field by field copy.
 */
#include "e2e/evenements_e2e.h"

namespace tarvenn::e2e {

namespace {

// One overload per alternative of the variant: std::visit does not compile while a kind lacks one,
// so a new event needs its overload here.
struct VersJson {
    JsonE2e operator()(const EvenementE2e::Message& e) const {
        return {{"type", "message"}, {"message", json_message_stocke(e.message)}};
    }
    JsonE2e operator()(const EvenementE2e::Membres& e) const {
        return {{"type", "membres"},
                {"conversation_id", e.conversation_id},
                {"ajoutes", e.ajoutes},
                {"retires", e.retires},
                {"moi_retire", e.moi_retire}};
    }
    JsonE2e operator()(const EvenementE2e::Rejoint& e) const {
        return {{"type", "rejoint"}, {"conversation_id", e.conversation_id}};
    }
    JsonE2e operator()(const EvenementE2e::CleChangee& e) const {
        return {{"type", "cleChangee"}, {"compte_id", e.compte_id}, {"etait_verifie", e.etait_verifie}};
    }
    JsonE2e operator()(const EvenementE2e::Bloquee& e) const {
        return {{"type", "bloquee"}, {"conversation_id", e.conversation_id}};
    }
    JsonE2e operator()(const EvenementE2e::CleAConfirmer& e) const {
        return {{"type", "cleAConfirmer"}, {"compte_id", e.compte_id}};
    }
    JsonE2e operator()(const EvenementE2e::RemplacementEnAttente& e) const {
        return {{"type", "remplacementEnAttente"}, {"compte_id", e.compte_id}};
    }
    JsonE2e operator()(const EvenementE2e::WelcomeEcarte& e) const {
        return {{"type", "welcomeEcarte"}, {"raison", e.raison}};
    }
};

}  // namespace

JsonE2e json_evenement(const EvenementE2e& evenement) {
    return std::visit(VersJson{}, evenement.valeur);
}

JsonE2e json_evenements(const EvenementsE2e& evenements) {
    // Started as an array so that an empty list gives [] and not null.
    JsonE2e liste = JsonE2e::array();
    for (const EvenementE2e& e : evenements)
        liste.push_back(json_evenement(e));
    return liste;
}

// The account comes from the caller, not from `charge`, and `rang` is not set here.
MessageLocal message_local_recu(const chiffrement::Charge& charge, const std::string& compte_id) {
    MessageLocal m;
    m.conversation_id = charge.conversation_id;
    m.id_client = charge.id_client;
    m.compte_id = compte_id;
    m.appareil_id = charge.appareil_id;
    m.genre = charge.genre;
    m.contenu = charge.contenu;
    m.horodatage = charge.horodatage;
    // Filled by position: two strings swapped here would still compile.
    m.preuve =
        Preuve{charge.v,     charge.conversation_id, charge.id_client, charge.appareil_id, charge.horodatage,
               charge.genre, charge.contenu,         charge.nonce,     charge.signature};
    return m;
}

}  // namespace tarvenn::e2e
