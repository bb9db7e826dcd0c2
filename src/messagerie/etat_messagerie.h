// The station thread as the core keeps it, behind a lock of its own: the messages, the read cursors per
// organisation, availability and error, the revision, and the markers of what the interface shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "coeur/instantane.h"
#include "messagerie/message_poste.h"

namespace tarvenn::messagerie {

struct EtatMessagerie {
    std::vector<MessagePoste> messages;           // sorted, at most 500
    std::map<std::string, std::string> curseurs;  // organisation key ("" = own) -> cursor
    std::optional<std::string> organisation;      // named by the last answer of the own thread
    std::set<std::string> organisations_suivies;  // organisations that have a follower task
    bool disponible = false;
    std::optional<std::string> erreur;
    uint64_t revision = 0;
    bool premier_chargement = false;
    bool premier_plan = false;
    std::optional<std::string> fil_affiche;
    std::optional<std::string> fil_notifie;
    std::optional<std::string> fil_a_ouvrir;
    std::optional<std::string> message_a_ouvrir;
    // Raised each time the thread starts over (occupant change, account wipe): a read asked for before is
    // dropped when its answer comes, so that it never brings back what was emptied.
    uint64_t generation = 0;

    // Messages of others explicitly unread.
    uint32_t non_lus() const {
        return static_cast<uint32_t>(std::count_if(messages.begin(), messages.end(),
                                                   [](const auto& m) { return m.non_lu_d_autrui(); }));
    }

    // A change of the station's occupant: the thread starts over and its next first load notifies nothing.
    void reinitialiser_fil() {
        messages.clear();
        curseurs.clear();
        premier_chargement = false;
        fil_notifie.reset();
        ++revision;
        ++generation;
    }

    // The account wiped: the thread starts over as at start, with nothing of the previous account.
    void oublier_compte() {
        reinitialiser_fil();
        organisation.reset();
        disponible = false;
        erreur.reset();
        fil_affiche.reset();
        fil_a_ouvrir.reset();
        message_a_ouvrir.reset();
    }

    // What the snapshot shows of the thread.
    coeur::MessageriePoste resume() const { return {disponible, non_lus(), revision, erreur}; }
};

}  // namespace tarvenn::messagerie
