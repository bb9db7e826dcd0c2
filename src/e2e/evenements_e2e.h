// The events that the end-to-end operations report to the interface, and their JSON form: "type" first,
// then the kind's members in snake_case.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "chiffrement-perso/enveloppe.h"
#include "e2e/persiste.h"
#include "e2e/transport_e2e.h"

namespace tarvenn::e2e {

struct EvenementE2e {
    struct Message {
        MessageLocal message;
    };
    struct Membres {
        std::string conversation_id;
        std::vector<std::string> ajoutes;  // member identities "{compteId}/{appareilId}"
        std::vector<std::string> retires;
        bool moi_retire = false;
    };
    struct Rejoint {
        std::string conversation_id;
    };
    struct CleChangee {
        std::string compte_id;
        bool etait_verifie = false;
    };
    struct Bloquee {
        std::string conversation_id;
    };
    struct CleAConfirmer {
        std::string compte_id;
    };
    struct RemplacementEnAttente {
        std::string compte_id;
    };
    struct WelcomeEcarte {
        std::string raison;
    };

    std::variant<Message, Membres, Rejoint, CleChangee, Bloquee, CleAConfirmer, RemplacementEnAttente,
                 WelcomeEcarte>
        valeur;
};

using EvenementsE2e = std::vector<EvenementE2e>;

JsonE2e json_evenement(const EvenementE2e& evenement);
JsonE2e json_evenements(const EvenementsE2e& evenements);

// The stored form of a received message, its proof taken from the verified envelope.
MessageLocal message_local_recu(const chiffrement::Charge& charge, const std::string& compte_id);

}  // namespace tarvenn::e2e
