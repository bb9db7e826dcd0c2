// Upload of sealed call recordings to the practice-management relay once the client consented: opening,
// chunks resumed from what the server holds, finish, local file removal, history marks, back-off and the
// purge of recordings never accepted.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "coeur/coeur.h"
#include "dorsaline/requete_relais.h"

namespace tarvenn::dorsaline {

inline constexpr uint64_t morceau_min = 65'536;
inline constexpr uint64_t morceau_max = 4'194'304;
inline constexpr uint32_t ouvertures_max = 2;
inline constexpr uint32_t morceaux_max = 10'000;
inline constexpr int64_t duree_garde_non_acceptes_s = 2'592'000;  // 30 days

// The opening's answer; every member may be missing.
struct OuvertureEnregistrement {
    std::optional<std::string> id;
    std::string statut;
    uint64_t recu = 0;
    std::optional<uint64_t> morceau_max;
    bool deja = false;
    std::optional<bool> supprimer_local;
};

std::optional<OuvertureEnregistrement> lire_ouverture(std::string_view corps);
// The chunk size: `morceauMax` held within 65,536 … 4,194,304, the largest when absent.
uint64_t taille_morceau(std::optional<uint64_t> morceau_max_serveur);
// Seconds before the next try after `tentatives` failures (already counted): 30, 30, 40, 80 … 600.
int64_t attente_televersement(uint32_t tentatives);

// How one attempt ended.
struct IssueTeleversement {
    enum class Genre { succes, reessai, echec } genre = Genre::echec;
    bool supprimer_local = false;           // on success: the server allows removing the local file
    std::optional<std::string> id_serveur;  // the id from the latest opening, if any
};

// One attempt for one entry whose FLAC content is `contenu` (already unsealed and checked).
asio::awaitable<IssueTeleversement> envoyer_enregistrement(ConnexionRelais connexion, Televersement entree,
                                                           std::string contenu);

// Removes the first entry of that call (its file too when asked) and saves the queue; failures ignored.
void retirer_televersement(coeur::Coeur& c, std::string_view id_appel, bool supprimer_fichier);

// One pass over the due entries, then the purge of old unaccepted ones, then the snapshot. Idle when
// unpaired.
asio::awaitable<void> passe_televersements(coeur::CoeurPartage c, ClientRelais client);

// The endless task started at setup: waits for the upload wake-up or 30 s, then runs a pass.
asio::awaitable<void> televerser_enregistrements(coeur::CoeurPartage c, ClientRelais client);

}  // namespace tarvenn::dorsaline
