// An engine started by the program's own engine start for the real-peer tests (Debian's engine directly, or
// the gateway in front of it with audio drivers that need no sound card), with its commands, its event waits
// and its stop on the runtime.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "execution/runtime.h"
#include "moteur/compte_sip.h"
#include "moteur/configuration_moteur.h"
#include "moteur/demarrage_moteur.h"
#include "moteur/moteur_baresip.h"

namespace tarvenn::fakes::sip {

// The engine configuration of the tests: folders under `donnees`, SIP on 127.0.0.1:`port_sip` (and the next
// port for TLS), a fixed instance id.
moteur::ConfigurationMoteur configuration_essai(const std::filesystem::path& donnees, uint16_t port_sip);

// A launcher script under `donnees` that puts a sine source and silent sinks into the configuration folder
// it is given, then runs the gateway `passerelle` on it.
std::filesystem::path lanceur_passerelle(const std::filesystem::path& donnees, const std::string& passerelle);

// The line of a plain outside account without voicemail subscription (nothing answers one here, and it
// would hold the engine's exit).
std::string ligne_sans_messagerie(const moteur::CompteSip& compte);

class MoteurEssai {
  public:
    // Starts `executable` on `config` from the runtime's thread; the error is the start's text.
    static std::expected<MoteurEssai, std::string> demarrer(execution::Runtime& runtime,
                                                            const std::filesystem::path& executable,
                                                            moteur::ConfigurationMoteur config);

    MoteurEssai(MoteurEssai&& autre) = default;
    MoteurEssai& operator=(MoteurEssai&&) = delete;
    // Stops the engine when it was not stopped.
    ~MoteurEssai();

    // Asks the engine to stop, on the runtime; false when that did not run within 10 s.
    bool arreter();

    // The engine's answer; a missing answer within `limite` fails the test and reads "pas de réponse".
    moteur::ResultatCommande envoyer(const moteur::CommandeMoteur& commande,
                                     std::chrono::milliseconds limite = std::chrono::seconds(15));

    // The first event that `accepte` within `limite`; the others are skipped.
    std::optional<moteur::EvenementMoteur> attendre(
        const std::function<bool(const moteur::EvenementMoteur&)>& accepte,
        std::chrono::milliseconds limite = std::chrono::seconds(15));

    // The first event of kind `T` about call `appel`.
    template <class T>
    std::optional<moteur::EvenementMoteur> attendre_appel(
        const std::string& appel, std::chrono::milliseconds limite = std::chrono::seconds(15)) {
        return attendre(
            [&](const moteur::EvenementMoteur& e) {
                auto* t = std::get_if<T>(&e);
                return t != nullptr && t->appel == appel;
            },
            limite);
    }

    // Adds the account `ligne` and waits for its first final registration event (none when none came).
    std::optional<moteur::Inscription> inscrire(const std::string& ligne,
                                                std::chrono::milliseconds limite = std::chrono::seconds(15));

    std::shared_ptr<moteur::MoteurBaresip> moteur;
    moteur::RecepteurEvenements evenements;
    uint16_t port_controle = 0;

  private:
    MoteurEssai(execution::Runtime& runtime, moteur::MoteurDemarre demarre);

    execution::Runtime* runtime_;
    bool arrete_ = false;
};

}  // namespace tarvenn::fakes::sip
