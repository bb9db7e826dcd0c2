// One message of the firm's station thread as the switch relays it, with its nested records (author,
// quote, reactions, attachments, voice part, action, rights, passed-on call), and one reading of a thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "coeur/instantane.h"

namespace tarvenn::messagerie {

using coeur::OccupantRef;

struct AuteurMessage {
    std::string type;
    std::string id;
    std::string libelle;
    // False unless set, and `non_lu_d_autrui` relies on it: a message whose author has `moi` true
    // doesn't count as unread, whatever its `lu` says.
    bool moi = false;
    std::optional<std::string> signature;
    std::optional<OccupantRef> occupant;
    bool operator==(const AuteurMessage&) const = default;
};

struct CitationMessage {
    std::string id;
    std::string auteur;
    std::string extrait;
    bool indisponible = false;
    bool operator==(const CitationMessage&) const = default;
};

// The defaulted equality of `ReactionMessage` compares its `par` list through this record's own
// equality, so the operator has to stay as long as that one is defaulted.
struct Participant {
    std::string type;
    std::string id;
    bool operator==(const Participant&) const = default;
};

// Equality includes the order of `par`: the same participants listed in another order make two
// reactions, and so two messages, unequal.
struct ReactionMessage {
    std::string emoji;
    uint32_t nombre = 0;
    bool moi = false;
    std::vector<Participant> par;
    bool operator==(const ReactionMessage&) const = default;
};

struct PieceMessage {
    std::string id;
    std::string nom;
    std::string mime;
    std::string genre;
    uint64_t taille = 0;
    std::string url;
    // Kept as text beside the address it limits. As equality covers both fields, a renewed address
    // makes the message differ from its earlier copy even when the attachment is the same.
    std::optional<std::string> expire;
    bool operator==(const PieceMessage&) const = default;
};

struct VocalMessage {
    uint64_t duree_ms = 0;
    std::string mime;
    std::vector<uint8_t> ondes;
    std::string url;
    std::optional<std::string> expire;
    bool messagerie = false;
    std::optional<std::string> transcription;
    bool urgent = false;
    bool non_transcrit = false;
    bool operator==(const VocalMessage&) const = default;
};

struct PriseMessage {
    std::string poste;
    std::string le;
    std::optional<std::string> par;
    std::optional<std::string> id;
    std::optional<std::string> libelle;
    bool operator==(const PriseMessage&) const = default;
};

struct ActionMessage {
    std::string type;
    std::optional<PriseMessage> prise;
    bool par_moi = false;
    bool operator==(const ActionMessage&) const = default;
};

// Each right starts out false, so a right left unset reads as refused. In `MessagePoste` the whole
// record may also be absent, which is a different state from three refusals.
struct PeutMessage {
    bool modifier = false;
    bool supprimer = false;
    bool repondre = false;
    bool operator==(const PeutMessage&) const = default;
};

// `rappeler_patient` refuses when this record is absent or `disponible` is false, and accepts
// `cible` only if it begins with "rappel-" and passes the identifier check. Availability defaults
// to true here, unlike in `SmsTransmis`.
struct RappelTransmis {
    std::string cible;
    bool disponible = true;
    std::optional<std::string> numero_affiche;
    bool operator==(const RappelTransmis&) const = default;
};

// Unavailable until told otherwise. When `disponible` is false, `raison` becomes the refusal text
// of `sms_patient`, with "SMS indisponible." standing in when it is absent.
struct SmsTransmis {
    bool disponible = false;
    std::optional<std::string> raison;
    bool operator==(const SmsTransmis&) const = default;
};

struct AppelTransmis {
    std::string ref;
    std::string titre;
    std::optional<RappelTransmis> rappel;
    std::optional<SmsTransmis> sms;
    bool operator==(const AppelTransmis&) const = default;
};

struct MessagePoste {
    std::string id;
    std::string fil;
    std::string type;
    std::optional<std::string> etablissement;
    AuteurMessage auteur;
    std::optional<std::string> texte;
    std::string envoye_le;
    // Three states: true, false and absent. Only an explicit false can make the message count as
    // unread, since comparing an absent value with false gives false.
    std::optional<bool> lu;
    std::string curseur;
    bool illisible = false;
    std::vector<std::string> destinataires;
    std::vector<std::string> lus_par;
    // `cle_organisation` compares this with the station's own organisation to decide whether a
    // request about the message must name one.
    std::optional<std::string> organisation;
    std::optional<std::string> envoi;
    std::optional<std::string> erreur;
    std::optional<ActionMessage> action;
    std::optional<std::string> genre;
    std::optional<VocalMessage> vocal;
    std::vector<PieceMessage> pieces;
    std::optional<CitationMessage> reponse_a;
    bool modifie = false;
    std::optional<std::string> modifie_le;
    bool supprime = false;
    std::vector<ReactionMessage> reactions;
    std::optional<PeutMessage> peut;
    std::optional<AppelTransmis> appel;
    std::vector<std::string> destinataires_membres;
    std::vector<std::string> lus_par_membres;
    bool operator==(const MessagePoste&) const = default;

    // Written by someone else and explicitly unread (an absent `lu` counts as read).
    bool non_lu_d_autrui() const { return !auteur.moi && lu == false; }
};

// One reading of a thread, its messages already read one by one (unreadable ones left out).
struct ReponseMessages {
    std::vector<MessagePoste> messages;
    // Absent differs from 0: the first means the reading gave no count, the second that nothing is
    // unread.
    std::optional<uint32_t> non_lus;
    std::optional<std::string> curseur;
    std::optional<std::string> organisation;
};

}  // namespace tarvenn::messagerie
