// The call-event queue towards the practice-management relay: the sealed file "file.kzv", the background task
// that posts the events in order with back-off, and what the relay's answers change (the caller's name, the
// client's card, the recording consent).
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coeur/coeur.h"
#include "dorsaline/requete_relais.h"
#include "suivi/noms_contacts.h"

namespace tarvenn::dorsaline {

inline constexpr const char* texte_signature_refusee =
    "Dorsaline refuse la signature du poste : vérifiez l'heure de l'ordinateur, sinon refaites l'appairage.";
inline constexpr int64_t attente_refus_s = 900;

struct AccordEnregistrement {
    bool accepte = false;
    bool supprimer_apres = true;
};

// The relay's answer to one posted event.
struct ReponseEvenement {
    std::optional<std::string> fiche;  // the card's url, when the answer gives one
    std::optional<suivi::ContactBrut> contact;
    bool ouvrir_fiche = false;
    std::optional<AccordEnregistrement> enregistrement;
};

// None when the body is not such an object (a contact without "statut" included).
std::optional<ReponseEvenement> lire_reponse_evenement(std::string_view corps);

// Seconds before the next try after `tentatives` failures (already counted): 10, 20, 40 … 600.
int64_t attente_evenement(uint32_t tentatives);
// `maintenant` + `secondes`, held within the signed 64-bit range.
int64_t ajouter_sature(int64_t maintenant, uint64_t secondes);

// Gives the open call `id_appel` the contact's name, unless it has no name to give or the call's name comes
// from the switch.
void nommer_appel_relais(std::vector<coeur::Appel>& appels, std::string_view id_appel,
                         const suivi::ContactBrut& contact);

// One pass: posts the due events in order and applies the answers; idle (nothing changed) when unpaired.
asio::awaitable<void> passe_file_evenements(coeur::CoeurPartage c, ClientRelais client);

// The endless task started at setup: waits for the queue's wake-up or 10 s, then runs a pass.
asio::awaitable<void> traiter_file_evenements(coeur::CoeurPartage c, ClientRelais client);

}  // namespace tarvenn::dorsaline
