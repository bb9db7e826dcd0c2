// One life of the SIP engine after another, each numbered by the core's start counter.
#include "supervision/superviseur.h"

#include <fmt/format.h>

#include <chrono>

#include "audio/fichiers_tonalites.h"
#include "coeur/operations_coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "commun/texte.h"
#include "journal/journal.h"
#include "moteur/configuration_moteur.h"
#include "moteur/demarrage_moteur.h"
#include "moteur/dossier_prive.h"
#include "supervision/acces_supervision.h"
#include "supervision/comptes.h"
#include "supervision/confiance_tls.h"
#include "supervision/etat_supervision.h"
#include "supervision/inscription.h"
#include "supervision/inscription_standard.h"
#include "supervision/installation.h"
#include "supervision/module_supervision.h"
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

// The failure path: both views show why the engine is absent.
void echec_demarrage(coeur::Coeur& c, const Comptes& comptes, const std::string& texte) {
    journal_superviseur()->warn("moteur SIP non démarré : {}", texte);
    if (comptes.sip)
        vues_compte_sip(c).verrouiller()->inscription = {EtatInscription::moteur_absent, texte,
                                                         identite_compte_sip(*comptes.sip)};
    coeur::modifier_et_publier(c, vue_standard(c), [&](coeur::VueStandard& vue) {
        if (comptes.standard) {
            vue.etat = EtatInscription::moteur_absent;
            vue.detail = texte;
        }
    });
}

// Both views show `detail` while run `numero` holds and they are still starting (or, with `seulement_si`,
// only where they show that text), then the state is published.
void detail_demarrage(coeur::Coeur& c, const Comptes& comptes, uint64_t numero,
                      const std::optional<std::string>& detail, const char* seulement_si = nullptr) {
    auto& m = module_supervision(c);
    auto convient = [&](EtatInscription etat, const std::optional<std::string>& actuel) {
        if (m.generation() != numero || etat != EtatInscription::demarrage) return false;
        return seulement_si == nullptr || actuel == std::optional<std::string>(seulement_si);
    };
    if (comptes.sip) {
        auto vues = vues_compte_sip(c).verrouiller();
        if (convient(vues->inscription.etat, vues->inscription.detail)) vues->inscription.detail = detail;
    }
    coeur::modifier_et_publier(c, vue_standard(c), [&](coeur::VueStandard& vue) {
        if (comptes.standard && convient(vue.etat, vue.detail)) vue.detail = detail;
    });
}

// Changes the outside account's registration view while run `numero` still holds, then publishes: a later
// run or a retirement raises the counter before it writes that view. False, with nothing changed, when the
// run no longer holds.
bool modifier_sous_generation(coeur::Coeur& c, uint64_t numero,
                              const std::function<void(coeur::VueInscription&)>& changer) {
    auto& m = module_supervision(c);
    return coeur::modifier_et_publier(c, AccesSupervision::compte_sip(m), [&](coeur::VuesCompteSip& v) {
        if (m.generation() != numero) return false;
        changer(v.inscription);
        return true;
    });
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
        if (!module_supervision(c).ecrire_sous_generation(
                numero, [&] { ecrit = coffre::ecrire_fichier_atomique(chemin, *texte).has_value(); }))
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
        if (!modifier_sous_generation(c, numero, [](coeur::VueInscription& i) {
                i.detail = "Installation du moteur téléphonique (premier lancement)…";
            }))
            co_return std::unexpected(derniere_erreur.empty() ? std::string("démarrage remplacé")
                                                              : derniere_erreur);
        const coeur::SourceMoteur source = *c.source_moteur;
        const std::filesystem::path dossier = c.dossier_donnees / "moteur-sip";
        auto installe = co_await installer_moteur(*c.runtime, source, dossier);
        if (installe) {
            vues_compte_sip(c).verrouiller()->inscription.detail.reset();
            co_return installe;
        }
        derniere_erreur = installe.error();
        if (derniere_erreur.find("empreinte") != std::string::npos ||
            derniere_erreur.find("https") != std::string::npos)
            co_return std::unexpected(derniere_erreur);
        const auto detail = fmt::format("{} — nouvel essai dans {} s", derniere_erreur, delai.count());
        if (!modifier_sous_generation(c, numero, [&](coeur::VueInscription& i) { i.detail = detail; }))
            co_return std::unexpected(derniere_erreur);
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

    auto& m = module_supervision(*c);
    // The switch account's transport and the block of its server, as adopted now.
    std::optional<CompteEnregistre> standard;
    std::optional<BlocChiffrement> bloc;
    if (comptes.standard) {
        auto s = AccesSupervision::etat(m).verrouiller();
        if (const auto* b = trouver_fiche_serveur(s->blocs_adoptes, comptes.standard->serveur)) bloc = *b;
        standard = compte_enregistre(*comptes.standard,
                                     bloc ? moteur::TransportStandard::tls : moteur::TransportStandard::tcp);
    }

    // The earlier run retires with the engine it installed, and this one takes its number.
    uint64_t numero = 0;
    std::shared_ptr<moteur::MoteurSip> ancien =
        coeur::prendre_moteur(*c, [&] { numero = m.relever_generation(); });
    if (comptes.sip) {
        {
            // Under the views' lock and while this run holds, as the switch account's view below.
            auto vues = vues_compte_sip(*c).verrouiller();
            if (m.generation() == numero) *vues = vues_compte_sip_demarrage(*comptes.sip);
        }
        coeur::noter_compte_sip(*c, comptes.sip->domaine);
    }
    if (comptes.standard) coeur::noter_compte_standard(*c, standard->aor);
    if (comptes.standard) {
        // Under the view's lock and while this run holds: a later run raises the generation before it
        // writes its own view.
        const auto& compte = *comptes.standard;
        auto vue = vue_standard(*c).verrouiller();
        if (m.generation() == numero)
            *vue = nouvelle_vue_compte(*vue, compte.utilisateur + "@" + compte.serveur);
    }
    // The switch account as this run registers it, and the trust file's mode; the views of the start are
    // published with them. Taking the supervision's lock also waits for a file write of the earlier run to
    // end.
    const auto mode = verification_bloc(bloc, comptes.sip && comptes.sip->transport == "tls");
    coeur::modifier_et_publier(*c, AccesSupervision::etat(m), [&](EtatSupervision& s) {
        if (standard) {
            retenir_compte_standard(s, *standard);
            s.tcp_reussi = false;
        }
        s.confiance = mode;
    });
    if (ancien) {
        ancien->arreter_moteur();
        ancien.reset();
    }

    // Trust file.
    const auto fichier_ca = co_await ecrire_confiance(*c, numero, mode);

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
        if (!listes.micros.empty() || !listes.hautParleurs.empty()) coeur::noter_peripheriques(*c, listes);
        const auto peripheriques = coeur::copie_peripheriques(*c);
        const auto reglages = coeur::copie_reglages(*c);
        const auto choix_enregistrement = coeur::choix_enregistrement_appels(*c);
        config.dossier = c->dossier_donnees / "moteur";
        config.dossier_enregistrements = c->dossier_donnees / "enregistrements-en-cours";
        config.dossier_modules = moteur::choisir_dossier_modules(executable);
        const auto& choix = reglages.peripheriques;
        config.micro = audio::choix_peripherique_retenu(choix.micro, peripheriques.micros);
        config.haut_parleur =
            audio::choix_peripherique_retenu(choix.haut_parleur, peripheriques.hautParleurs);
        config.sonnerie = audio::choix_peripherique_retenu(choix.sonnerie, peripheriques.hautParleurs);
        config.keepalive = reglages.reseau.keepalive;
        config.gain_micro = reglages.gain_micro;
        config.sndfile = choix_enregistrement != ChoixEnregistrement::jamais;
        config.fichier_ca = fichier_ca;
        config.uuid_instance = uuid;
        config.ecrire_tonalites = [](const std::filesystem::path& dossier) {
            // The engine keeps its own tones when these cannot be written.
            coffre::noter_sauvegarde(cible_journal_superviseur, "tonalités du moteur",
                                     audio::ecrire_tonalites(dossier));
        };
        config.sous_garde = [m = &m, numero](const std::function<void()>& ecrire) {
            return m->ecrire_sous_generation(numero, ecrire);
        };
    }
    std::function<void()> attente;
    {
        auto s = AccesSupervision::etat(m).verrouiller();
        s->dossier_tonalites_en_usage = moteur::dossier_tonalites(config.dossier);
        s->signature_sonneries.reset();
        attente = s->attente_avant_demarrage;
    }
    services->rafraichir_sonneries(*c);

    // Engines left running by an earlier run are stopped before this run's engine starts.
    if (attente) co_await c->runtime->bloquant(std::move(attente));

    // Process and control port.
    moteur::AttenteDemarrage attente_port;
    attente_port.lenteur = [&] { detail_demarrage(*c, comptes, numero, std::string(texte_moteur_lent)); };
    auto demarre = co_await moteur::demarrer_moteur(*c->runtime, executable, config, std::move(attente_port));
    if (demarre) detail_demarrage(*c, comptes, numero, std::nullopt, texte_moteur_lent);
    if (!demarre) {
        // A stop or a wipe came meanwhile: the views are theirs.
        if (m.generation() != numero) co_return false;
        echec_demarrage(*c, comptes, demarre.error());
        // The process or its control port can fail on a loaded machine where a later start goes through: the
        // start is tried again after the restart pause, as after an engine that stopped. A missing or empty
        // engine stays so.
        if (moteur::executable_inutilisable(executable)) co_return false;
        co_await c->horloge->dormir(pause_redemarrage);
        co_return m.generation() == numero;
    }
    std::shared_ptr<moteur::MoteurSip> engin = demarre->moteur;
    {
        // The new engine is installed only if no newer run or stop came meanwhile: checked under the lock
        // under which they raise the counter.
        const bool installe = coeur::installer_moteur(*c, engin, [&] { return m.generation() == numero; });
        if (!installe) {
            engin->arreter_moteur();
            co_return false;
        }
    }

    // Accounts.
    if (comptes.sip) {
        const moteur::CommandeMoteur ajout =
            moteur::AjouterCompte{moteur::ligne_compte_sip(*comptes.sip, 600)};
        auto reception = engin->envoyer_commande(ajout);
        const bool accepte = (co_await reception.attendre()).has_value();
        coeur::modifier_et_publier(*c, vues_compte_sip(*c), [&](coeur::VuesCompteSip& v) {
            if (accepte) {
                v.inscription.etat = EtatInscription::inscription;
            } else {
                v.inscription.etat = EtatInscription::echec;
                v.inscription.detail =
                    "Le moteur SIP a refusé le compte (vérifiez l'utilisateur et le domaine).";
            }
        });
    }
    if (comptes.standard) {
        const auto compte = *comptes.standard;
        co_await inscrire_standard(c, compte, engin);
    }

    // Event loop.
    while (true) {
        auto evenement = co_await demarre->evenements.recevoir();
        if (!evenement) break;
        if (m.generation() != numero) co_return false;
        const bool arret = std::holds_alternative<moteur::MoteurArrete>(*evenement);
        traiter_evenement_moteur(c, std::move(*evenement));
        if (arret) break;
    }

    co_await c->horloge->dormir(pause_redemarrage);
    const bool retire = coeur::prendre_moteur_si(*c, [&] { return m.generation() == numero; }).has_value();
    co_return retire;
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
