// The state of a fake end-to-end service: accounts with their master keys and devices, device-link
// requests, key packages, pending Welcomes, conversations with their log, epoch and devices, attachments
// and backups. It answers one request at a time and knows nothing of HTTP: the fake server locks it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/json.h"

namespace tarvenn::fakes {

class ModeleE2e {
  public:
    using Json = commun::Json;

    struct Reponse {
        int statut = 200;
        std::string corps;
    };

    // One request of the account `compte` (empty when its token names none). `cible` is the path after
    // /comptes/v2/e2e with its query, as sent: segments and query values are percent-decoded here.
    Reponse traiter(const std::string& compte, const std::string& methode, const std::string& cible,
                    const std::string& corps);

    // Faults kept in the state.
    // The device leaves its account's listing and every conversation lists it in `aRetirer`.
    void revoquer_appareil(const std::string& appareil_id);
    // GET /conversations/{id}/groupe lists `appareil_id` in `aRetirer`.
    void ajouter_a_retirer(const std::string& conversation_id, const std::string& appareil_id);
    // The account's entry carries `cleEnAttente` and `remplacementEnAttente` true.
    void definir_cle_en_attente(const std::string& compte_id, const std::string& cle);
    // Directory records served as arrays of five strings instead of objects.
    void servir_appareils_en_tableau(bool oui) { appareils_en_tableau_ = oui; }
    // Replaces the listing of an account's devices with the given records (JSON values served as they are).
    void remplacer_appareils(const std::string& compte_id, std::vector<Json> appareils);

    // Inspection.
    std::optional<std::uint64_t> epoque(const std::string& conversation_id) const;
    std::vector<std::string> appareils_conversation(const std::string& conversation_id) const;
    std::size_t welcomes_en_attente(const std::string& appareil_id) const;
    std::size_t taille_journal(const std::string& conversation_id) const;
    // Incremented by every change: a held synchronisation waits for it to move.
    std::uint64_t version() const { return version_; }

  private:
    struct Compte {
        std::optional<std::string> cle_maitre;
        std::optional<std::string> cle_en_attente;
        std::vector<Json> appareils;  // records as posted
        std::optional<std::string> sauvegarde;
    };
    struct Demande {
        std::string compte;
        Json requete;                // as posted, with its id
        std::optional<Json> accord;  // the approval, with the account's master key
    };
    struct Paquet {
        std::string contenu;
        bool dernier_recours = false;
    };
    struct Welcome {
        std::string id;
        std::string appareil;
        Json valeur;
    };
    struct Entree {
        std::uint64_t rang = 0;
        Json valeur;
    };
    struct Conversation {
        std::uint64_t epoque = 0;
        std::vector<std::string> appareils;
        std::vector<std::string> a_retirer;
        std::vector<Entree> journal;
    };

    Reponse identite(const std::string& compte, const std::string& methode, const std::string& requete,
                     const Json& corps);
    Reponse appareils(const std::string& compte, const std::vector<std::string>& s,
                      const std::string& methode, const Json& corps);
    Reponse paquets(const std::vector<std::string>& s, const std::string& methode, const Json& corps);
    Reponse welcomes(const std::vector<std::string>& s, const std::string& methode, const Json& corps);
    Reponse conversations(const std::vector<std::string>& s, const std::string& methode,
                          const std::string& requete, const Json& corps);
    Reponse synchroniser(const Json& corps);
    Json groupe_json(const Conversation& c) const;
    Json page(const Conversation& c, std::optional<std::uint64_t> apres, std::uint64_t limite) const;
    Json appareil_servi(const Json& appareil) const;
    std::string compte_de_l_appareil(const std::string& appareil_id) const;

    std::map<std::string, Compte> comptes_;
    std::map<std::string, Demande> demandes_;
    std::map<std::string, std::deque<Paquet>> paquets_;
    std::map<std::string, std::string> dernier_recours_;
    std::vector<Welcome> welcomes_;
    std::map<std::string, Conversation> conversations_;
    std::map<std::string, std::string> pieces_;
    std::set<std::string> revoques_;
    std::uint64_t compteur_ = 0;
    std::uint64_t rang_ = 1000;  // shared by every log: ranks grow across conversations too
    std::uint64_t version_ = 0;
    bool appareils_en_tableau_ = false;
};

}  // namespace tarvenn::fakes
