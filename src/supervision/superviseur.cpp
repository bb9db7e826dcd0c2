// One life of the SIP engine after another, each numbered by the core's start counter.
#include "supervision/superviseur.h"

#include <fmt/format.h>

#include <chrono>

#include "audio/fichiers_tonalites.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "commun/texte.h"
#include "journal/journal.h"
#include "moteur/configuration_moteur.h"
#include "moteur/demarrage_moteur.h"
#include "moteur/dossier_prive.h"
#include "supervision/comptes.h"
#include "supervision/confiance_tls.h"
#include "supervision/etat_supervision.h"
#include "supervision/inscription.h"
#include "supervision/inscription_standard.h"
#include "supervision/installation.h"
#include "supervision/services_supervision.h"

namespace tarvenn::supervision {

namespace {

using namespace std::chrono_literals;
using coeur::EtatInscription;

constexpr auto pause_redemarrage = 3s;

constexpr std::string_view cible_journal_superviseur = "tarvenn_phone_lib::supervision::superviseur";

auto journal_superviseur() {
    return journal(cible_journal_superviseur);
}

struct Comptes {
    std::optional<moteur::CompteSip> sip;
    std::optional<moteur::CompteStandard> standard;
};

// The failure path: both views show why the engine is absent; no automatic retry.
void echec_demarrage(coeur::Coeur& c, const Comptes& comptes, const std::string& texte) {
    {
        auto e = c.etat.verrouiller();
        if (comptes.sip)
            e->inscription = {EtatInscription::moteur_absent, texte, identite_compte_sip(*comptes.sip)};
        if (comptes.standard) {
            e->standard.etat = EtatInscription::moteur_absent;
            e->standard.detail = texte;
        }
    }
    journal_superviseur()->warn("moteur SIP non démarré : {}", texte);
    coeur::publier_etat(c);
}

bool generation_courante(coeur::Coeur& c, uint64_t numero) {
    return (*c.supervision.verrouiller())->generation_moteur == numero;
}

// Runs `ecrire` under the supervision lock while run `numero` still holds: a stop or an account wipe bumps
// the generation under that lock, so a write either ends before it (and goes with the wipe's folder) or is
// never made. False when the run no longer holds.
bool ecrire_sous_generation(coeur::Coeur& c, uint64_t numero, const std::function<void()>& ecrire) {
    auto s = c.supervision.verrouiller();
    if ((*s)->generation_moteur != numero) return false;
    ecrire();
    return true;
}

// Writes the trust file of the mode now in force; its path, or none.
asio::awaitable<std::optional<std::filesystem::path>> ecrire_confiance(coeur::Coeur& c, uint64_t numero,
                                                                       std::optional<Confiance> mode) {
    if (!mode) co_return std::nullopt;
    std::string autorites;
    if (mode->mode != ModeConfiance::Epingle) {
        auto charger_autorites = [] { return autorites_systeme(); };
        autorites = co_await c.runtime->bloquant(charger_autorites);
    }
    auto texte = texte_de_confiance(mode, autorites);
    if (!texte || commun::rogner(*texte).empty()) co_return std::nullopt;
    std::optional<std::filesystem::path> dossier;
    const auto dossier_moteur = c.dossier_donnees / "moteur";
    if (moteur::chemin_sans_espace(dossier_moteur))
        dossier = dossier_moteur;
    else
        dossier = moteur::dossier_prive("tarvenn-confiance");
    if (dossier) {
        const auto chemin = *dossier / std::string(fichier_confiance);
        bool ecrit = false;
        if (!ecrire_sous_generation(
                c, numero, [&] { ecrit = coffre::ecrire_fichier_atomique(chemin, *texte).has_value(); }))
            co_return std::nullopt;
        if (ecrit) co_return chemin;
    }
    journal_superviseur()->warn("standard : fichier de confiance non écrit, l'inscription chiffrée échouera");
    co_return std::nullopt;
}

// The installation rounds: retried 5, 10, 20, 40, 60, 60 … s apart unless the failure is final.
asio::awaitable<std::expected<std::filesystem::path, std::string>> obtenir_executable(coeur::Coeur& c,
                                                                                      uint64_t numero) {
    auto delai = 5s;
    std::string derniere_erreur;
    while (true) {
        {
            auto e = c.etat.verrouiller();
            auto s = c.supervision.verrouiller();
            if ((*s)->generation_moteur != numero)
                co_return std::unexpected(derniere_erreur.empty() ? std::string("démarrage remplacé")
                                                                  : derniere_erreur);
            e->inscription.detail = "Installation du moteur téléphonique (premier lancement)…";
        }
        coeur::publier_etat(c);
        const coeur::SourceMoteur source = *c.source_moteur;
        const std::filesystem::path dossier = c.dossier_donnees / "moteur-sip";
        auto installe = co_await installer_moteur(*c.runtime, source, dossier);
        if (installe) {
            c.etat.verrouiller()->inscription.detail.reset();
            co_return installe;
        }
        derniere_erreur = installe.error();
        if (derniere_erreur.find("empreinte") != std::string::npos ||
            derniere_erreur.find("https") != std::string::npos)
            co_return std::unexpected(derniere_erreur);
        {
            auto e = c.etat.verrouiller();
            auto s = c.supervision.verrouiller();
            if ((*s)->generation_moteur != numero) co_return std::unexpected(derniere_erreur);
            e->inscription.detail =
                fmt::format("{} — nouvel essai dans {} s", derniere_erreur, delai.count());
        }
        coeur::publier_etat(c);
        co_await c.horloge->dormir(delai);
        delai = std::min<std::chrono::seconds>(delai * 2, 60s);
    }
}

// One run; true when the engine stopped and the next run follows in the same task.
asio::awaitable<bool> une_vie(coeur::CoeurPartage c) {
    Comptes comptes{charger_compte_sip(*c->coffre), charger_compte_standard(*c->coffre)};
    if (!comptes.sip && !comptes.standard) {
        coeur::publier_etat(*c);
        co_return false;
    }

    uint64_t numero = 0;
    std::shared_ptr<moteur::MoteurSip> ancien;
    {
        auto e = c->etat.verrouiller();
        auto garde = c->supervision.verrouiller();
        EtatSupervision& s = **garde;
        ancien = std::exchange(e->moteur, nullptr);
        numero = ++s.generation_moteur;
        if (comptes.sip) {
            e->inscription = {EtatInscription::demarrage, std::nullopt, identite_compte_sip(*comptes.sip)};
            e->compte_sip = vue_compte_sip(*comptes.sip);
            e->appels.compte_sip = moteur::aor_compte(*comptes.sip);
        }
        if (comptes.standard) {
            const auto& compte = *comptes.standard;
            e->standard = nouvelle_vue_compte(e->standard, compte.utilisateur + "@" + compte.serveur);
            const bool tls = trouver_fiche_serveur(s.blocs_adoptes, compte.serveur) != nullptr;
            definir_compte_standard(*e, s, compte,
                                    tls ? moteur::TransportStandard::tls : moteur::TransportStandard::tcp);
            s.tcp_reussi = false;
        }
    }
    if (ancien) {
        ancien->arreter_moteur();
        ancien.reset();
    }

    // Trust file.
    std::optional<Confiance> mode;
    {
        auto s = c->supervision.verrouiller();
        std::optional<BlocChiffrement> bloc;
        if (comptes.standard)
            if (const auto* b = trouver_fiche_serveur((*s)->blocs_adoptes, comptes.standard->serveur))
                bloc = *b;
        mode = verification_bloc(bloc, comptes.sip && comptes.sip->transport == "tls");
        (*s)->confiance = mode;
    }
    const auto fichier_ca = co_await ecrire_confiance(*c, numero, mode);
    coeur::publier_etat(*c);

    // Executable.
    std::filesystem::path executable = c->chemin_moteur;
    if (c->source_moteur) {
        auto obtenu = co_await obtenir_executable(*c, numero);
        if (!obtenu) {
            echec_demarrage(*c, comptes, obtenu.error());
            co_return false;
        }
        executable = *obtenu;
    }

    // Devices and instance identifier.
    auto services = services_de(*c);
    auto lister = [services] { return services->lister_peripheriques(); };
    auto listes = co_await c->runtime->bloquant(lister);
    std::optional<std::string> uuid;
    if (auto identifiant = services->identifiant_appareil(*c)) uuid = normaliser_uuid(*identifiant);

    moteur::ConfigurationMoteur config;
    {
        auto e = c->etat.verrouiller();
        if (!listes.micros.empty() || !listes.hautParleurs.empty()) {
            e->micros = listes.micros;
            e->haut_parleurs = listes.hautParleurs;
        }
        config.dossier = c->dossier_donnees / "moteur";
        config.dossier_enregistrements = c->dossier_donnees / "enregistrements-en-cours";
        config.dossier_modules = moteur::choisir_dossier_modules(executable);
        const auto& choix = e->reglages.peripheriques;
        config.micro = audio::choix_peripherique_retenu(choix.micro, e->micros);
        config.haut_parleur = audio::choix_peripherique_retenu(choix.haut_parleur, e->haut_parleurs);
        config.sonnerie = audio::choix_peripherique_retenu(choix.sonnerie, e->haut_parleurs);
        config.keepalive = e->reglages.reseau.keepalive;
        config.gain_micro = e->reglages.gain_micro;
        config.sndfile = e->appels.choix_enregistrement != ChoixEnregistrement::jamais;
        config.fichier_ca = fichier_ca;
        config.uuid_instance = uuid;
        config.ecrire_tonalites = [](const std::filesystem::path& dossier) {
            // The engine keeps its own tones when these cannot be written.
            coffre::noter_sauvegarde(cible_journal_superviseur, "tonalités du moteur",
                                     audio::ecrire_tonalites(dossier));
        };
        config.sous_garde = [c = c.get(), numero](const std::function<void()>& ecrire) {
            return ecrire_sous_generation(*c, numero, ecrire);
        };
    }
    {
        auto s = c->supervision.verrouiller();
        (*s)->dossier_tonalites_en_usage = moteur::dossier_tonalites(config.dossier);
        (*s)->signature_sonneries.reset();
    }
    services->rafraichir_sonneries(*c);

    // Engines left running by an earlier run are stopped before this run's engine starts.
    if (auto attente = (*c->supervision.verrouiller())->attente_avant_demarrage)
        co_await c->runtime->bloquant(std::move(attente));

    // Process and control port.
    auto demarre = co_await moteur::demarrer_moteur(*c->runtime, executable, config);
    if (!demarre) {
        // A stop or a wipe came meanwhile: the views are theirs.
        if (!generation_courante(*c, numero)) co_return false;
        echec_demarrage(*c, comptes, demarre.error());
        co_return false;
    }
    std::shared_ptr<moteur::MoteurSip> engin = demarre->moteur;
    {
        // The new engine is installed only if no newer run or stop came meanwhile: both held together.
        auto e = c->etat.verrouiller();
        auto s = c->supervision.verrouiller();
        if ((*s)->generation_moteur != numero) {
            s.liberer();
            e.liberer();
            engin->arreter_moteur();
            co_return false;
        }
        e->moteur = engin;
    }

    // Accounts.
    if (comptes.sip) {
        const moteur::CommandeMoteur ajout =
            moteur::AjouterCompte{moteur::ligne_compte_sip(*comptes.sip, 600)};
        auto reception = engin->envoyer_commande(ajout);
        auto reponse = co_await reception.attendre();
        auto e = c->etat.verrouiller();
        if (reponse) {
            e->inscription.etat = EtatInscription::inscription;
        } else {
            e->inscription.etat = EtatInscription::echec;
            e->inscription.detail =
                "Le moteur SIP a refusé le compte (vérifiez l'utilisateur et le domaine).";
        }
    }
    if (comptes.standard) {
        const auto compte = *comptes.standard;
        co_await inscrire_standard(c, compte, engin);
    }
    coeur::publier_etat(*c);

    // Event loop.
    while (true) {
        auto evenement = co_await demarre->evenements.recevoir();
        if (!evenement) break;
        if (!generation_courante(*c, numero)) co_return false;
        const bool arret = std::holds_alternative<moteur::MoteurArrete>(*evenement);
        traiter_evenement_moteur(c, std::move(*evenement));
        if (arret) break;
    }

    co_await c->horloge->dormir(pause_redemarrage);
    {
        auto e = c->etat.verrouiller();
        auto s = c->supervision.verrouiller();
        if ((*s)->generation_moteur != numero) co_return false;
        e->moteur.reset();
    }
    co_return true;
}

}  // namespace

asio::awaitable<void> superviser_moteur(coeur::CoeurPartage c) {
    while (true) {
        const bool encore = co_await une_vie(c);
        if (!encore) co_return;
    }
}

void lancer_supervision(coeur::Coeur& c) {
    auto partage = c.shared_from_this();
    c.runtime->lancer(superviser_moteur(std::move(partage)));
}

std::optional<std::string> normaliser_uuid(std::string_view texte) {
    if (texte.starts_with("urn:uuid:")) texte.remove_prefix(9);
    if (texte.size() == 38) {
        if (texte.front() != '{' || texte.back() != '}') return std::nullopt;
        texte = texte.substr(1, 36);
    }
    std::string chiffres;
    if (texte.size() == 36) {
        for (std::size_t i = 0; i < 36; ++i) {
            const bool tiret = i == 8 || i == 13 || i == 18 || i == 23;
            if (tiret != (texte[i] == '-')) return std::nullopt;
            if (!tiret) chiffres += texte[i];
        }
    } else if (texte.size() == 32) {
        chiffres = std::string(texte);
    } else {
        return std::nullopt;
    }
    std::string sortie;
    for (std::size_t i = 0; i < 32; ++i) {
        char ch = chiffres[i];
        if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return std::nullopt;
        if (i == 8 || i == 12 || i == 16 || i == 20) sortie += '-';
        sortie += ch;
    }
    return sortie;
}

}  // namespace tarvenn::supervision
