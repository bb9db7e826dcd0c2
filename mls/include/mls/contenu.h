// Framing structures (RFC 9420 §6, §8.1): group context, sender, framed content with its
// authentication data, PublicMessage, PrivateMessage and the encrypted sender data.
#pragma once

#include <array>
#include <variant>

#include "mls/propositions.h"

namespace tarvenn::mls {

enum class FormatFil : std::uint16_t {  // WireFormat
    MessagePublic = 1,
    MessagePrive = 2,
    Bienvenue = 3,
    InfoGroupe = 4,
    PaquetCles = 5,
};

enum class TypeContenu : std::uint8_t { Application = 1, Proposition = 2, Commit = 3 };

enum class TypeEmetteur : std::uint8_t {
    Membre = 1,
    Externe = 2,
    NouveauMembreProposition = 3,
    NouveauMembreCommit = 4
};

struct ContexteGroupe {
    std::uint16_t version = version_mls10;
    std::uint16_t suite = 0;
    Octets groupe;
    std::uint64_t epoque = 0;
    Octets hachage_arbre;
    Octets hachage_transcription;  // confirmed transcript hash
    std::vector<Extension> extensions;
    bool operator==(const ContexteGroupe&) const = default;
};

struct Emetteur {
    TypeEmetteur type = TypeEmetteur::Membre;
    std::uint32_t index = 0;  // leaf index (member) or sender index (external)
    bool operator==(const Emetteur&) const = default;
};

struct ContenuCadre {  // FramedContent
    Octets groupe;
    std::uint64_t epoque = 0;
    Emetteur emetteur;
    Octets donnees_authentifiees;
    std::variant<Octets, Proposition, Commit> corps;  // application data, proposal or commit
    TypeContenu type() const { return static_cast<TypeContenu>(corps.index() + 1); }
    bool operator==(const ContenuCadre&) const = default;
};

struct AuthContenu {  // FramedContentAuthData
    Octets signature;
    Octets tag_confirmation;  // commits only
    bool operator==(const AuthContenu&) const = default;
};

struct MessagePublic {
    ContenuCadre contenu;
    AuthContenu auth;
    Octets tag_appartenance;  // member senders only
    bool operator==(const MessagePublic&) const = default;
};

struct MessagePrive {
    Octets groupe;
    std::uint64_t epoque = 0;
    TypeContenu type = TypeContenu::Application;
    Octets donnees_authentifiees;
    Octets emetteur_chiffre;
    Octets chiffre;
    bool operator==(const MessagePrive&) const = default;
};

struct DonneesEmetteur {  // SenderData
    std::uint32_t feuille = 0;
    std::uint32_t generation = 0;
    std::array<std::uint8_t, 4> garde{};  // reuse guard
    bool operator==(const DonneesEmetteur&) const = default;
};

// AuthenticatedContent: the content as signed, with its wire format.
struct ContenuAuthentifie {
    FormatFil format = FormatFil::MessagePrive;
    ContenuCadre contenu;
    AuthContenu auth;
    bool operator==(const ContenuAuthentifie&) const = default;
};

void lire(Lecteur& l, ContexteGroupe& v);
void ecrire(Ecrivain& e, const ContexteGroupe& v);
void lire(Lecteur& l, Emetteur& v);
void ecrire(Ecrivain& e, const Emetteur& v);
// The content body alone, given its type (as inside PrivateMessageContent).
void lire_corps(Lecteur& l, ContenuCadre& v, TypeContenu type);
void ecrire_corps(Ecrivain& e, const ContenuCadre& v);
void lire(Lecteur& l, ContenuCadre& v);
void ecrire(Ecrivain& e, const ContenuCadre& v);
void lire_auth(Lecteur& l, AuthContenu& v, TypeContenu type);
void ecrire_auth(Ecrivain& e, const AuthContenu& v, TypeContenu type);
void lire(Lecteur& l, MessagePublic& v);
void ecrire(Ecrivain& e, const MessagePublic& v);
void lire(Lecteur& l, MessagePrive& v);
void ecrire(Ecrivain& e, const MessagePrive& v);
void lire(Lecteur& l, DonneesEmetteur& v);
void ecrire(Ecrivain& e, const DonneesEmetteur& v);
void lire(Lecteur& l, ContenuAuthentifie& v);
void ecrire(Ecrivain& e, const ContenuAuthentifie& v);

}  // namespace tarvenn::mls
