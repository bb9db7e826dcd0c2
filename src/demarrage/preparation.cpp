// Setting up the phone core and its neighbours.
#include "demarrage/preparation.h"

#include <sys/stat.h>

#include "audio/peripheriques_pulse.h"
#include "coeur/commandes_coeur.h"
#include "coffre/marque_reappropriation.h"
#include "demarrage/construction_coeur.h"
#include "demarrage/moteurs_orphelins.h"
#include "execution/horloge.h"
#include "execution/runtime.h"
#include "journal.h"
#include "natif/etat_natif.h"
#include "natif/services_linux.h"

namespace tarvenn::demarrage {

std::string identite_construction_programme() {
    // On Linux `/proc/self/exe` leads to the running executable, so the identity does not depend
    // on the working directory or on how the program was started.
    return coffre::identite_construction(version_application, "/proc/self/exe");
}

void enregistrer_effacement(coeur::Coeur& c, coeur::RappelEffacement rappel) {
    c.effacements.verrouiller()->push_back(std::move(rappel));
}

void relire_peripheriques_audio(coeur::CoeurPartage c) {
    // The devices are listed before the state is locked, so a slow audio server does not hold up
    // other users of the state. The inner block releases the lock before the new state is
    // published.
    auto listes = audio::lister_peripheriques_audio();
    {
        auto e = c->etat.verrouiller();
        e->micros = std::move(listes.micros);
        e->haut_parleurs = std::move(listes.hautParleurs);
    }
    coeur::publier_etat(*c);
}

void arreter_moteurs(coeur::Coeur& c) {
    std::shared_ptr<moteur::MoteurSip> moteur;
    {
        auto e = c.etat.verrouiller();
        // The generation number and the engine pointer change under one lock, so nobody holding it
        // sees the new number with the old engine. The stop, given 1,500 ms, runs after the lock
        // is released.
        ++e->generation_moteur;
        moteur = std::exchange(e->moteur, nullptr);
    }
    if (moteur) moteur->arreter_moteur_avant(std::chrono::milliseconds(1500));
    // This reference is dropped before the leftover engines are cleaned up, here with a grace of
    // 0.
    moteur.reset();
    nettoyer_moteurs_orphelins(c.dossier_donnees / "moteur", 0);
}

bool demande_minimise(const std::vector<std::string>& arguments) {
    // Only the exact word matches: "--minimise=1" does not count.
    return std::find(arguments.begin(), arguments.end(), "--minimise") != arguments.end();
}

std::vector<std::string> liens_des_arguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> liens;
    // Index 0 is the program's own name. From {"phone", "--minimise", "tel:0102"} only "tel:0102"
    // is kept; an argument with a single dash would be kept as well.
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (!arguments[i].starts_with("--")) liens.push_back(arguments[i]);
    return liens;
}

std::expected<Prepare, std::string> preparer_coeur(cadre::EtatsApplication& etats,
                                                   EntreesPreparation entrees) {
    const auto& dossier = entrees.dossier;

    etats.placer(std::make_shared<natif::EtatNatif>(std::make_shared<natif::ServicesLinux>()));
    auto e2e = std::make_shared<e2e::EtatE2e>(dossier / "e2e", entrees.coffre);
    etats.placer(e2e);

    EntreesCoeur entrees_coeur;
    entrees_coeur.dossier_donnees = dossier;
    entrees_coeur.coffre = entrees.coffre;
    entrees_coeur.hote = entrees.hote;
    entrees_coeur.horloge = std::make_shared<execution::HorlogeSysteme>();
    entrees_coeur.runtime = entrees.runtime;
    auto coeur = construire_coeur(std::move(entrees_coeur));
    // On failure the native and e2e states placed above stay in `etats`; only the core is missing.
    if (!coeur) return std::unexpected(coeur.error());
    etats.placer(*coeur);
    if (entrees.repartiteur) {
        coeur::enregistrer_commandes_coeur(*entrees.repartiteur, *coeur);
        entrees.repartiteur->enregistrer("rafraichir_peripheriques",
                                         [c = *coeur](const commandes::ContexteCommande&,
                                                      const commandes::Arguments&) -> cadre::ReponseCommande {
                                             relire_peripheriques_audio(c);
                                             return cadre::Json(nullptr);
                                         });
    }

    // The callback shares ownership of the e2e state, so that state lives at least as long as the
    // callback does.
    enregistrer_effacement(**coeur, [e2e] { return e2e->effacer_local(); });

    const auto arretes = nettoyer_moteurs_orphelins(dossier / "moteur", entrees.grace_orphelins_s);
    if (arretes > 0)
        journal(cible_coeur)
            ->warn("{} moteur(s) SIP orphelin(s) d'une session précédente arrêté(s)", arretes);

    // The first device listing runs on the blocking pool so that start-up does not wait for it.
    // Without a runtime it is not started here.
    if (entrees.runtime)
        asio::post(entrees.runtime->pool_bloquant(), [c = *coeur] { relire_peripheriques_audio(c); });
    return Prepare{*coeur, e2e};
}

}  // namespace tarvenn::demarrage
