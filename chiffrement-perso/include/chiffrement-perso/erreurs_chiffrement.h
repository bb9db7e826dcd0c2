// Error values of the end-to-end crypto core: the fifteen kinds of crypto failure with their French display
// texts, and the error of an operation that talks to the end-to-end service. Header only, shared by every
// part.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tarvenn::chiffrement {

struct ErreurChiffrement {
    enum class Genre : std::uint8_t {
        Format = 0,  // detail: what is malformed ("base64", "état", "clé", …)
        SignatureInvalide = 1,
        NonAtteste = 2,
        ConversationInconnue = 3,
        HorsConversation = 4,
        AppareilInconnu = 5,  // detail: "{compteId}/{appareilId}"
        CleChangee = 6,       // detail: the contact's compteId
        WelcomeInattendu = 7,
        PreuveAjoutInvalide = 8,
        MembreNonVerifie = 9,
        CodeRecuperationIncorrect = 10,
        PreuveRefusee = 11,  // detail: the reason
        IntegritePiece = 12,
        AucunChangement = 13,
        Mls = 14,  // detail: the MLS engine's own text
    };

    Genre genre = Genre::Format;
    std::string detail;  // the carried text; empty for the kinds that carry none

    bool operator==(const ErreurChiffrement&) const = default;
};

using GenreErreur = ErreurChiffrement::Genre;

template <class T>
using ResultatChiffrement = std::expected<T, ErreurChiffrement>;
using StatutChiffrement = std::expected<void, ErreurChiffrement>;

// Shorthands that build the error as a value ready to return from a function of ResultatChiffrement.
inline std::unexpected<ErreurChiffrement> echec(GenreErreur genre, std::string detail = {}) {
    return std::unexpected(ErreurChiffrement{genre, std::move(detail)});
}
inline std::unexpected<ErreurChiffrement> echec_format(std::string detail) {
    return echec(GenreErreur::Format, std::move(detail));
}

// The text the interface shows, with the carried text put in place of "{}" unchanged.
inline std::string afficher_erreur_chiffrement(const ErreurChiffrement& e) {
    const std::string& d = e.detail;
    switch (e.genre) {
        case GenreErreur::Format:
            return "format invalide : " + d;
        case GenreErreur::SignatureInvalide:
            return "signature invalide";
        case GenreErreur::NonAtteste:
            return "appareil non attesté par la clé maîtresse de son compte";
        case GenreErreur::ConversationInconnue:
            return "conversation inconnue sur cet appareil";
        case GenreErreur::HorsConversation:
            return "cet appareil ne fait plus partie de la conversation";
        case GenreErreur::AppareilInconnu:
            return "appareil inconnu de l'annuaire local : " + d;
        case GenreErreur::CleChangee:
            return "la clé de ce contact a changé : confirmation de l'utilisateur requise (" + d + ")";
        case GenreErreur::WelcomeInattendu:
            return "ce Welcome ne correspond pas à la conversation attendue";
        case GenreErreur::PreuveAjoutInvalide:
            return "preuve d'ajout d'appareil invalide (QR ou code de liaison)";
        case GenreErreur::MembreNonVerifie:
            return "un membre non vérifié a été ajouté : conversation bloquée";
        case GenreErreur::CodeRecuperationIncorrect:
            return "code de récupération incorrect";
        case GenreErreur::PreuveRefusee:
            return "preuve d'authenticité refusée : " + d;
        case GenreErreur::IntegritePiece:
            return "intégrité de la pièce jointe rompue";
        case GenreErreur::AucunChangement:
            return "aucun changement en attente";
        case GenreErreur::Mls:
            return "MLS : " + d;
    }
    return "MLS : " + d;
}

// Error of an operation that calls the end-to-end service; the user texts are chosen by the service layer.
struct ErreurService {
    struct Injoignable {
        std::string texte;  // the transport failure
        bool operator==(const Injoignable&) const = default;
    };
    struct Statut {
        std::uint16_t statut = 0;
        std::string erreur;  // the body's text member `erreur`, or empty
        bool operator==(const Statut&) const = default;
    };
    struct Chiffrement {
        ErreurChiffrement erreur;
        bool operator==(const Chiffrement&) const = default;
    };
    // The local save that must come before a request failed: the request was not sent.
    struct Stockage {
        std::string texte;  // the write's text, which names the file
        bool operator==(const Stockage&) const = default;
    };

    std::variant<Injoignable, Statut, Chiffrement, Stockage> valeur;

    bool operator==(const ErreurService&) const = default;
};

template <class T>
using ResultatService = std::expected<T, ErreurService>;

// An encryption failure as the failure of a service operation.
inline std::unexpected<ErreurService> echec_service(ErreurChiffrement erreur) {
    return std::unexpected(ErreurService{ErreurService::Chiffrement{std::move(erreur)}});
}

}  // namespace tarvenn::chiffrement
