// The screening verdict of an incoming message: whether its sender counts as known, whether its picture is
// blurred and why, whether its links may be opened, and the scam clues found in its text and sender name,
// with the reputation of its links asked of the end-to-end service (only short identifiers leave the
// device; full digests are compared here).
#pragma once

#include <array>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commun/json_analyse.h"
#include "e2e/etat_e2e.h"
#include "e2e/transport_e2e.h"

namespace tarvenn::e2e {

// What the interface knows of the sender, in this order: positive relations 0 to 8, then `bloque` and
// `signale`.
inline constexpr std::array<std::string_view, 11> membres_relation = {"carnetTelephone",
                                                                      "carnetTarvenn",
                                                                      "carnetCabinet",
                                                                      "demandeAcceptee",
                                                                      "jAiEcritLePremier",
                                                                      "collegueDeMonCabinet",
                                                                      "cabinetDontJeSuisClient",
                                                                      "groupeCommunAccepte",
                                                                      "toujoursAfficherImages",
                                                                      "bloque",
                                                                      "signale"};
inline constexpr std::size_t relations_positives = 9;

using Relation = std::array<bool, membres_relation.size()>;

// Every member optional (absent is false), unknown members ignored; a member given twice, or one that is
// not a boolean, is refused with the reason.
std::expected<Relation, std::string> lire_relation(const commun::Json& objet);
// The screening settings: `flouterImagesInconnus`, a required boolean.
std::expected<bool, std::string> lire_reglages_moderation(const commun::Json& objet);

struct DemandeModeration {
    Relation relation{};
    bool flouter_images_inconnus = false;
    std::string texte;
    std::string nom_affiche;
    bool membre_verifie_cabinet = false;
    bool image_sensible = false;
    bool reputation_faible = false;
};

// What the reputation lookup said of the links it recognised (normal forms).
struct ReputationLiens {
    std::set<std::string> recents;
    std::set<std::string> signales;
};

// The verdict {"arnaque":{"arnaqueProbable","indices"},"connu","image":{"etat"[,"motif"]},"liensActifs"}.
nlohmann::json verdict_moderation(const DemandeModeration& demande, const ReputationLiens& reputation);

// How one answer of GET `/liens/{id}` classes `lien`, given the digests of all its variants: the
// `nature` of the element whose `hachage` matches one of them (ASCII case ignored); none without a match
// or for an answer of another shape.
enum class ClasseLien { recent, signale };
std::optional<ClasseLien> classer_lien(const JsonE2e& corps, const std::vector<std::string>& empreintes);

// One request per variant of each link, in order; a failed or unexpected answer has no effect.
ReputationLiens consulter_reputation(const ConnexionE2e& connexion, const std::vector<std::string>& liens);

// The command: the reputation is asked only when the text has links and a session exists; never fails.
nlohmann::json moderer(EtatE2e& e, const DemandeModeration& demande);

}  // namespace tarvenn::e2e
