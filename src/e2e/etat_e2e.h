// The end-to-end service state of the process: its folder, the vault, the open personal space, a pending
// device addition and the generation that tells stale work apart. Built once at start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "chiffrement-perso/client_e2e.h"
#include "chiffrement-perso/erreurs_chiffrement.h"
#include "coffre/coffre.h"
#include "e2e/transport_e2e.h"

namespace tarvenn::e2e {

struct EspacePersonnel;
struct AjoutEnAttente;

inline constexpr const char* texte_etat_verrouille = "état e2e verrouillé";
inline constexpr const char* texte_reinitialise =
    "L'espace Personnel a été réinitialisé sur cet appareil : recommencez.";
inline constexpr const char* texte_autre_compte = "Cet appareil est relié à un autre compte.";

// The user's text for a failure of the end-to-end service.
std::string message_erreur_service(const chiffrement::ErreurService& erreur);

class EtatE2e {
  public:
    // Both slots empty, generation 0; nothing is read from disk.
    EtatE2e(std::filesystem::path dossier, CoffrePartage coffre, TransportE2e transport = {});
    ~EtatE2e();
    EtatE2e(const EtatE2e&) = delete;
    EtatE2e& operator=(const EtatE2e&) = delete;

    const std::filesystem::path& dossier() const { return dossier_; }
    const CoffrePartage& coffre() const { return coffre_; }
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    using Operation = std::function<std::expected<JsonE2e, std::string>(EspacePersonnel&)>;

    // The body of a command on the space: takes `espace`, loads the space on first use, runs `operation`,
    // saves the space whatever the outcome (a failed save replaces the result). A throw while the lock is
    // held leaves every later command answering "état e2e verrouillé".
    std::expected<JsonE2e, std::string> avec_espace(const Operation& operation);

    // Puts `espace` in the space slot once it is saved to etat.bin; when the save fails it stays with the
    // caller.
    using InstallationEspace =
        std::function<std::expected<void, std::string>(std::unique_ptr<EspacePersonnel>& espace)>;
    using OperationAttente = std::function<std::expected<JsonE2e, std::string>(
        std::unique_ptr<AjoutEnAttente>& ajout, const InstallationEspace& installer)>;

    // The body of a command on the pending addition: runs `operation` under `attente` with its slot; the
    // installation it is given takes `espace` after it. A throw leaves every later call "état e2e
    // verrouillé". No erase can run meanwhile: it takes `attente` first.
    std::expected<JsonE2e, std::string> avec_attente(const OperationAttente& operation);

    // The same frame for work done in several turns of the lock (the long poll): with `generation_lue`,
    // an erase since that generation fails with the "réinitialisé" text before anything is loaded; with
    // `sauver` false the final save is left to the operation.
    struct OptionsEspace {
        std::optional<std::uint64_t> generation_lue;
        bool sauver = true;
    };
    std::expected<JsonE2e, std::string> avec_espace(const Operation& operation, OptionsEspace options);

    // Loads the space when needed and checks that it belongs to `compte_id`; saves it in both cases.
    // The device identifier.
    std::expected<std::string, std::string> charger_espace(std::string_view compte_id);

    // Appends the space's new stored messages to its journal, then seals its state into `etat.bin`.
    std::expected<void, std::string> ecrire_espace(EspacePersonnel& espace);

    // Puts a new space in the slot (saved first, then saving through the plain hook of the folder) and
    // empties the pending addition, unless an erase happened since `generation_lue`.
    std::expected<void, std::string> installer_espace(std::uint64_t generation_lue,
                                                      std::unique_ptr<EspacePersonnel> espace);

    // The save hook of a space not yet in the slot: under `espace`, like every other write of the folder,
    // and only while no erase happened since `generation_lue`. Never for a space in the slot, whose saves
    // run with `espace` already held (installer_espace replaces it). After an erase it writes nothing and
    // succeeds (the space is no longer wanted).
    std::function<std::expected<void, std::string>(EspacePersonnel&)> crochet_hors_emplacement(
        std::uint64_t generation_lue);

    // Writes `attente.bin` and keeps the pending addition, unless an erase happened since `generation_lue`.
    std::expected<void, std::string> ecrire_ajout_en_attente(std::uint64_t generation_lue,
                                                             chiffrement::ClientE2e client,
                                                             std::string demande);

    // Keeps a first device whose registration failed sealed in `attente.bin` (no request identifier), so
    // that the next opening registers it again instead of making a second master key. The slot of a
    // pending addition is emptied: the file no longer holds it.
    std::expected<void, std::string> garder_premier_appareil(std::uint64_t generation_lue,
                                                             const chiffrement::ClientE2e& client);

    // The first device kept by `garder_premier_appareil` for `compte_id`, when `attente.bin` holds one: a
    // client with the master seed of that account.
    std::optional<chiffrement::ClientE2e> premier_appareil_garde(std::string_view compte_id);
    // Deletes `attente.bin` once the kept first device is installed; a failed deletion leaves a file that
    // opening does not read while `etat.bin` exists.
    void oublier_premier_appareil_garde();

    // Writes the vault item `session-e2e` under both locks, unless an erase happened since `generation_lue`
    // or the device's space belongs to another account than the session's (then nothing is written).
    std::expected<void, std::string> ecrire_session(std::uint64_t generation_lue, const SessionE2e& session);

    // Reads the session and builds a connection on the process's transport (its engine made on first use).
    std::expected<ConnexionE2e, std::string> connecter();

    // Whether a pending addition is held in memory.
    bool ajout_en_attente() const;

    // Forgets the personal space and the pending addition, deletes the local state files and the service's
    // vault items. Safe to run more than once.
    std::expected<void, std::string> effacer_local();

  private:
    // Marks a lock as poisoned when the scope is left by an exception.
    class GardeEmpoisonnement;

    std::expected<void, std::string> charger_si_vide();
    // The account of the space in the slot, or else of `etat.bin`; none when neither can be read.
    std::optional<std::string> compte_de_l_espace();

    std::filesystem::path dossier_;
    CoffrePartage coffre_;
    std::mutex verrou_transport_;
    TransportE2e transport_;  // guarded by verrou_transport_ once built
    // Always taken `attente` first, then `espace`.
    mutable std::mutex verrou_attente_;
    bool attente_empoisonnee_ = false;
    std::unique_ptr<AjoutEnAttente> attente_;
    mutable std::mutex verrou_espace_;
    bool espace_empoisonne_ = false;
    std::unique_ptr<EspacePersonnel> espace_;
    std::atomic<std::uint64_t> generation_{0};
};

using EtatE2ePartage = std::shared_ptr<EtatE2e>;

}  // namespace tarvenn::e2e
