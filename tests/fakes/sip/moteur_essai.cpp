/*
 * Starts an engine through the program's own start and lets a test thread command it, wait for its
 * events and stop it. The start and the stop run on the runtime while the caller blocks with a
 * time limit. `inscrire` joins the two other halves: it sends an account line with `envoyer`, then
 * reads events with `attendre`. An event that `attendre` reads and does not accept is dropped, so
 * events must be awaited in the order they come. The free functions prepare the configuration, the
 * launcher script and the account line.
 */
#include "fakes/sip/moteur_essai.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <fstream>
#include <future>

#include "fakes/resultat_tache.h"

namespace tarvenn::fakes::sip {

using namespace std::chrono_literals;

moteur::ConfigurationMoteur configuration_essai(const std::filesystem::path& donnees, uint16_t port_sip) {
    moteur::ConfigurationMoteur config;
    config.dossier = donnees / "moteur";
    config.dossier_enregistrements = donnees / "enregistrements-en-cours";
    // Keeps the engine's SIP side on the loopback interface.
    config.adresse_sip = "127.0.0.1:" + std::to_string(port_sip);
    config.uuid_instance = "0f8fad5b-d9cb-469f-a165-70867728950e";
    return config;
}

std::filesystem::path lanceur_passerelle(const std::filesystem::path& donnees,
                                         const std::string& passerelle) {
    const auto lanceur = donnees / "lanceur.sh";
    // `$2` must be the configuration folder, so the script relies on the order of the arguments it
    // is given. The sed expressions rewrite audio lines that already exist and add none. `exec`
    // replaces the shell, so the started process is the gateway itself and receives the signals
    // sent to it.
    std::ofstream(lanceur) << "#!/bin/sh\nsed -i -e 's/^audio_source .*/audio_source ausine,440/' "
                              "-e 's/^audio_player .*/audio_player aubridge,spk/' -e "
                              "'s/^audio_alert .*/audio_alert aubridge,alerte/' \"$2/config\"\nexec "
                           << passerelle << " \"$@\"\n";
    std::filesystem::permissions(lanceur, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return lanceur;
}

std::string ligne_sans_messagerie(const moteur::CompteSip& compte) {
    auto ligne = moteur::ligne_compte_sip(compte, 600);
    // 8 is the length of ";mwi=yes"; a line without it is returned unchanged.
    if (auto i = ligne.find(";mwi=yes"); i != std::string::npos) ligne.replace(i, 8, ";mwi=no");
    return ligne;
}

std::expected<MoteurEssai, std::string> MoteurEssai::demarrer(execution::Runtime& runtime,
                                                              const std::filesystem::path& executable,
                                                              moteur::ConfigurationMoteur config) {
    // The start waits for the engine's control port as the program does: while the process lives, up to the
    // program's own bound, which comes before this one.
    auto futur = lancer_futur(runtime, moteur::demarrer_moteur(runtime, executable, std::move(config)));
    auto demarre = obtenir(futur, std::chrono::seconds(150));
    // Two results are nested: the outer one fails when the task gave nothing in time, the inner
    // one when the start itself failed.
    if (!demarre) return std::unexpected(demarre.error());
    if (!*demarre) return std::unexpected(demarre->error());
    return MoteurEssai(runtime, std::move(**demarre));
}

MoteurEssai::MoteurEssai(execution::Runtime& runtime, moteur::MoteurDemarre demarre)
    : moteur(std::move(demarre.moteur)),
      evenements(std::move(demarre.evenements)),
      port_controle(demarre.port),
      runtime_(&runtime) {}

// A moved-from object has a null `moteur` and stops nothing. Otherwise the runtime must still be
// alive, as the stop is posted to it.
MoteurEssai::~MoteurEssai() {
    if (moteur && !arrete_) arreter();
}

bool MoteurEssai::arreter() {
    // Set before the wait, so the destructor does not ask a second time even when this stop timed
    // out.
    arrete_ = true;
    auto fait = std::make_shared<std::promise<void>>();
    auto futur = fait->get_future();
    // The task holds its own references to the engine and the promise, so both remain valid if it
    // runs after the 10 s wait has given up.
    asio::post(runtime_->contexte(), [m = moteur, fait] {
        m->arreter_moteur();
        fait->set_value();
    });
    return futur.wait_for(10s) == std::future_status::ready;
}

moteur::ResultatCommande MoteurEssai::envoyer(const moteur::CommandeMoteur& commande,
                                              std::chrono::milliseconds limite) {
    auto r = moteur->envoyer_commande(commande).attendre_pour(limite);
    // This marks the test as failed without leaving it; the caller goes on with an error value.
    if (!r) ADD_FAILURE() << "le moteur n'a pas répondu";
    return r.value_or(std::unexpected(std::string("pas de réponse")));
}

std::optional<moteur::EvenementMoteur> MoteurEssai::attendre(
    const std::function<bool(const moteur::EvenementMoteur&)>& accepte, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        auto reste =
            std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        // The conversion cuts down to whole milliseconds, so 0.4 ms left would become 0; at least
        // 1 ms is waited.
        auto e = evenements.recevoir_pour(std::max(reste, 1ms));
        if (!e) return std::nullopt;
        if (accepte(*e)) return e;
    }
    return std::nullopt;
}

std::optional<moteur::Inscription> MoteurEssai::inscrire(const std::string& ligne,
                                                         std::chrono::milliseconds limite) {
    if (!envoyer(moteur::AjouterCompte{ligne}).has_value()) return std::nullopt;
    auto e = attendre(
        [](const moteur::EvenementMoteur& e) {
            auto* i = std::get_if<moteur::Inscription>(&e);
            // Events of a registration still in progress are skipped. A final one may also report
            // a refusal, which the caller has to check. The account is not compared, so accounts
            // are best registered one at a time.
            return i != nullptr && !i->en_cours;
        },
        limite);
    if (!e) return std::nullopt;
    return std::get<moteur::Inscription>(*e);
}

}  // namespace tarvenn::fakes::sip
