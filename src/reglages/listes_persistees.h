// Records of the four lists kept in sealed files across restarts: call history lines, the caller-name cache,
// the queue of practice-management events and the pending recording uploads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn {

enum class Sens { entrant, sortant };
enum class IssueAppel { abouti, non_repondu, messagerie, occupe };
enum class EtatEnregistrement { aucun, en_attente, televerse, erreur, local };

std::string_view mot(Sens valeur);
std::string_view mot(IssueAppel valeur);
std::string_view mot(EtatEnregistrement valeur);

// The most lines the history keeps, in memory and in historique.kzv; a longer file is read up to it.
inline constexpr std::size_t historique_max = 2000;

// One call of the history (historique.kzv holds them newest first).
struct LigneHistorique {
    std::optional<std::string> fiche;
    std::string id;
    Sens sens = Sens::entrant;
    std::optional<std::string> numero;
    std::optional<std::string> nom;
    std::string debut;
    std::uint64_t duree_secondes = 0;
    IssueAppel issue = IssueAppel::abouti;
    bool manque = false;
    bool vu = false;
    EtatEnregistrement enregistrement = EtatEnregistrement::aucun;
    bool note = false;
    std::optional<std::string> agence_appelee;
    std::optional<std::string> organisation;
    bool video = false;
    std::optional<std::string> appel_service;
    bool operator==(const LigneHistorique&) const = default;
};

// A cached caller name (noms.kzv maps numbers to them).
struct EntreeNom {
    std::string nom;
    std::int64_t vu = 0;
    std::optional<std::string> fiche;
    bool operator==(const EntreeNom&) const = default;
};

struct CacheNoms {
    std::map<std::string, EntreeNom> entrees;
    bool operator==(const CacheNoms&) const = default;
};

// One queued practice-management event (file.kzv, in sending order).
struct ElementFile {
    std::string id_evenement;
    std::string id_appel;
    std::string type_evenement;  // "SONNE", "DECROCHE" or "FIN"
    std::string corps;           // the JSON body to post, unchanged
    std::uint32_t tentatives = 0;
    std::int64_t prochain_essai = 0;
    bool operator==(const ElementFile&) const = default;
};

struct File {
    std::vector<ElementFile> elements;
    bool operator==(const File&) const = default;
};

// One pending recording upload (televersements.kzv).
struct Televersement {
    std::string id_appel;
    std::string fichier;
    std::string nom_fichier;
    std::uint64_t taille = 0;
    std::string empreinte;
    std::optional<std::string> id_serveur;
    std::uint32_t tentatives = 0;
    std::int64_t prochain_essai = 0;
    bool accepte = false;
    std::int64_t cree_le = 0;
    bool operator==(const Televersement&) const = default;
};

}  // namespace tarvenn
