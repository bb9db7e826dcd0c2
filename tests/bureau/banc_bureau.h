// A phone core with a vault in memory, a recording desktop host and a recording engine, its data folder in a
// temporary folder, and the shell's desktop features around it with recording outputs and services.
#pragma once

#include "bureau/bureau.h"
#include "bureau/etats_shell.h"
#include "coeur/acces_coeur.h"
#include "coeur/coffre_memoire.h"
#include "coeur/constructeur_coeur.h"
#include "coeur/hote_factice.h"
#include "execution/horloge_manuelle.h"
#include "fakes/dossier_temporaire.h"
#include "moteur/moteur_sip.h"
#include "sorties_factices.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <variant>

namespace tarvenn::bureau::essai {

// An engine that writes down the audio, forwarding and mute commands it is sent.
class MoteurEnregistreur final : public moteur::MoteurSip {
  public:
    // A command holds one alternative at a time, so at most one of these tests fills `ligne`.
    // Commands of the other kinds are still recorded, as "autre", so that a test comparing the
    // whole list notices them.
    moteur::ReceptionReponse envoyer_commande(const moteur::CommandeMoteur& commande) override {
        std::string ligne;
        if (auto* m = std::get_if<moteur::ChoisirMicro>(&commande)) ligne = "micro " + m->peripherique;
        if (auto* h = std::get_if<moteur::ChoisirHautParleur>(&commande))
            ligne = "haut-parleur " + h->peripherique;
        // A forwarding command without a target is written "renvoi (aucun)", which keeps it
        // distinct from one whose target is an empty text.
        if (auto* r = std::get_if<moteur::Renvoi>(&commande))
            ligne = "renvoi " + r->cible.value_or("(aucun)");
        if (auto* m = std::get_if<moteur::Muet>(&commande))
            ligne = "muet " + m->appel + (m->actif ? " oui" : " non");
        std::lock_guard garde(verrou);
        commandes.push_back(ligne.empty() ? "autre" : ligne);
        return {};
    }
    void arreter_moteur() override {}
    void arreter_moteur_avant(std::chrono::nanoseconds) override {}
    bool refaire_connexions(const std::optional<std::string>&) override { return false; }
    bool garder_appel_qui_sonne(const std::optional<std::string>&) override { return false; }
    bool sonder_flux_sip(std::string_view, std::string_view) override { return false; }
    int etat_sonde_reseau() override { return 0; }
    bool reinscrire_connexions_neuves(const std::optional<std::string>&) override { return false; }

    // Hands over the commands and leaves the list empty, so each call returns just what came since
    // the one before.
    std::vector<std::string> prendre() {
        std::lock_guard garde(verrou);
        return std::exchange(commandes, {});
    }
    std::mutex verrou;
    std::vector<std::string> commandes;
};

// Shortcuts registered in memory: identifiers from 1; accelerators listed in `refuses` are refused.
class RaccourcisEnMemoire final : public ServiceRaccourcis {
  public:
    // The counter is left alone here: identifiers go on rising after a clear, so an old one is not
    // given out again for a new shortcut.
    void tout_retirer() override {
        enregistres.clear();
        ++retraits;
    }
    // A refusal returns before the counter moves and uses up no identifier. The same accelerator
    // registered twice gets two entries and two identifiers.
    std::optional<std::uint32_t> enregistrer(const std::string& accelerateur) override {
        for (const auto& r : refuses)
            if (r == accelerateur) return std::nullopt;
        enregistres.push_back(accelerateur);
        return ++compteur;
    }
    std::vector<std::string> enregistres;
    std::vector<std::string> refuses;
    std::uint32_t compteur = 0;
    int retraits = 0;
};

// Assembles a core and a `Bureau` that share one set of states, one clock and one runtime. The
// default services write a line through `noter` or answer from a public field, and a test reads
// the lines back with `prendre`. The service lambdas capture `this`, so the bench must stay at one
// address; its mutex already prevents copying and moving.
class BancBureau {
  public:
    // `ajuster` may replace the recording services before the desktop features are built.
    explicit BancBureau(const std::function<void(ServicesBureau&)>& ajuster = {}) {
        c = coeur::ConstructeurCoeur()
                .hote(hote)
                .horloge(horloge)
                .coffre(coffre)
                .runtime(runtime)
                .donnees(dossier.chemin())
                .creer();
        // The core, the shortcut table and the duplicate guard are in the shared states before the
        // `Bureau` that receives those states is built.
        etats->placer(c);
        etats->placer(raccourcis_etat);
        etats->placer(std::make_shared<AntiDoublon>());

        ParametresBureau b;
        b.etats = etats;
        b.sorties = sorties;
        b.horloge = horloge;
        b.runtime = &runtime;
        b.services.superviser_moteur = [this](coeur::CoeurPartage) { noter("superviser"); };
        b.services.differer_redemarrage = [this](coeur::Coeur&) { noter("différer"); };
        // Read at the time of the call, so a test can change `compte_sip` or `compte_standard`
        // after the bench is built.
        b.services.compte_sip_present = [this](coeur::Coeur&) { return compte_sip; };
        b.services.compte_standard_present = [this](coeur::Coeur&) { return compte_standard; };
        // Notes for example "npd oui 30", or "npd oui -" when no duration is given. `fin` is
        // called before this returns, with the error text if `echec_sauvegarde_pause` is set, so a
        // test must set that field before it triggers the change.
        b.services.regler_ne_pas_deranger = [this](coeur::Coeur&, bool actif, std::optional<std::uint32_t> m,
                                                   coffre::EcrivainDiffere::Fin fin) {
            noter(std::string("npd ") + (actif ? "oui " : "non ") + (m ? std::to_string(*m) : "-"));
            if (!fin) return;
            if (echec_sauvegarde_pause)
                fin(std::unexpected(*echec_sauvegarde_pause));
            else
                fin({});
        };
        b.services.appliquer_confort = [this](coeur::Coeur&, bool force) {
            noter(std::string("confort") + (force ? " force" : ""));
        };
        b.services.relire_annuaire_si_permis = [this](coeur::Coeur&, std::string_view raison) {
            noter("annuaire " + std::string(raison));
        };
        b.services.appeler_depuis_lien = [this](coeur::CoeurPartage, std::string numero) {
            noter("appeler " + numero);
        };
        b.services.autolancement_actif = [this] { return demarrage; };
        // Keeps the value as well as noting it, so that the next `autolancement_actif` answers
        // with what was just set.
        b.services.regler_autolancement = [this](bool actif) -> std::expected<void, std::string> {
            noter(std::string("demarrage ") + (actif ? "oui" : "non"));
            demarrage = actif;
            return {};
        };
        // Runs once the recording services are in place, so a test replaces only the ones it
        // assigns; after the move on the next line, changes to `b` would no longer reach the
        // desktop.
        if (ajuster) ajuster(b.services);
        bureau = std::make_shared<Bureau>(std::move(b));
        bureau->definir_raccourcis(raccourcis);
    }
    // The runtime is stopped while the members are still alive, since work running on it may use
    // them through the services' `this`.
    ~BancBureau() { runtime.arreter(); }

    // A call in the core's table, open or ended, known to the engine as `id_moteur` when given.
    void ajouter_appel(std::string id, coeur::PhaseAppel phase, std::optional<std::string> id_moteur = "m-1",
                       bool muet = false) {
        // The lock on the core's state is held until the function returns, so the call appears in
        // the table fully filled in. Calls added with the default `id_moteur` share "m-1"; a test
        // with several calls has to give distinct ones if the engine's view matters.
        auto e = tarvenn::coeur::etat_coeur(*c).verrouiller();
        coeur::Appel a;
        a.vue.id = std::move(id);
        a.vue.phase = phase;
        a.vue.muet = muet;
        a.id_moteur = std::move(id_moteur);
        // An ended call also gets an end time, here an arbitrary non-empty one, so that phase and
        // end agree.
        if (phase == coeur::PhaseAppel::termine) a.fin = 1;
        e->appels.appels.push_back(std::move(a));
    }
    // The builder is not given this engine. Until a test calls this, commands from the core do not
    // reach `moteur` and its list stays empty.
    void brancher_moteur() { tarvenn::coeur::etat_coeur(*c).verrouiller()->moteur = moteur; }

    std::vector<std::string> prendre() {
        std::lock_guard garde(verrou_);
        return std::exchange(actions_, {});
    }
    void noter(std::string ligne) {
        std::lock_guard garde(verrou_);
        actions_.push_back(std::move(ligne));
    }

    fakes::DossierTemporaire dossier;
    execution::Runtime runtime{1, 1};
    std::shared_ptr<execution::HorlogeManuelle> horloge = std::make_shared<execution::HorlogeManuelle>();
    std::shared_ptr<coeur::HoteFactice> hote = std::make_shared<coeur::HoteFactice>();
    std::shared_ptr<coeur::CoffreMemoire> coffre = std::make_shared<coeur::CoffreMemoire>();
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    std::shared_ptr<RaccourcisEnregistres> raccourcis_etat = std::make_shared<RaccourcisEnregistres>();
    std::shared_ptr<SortiesEnregistrees> sorties = std::make_shared<SortiesEnregistrees>();
    std::shared_ptr<RaccourcisEnMemoire> raccourcis = std::make_shared<RaccourcisEnMemoire>();
    std::shared_ptr<MoteurEnregistreur> moteur = std::make_shared<MoteurEnregistreur>();
    coeur::CoeurPartage c;
    std::shared_ptr<Bureau> bureau;
    bool compte_sip = false;
    // The text of the pause's failed save of reglages.json, when it fails.
    std::optional<std::string> echec_sauvegarde_pause;
    bool compte_standard = false;
    std::optional<bool> demarrage = false;

  private:
    std::mutex verrou_;
    std::vector<std::string> actions_;
};

}  // namespace tarvenn::bureau::essai
