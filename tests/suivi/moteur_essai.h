// An engine for the supervision tests: records every command and answers at once (the statistics command
// with a text the test sets), counts stops, and plays the network-probe slots as the test sets them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "coeur/outils_effets.h"
#include "moteur/moteur_sip.h"

namespace tarvenn::suivi {

class MoteurEssai final : public moteur::MoteurSip {
  public:
    moteur::ReceptionReponse envoyer_commande(const moteur::CommandeMoteur& commande) override {
        auto [envoi, reception] = moteur::creer_reponse();
        std::lock_guard v(mutex);
        if (auto* d = std::get_if<moteur::DiagnosticAudio>(&commande)) {
            commandes.push_back("DiagnosticAudio " + d->appel);
            envoi.repondre(diagnostic);
        } else {
            commandes.push_back(coeur::decrire_commande(commande));
            envoi.repondre(std::string());
        }
        return reception;
    }
    void arreter_moteur() override {
        {
            std::lock_guard v(mutex);
            ++arrets;
        }
        if (a_l_arret) a_l_arret();
    }
    void arreter_moteur_avant(std::chrono::nanoseconds) override { arreter_moteur(); }
    bool refaire_connexions(const std::optional<std::string>&) override { return false; }
    bool garder_appel_qui_sonne(const std::optional<std::string>&) override { return false; }
    bool sonder_flux_sip(std::string_view court, std::string_view aor) override {
        std::lock_guard v(mutex);
        sondes.push_back(std::string(court) + " " + std::string(aor));
        return accepte_sondes;
    }
    int etat_sonde_reseau() override {
        std::lock_guard v(mutex);
        return etat_sonde;
    }
    bool reinscrire_connexions_neuves(const std::optional<std::string>&) override {
        std::lock_guard v(mutex);
        ++reinscriptions;
        return true;
    }

    std::vector<std::string> prendre_commandes() {
        std::lock_guard v(mutex);
        return std::exchange(commandes, {});
    }

    // Run by the stop, as a real engine's last events reach the core while it stops.
    std::function<void()> a_l_arret;
    std::mutex mutex;
    moteur::ResultatCommande diagnostic = std::unexpected(std::string("non"));
    std::vector<std::string> commandes;
    std::vector<std::string> sondes;
    int arrets = 0;
    int reinscriptions = 0;
    bool accepte_sondes = false;
    int etat_sonde = 0;
};

}  // namespace tarvenn::suivi
