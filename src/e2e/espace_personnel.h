// The open personal space of this device (its end-to-end client, connection, stored messages and cursors),
// the pending addition of a joining device, the save hook and the state documents of both files.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chiffrement-perso/client_e2e.h"
#include "chiffrement-perso/erreurs_chiffrement.h"
#include "coffre/coffre.h"
#include "e2e/index_conversations.h"
#include "e2e/persiste.h"
#include "e2e/texte_historique.h"
#include "e2e/transport_e2e.h"
#include "mls/secret.h"

namespace tarvenn::e2e {

struct EspacePersonnel;

// A sent message whose post got no answer: the service may have taken it. It waits for the log's echo from
// this device, which enters it into the history, until a commit of its conversation takes the group past
// the epoch it was sealed in: the service takes a message only in the conversation's current epoch, so one
// not echoed before that commit was never taken.
struct EnvoiNonConfirme {
    MessageLocal message;
    std::uint64_t epoque = 0;
    bool operator==(const EnvoiNonConfirme&) const = default;
};

// Called with the space to save; writes its stored messages and its state document and gives the write's
// result (its text names the file).
using CrochetSauvegarde = std::function<std::expected<void, std::string>(EspacePersonnel&)>;

struct EspacePersonnel {
    EspacePersonnel(chiffrement::ClientE2e c, ConnexionE2e cx)
        : client(std::move(c)), connexion(std::move(cx)) {}

    chiffrement::ClientE2e client;
    ConnexionE2e connexion;
    std::vector<MessageLocal> historique;
    CurseursSynchro curseurs;
    // The journal that holds the stored messages on disk (historique_scelle_e2e.h), as the state document
    // names it; none before its first write.
    std::optional<RepereHistorique> repere_historique;
    // The last message that journal holds: a history still ending with it at that place has only grown
    // since. Not saved.
    std::optional<MessageLocal> dernier_historique_scelle;
    std::optional<std::uint64_t> dernier_rafraichissement_annuaire;  // monotonic ms; not saved
    CrochetSauvegarde crochet;                                       // not saved
    std::map<std::string, std::uint64_t> marques_conversations;      // monotonic ms; not saved
    // Sent messages whose post got no answer, by the posted `contenu`: the log's echo from this device
    // enters them into the history, after a restart too (saved in the state document).
    std::map<std::string, EnvoiNonConfirme> envois_non_confirmes;
    // Conversations fetched again from an earlier position because the history's journal lost messages
    // after it: up to this position (the cursor before), entries were applied already
    // (historique_scelle_e2e.h). Saved in the state document.
    std::map<std::string, std::string> reprises;
    // For a conversation fetched again, the number of this device's own messages that the journal still
    // holds after the last position it holds: their echoes come first in the log after that position, and
    // every later message of this device until the log's end was lost with the journal. Saved in the state
    // document, counted down as the echoes pass.
    std::map<std::string, std::uint64_t> propres_gardes;
    // Where this device started reading each conversation's log: the position of the commit that added it,
    // "0" for a conversation it created. A conversation's cursor never goes back before it. Saved in the
    // state document (none for conversations joined before it was kept).
    std::map<std::string, std::string> debuts;
    // Saves after applied log entries are spaced by the cost of the previous one (journal_e2e.h); not saved.
    struct RythmeSauvegarde {
        std::chrono::steady_clock::time_point prochaine{};
        bool en_attente = false;  // an applied entry is not saved yet
    } rythme;
    mutable TexteHistorique texte_historique;  // the history's text kept between saves; not saved
    IndexConversations index_conversations;    // where each conversation's records lie; not saved
};

// The joining device's new client and the identifier of its request to the service.
struct AjoutEnAttente {
    chiffrement::ClientE2e client;
    std::string demande;
};

// The whole state document, history included: {"client": URL-safe Base64 of the serialised client,
// "debuts": where reading started, "envois": the unconfirmed sends, "gardes": own messages still held,
// "local": cursors and history, "reprises": the conversations fetched again}, compact, members in byte order
// of their names, "debuts", "envois", "gardes" and "reprises" only when not empty. Cannot
// fail. `etat.bin` was written in this form before the history moved to its journal; it still serves spaces
// kept in memory.
mls::TexteSecret json_persiste_espace(const EspacePersonnel& espace);
// The state document of `etat.bin` beside its journal: {"client", "debuts", "envois", "gardes",
// "historique": the journal's place, "local": the cursors and an empty history, "reprises"}.
//
// "debuts", "envois", "gardes" and "reprises" were added later: a document without them has none, and a
// program that predates them ignores them. "debuts": an object from conversation to the log position (a
// decimal text) where this device started reading it. "envois": an
// array of {"contenu": the posted MLS message, "epoque": the epoch it was sealed in, "message": the
// MessageLocal as stored}. "reprises": an object from conversation to the log position (a decimal text) up to
// which its entries were applied before its cursor went back; the conversation is being fetched again until
// its catch-up reaches the log's end. "gardes": an object from a conversation of "reprises" to the number
// (unsigned) of this device's own messages the journal still holds after the last position it holds.
mls::TexteSecret json_persiste_espace_journalise(const EspacePersonnel& espace,
                                                 const RepereHistorique& repere);
// A space without a save hook, on the given connection, from either form. The document not JSON: Format
// "état"; the client unusable: its crypto error; an unusable `local` only empties the cursors and history.
// The journal named by "historique" is not read here (charger_espace_scelle does).
chiffrement::ResultatChiffrement<EspacePersonnel> lire_persiste(std::string_view clair,
                                                                ConnexionE2e connexion);

// The pending-addition document {"client","demande"} and its reading back.
mls::TexteSecret json_ajout(const chiffrement::ClientE2e& client, std::string_view demande);
chiffrement::ResultatChiffrement<AjoutEnAttente> lire_ajout(std::string_view clair);

// A hook that appends to the journal of `dossier`, then seals the state into `dossier/etat.bin` through the
// vault's rotating keys (ecrire_espace_scelle).
CrochetSauvegarde crochet_sauvegarde(std::filesystem::path dossier, CoffrePartage coffre);
// Installs `crochet` (replacing any previous one) and hands the space back.
EspacePersonnel& attacher_sauvegarde_espace(EspacePersonnel& espace, CrochetSauvegarde crochet);
// Serialises the space and passes it to its hook, when it has one; the hook's result (success without one).
[[nodiscard]] std::expected<void, std::string> persister_espace(EspacePersonnel& espace);

// The same for a save in the middle of an operation, whose failure does not stop it: the failure is logged
// and the space stays as it is in memory, for the save at the operation's end, which answers a failure.
void persister_espace_en_cours(EspacePersonnel& espace);

}  // namespace tarvenn::e2e
