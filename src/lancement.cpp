// Start-up of the program: journal, runtime, the framework's plugins and states in their order, the
// application context, then the run loop until the application ends.
#include "lancement.h"

#include "bureau/demarrage_bureau.h"
#include "bureau/dialogue_demarrage.h"
#include "bureau/emission_fenetres.h"
#include "bureau/etats_shell.h"
#include "bureau/hote_gtk.h"
#include "bureau/notifications.h"
#include "cadre/application.h"
#include "cadre/fenetre.h"
#include "cadre/fil.h"
#include "cadre/principal.h"
#include "coeur/operations_coeur.h"
#include "coffre/coffre_trousseau.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/magasin_secret_service.h"
#include "coffre/marque_reappropriation.h"
#include "coffre/verrou_dossier.h"
#include "execution/runtime.h"
#include "interface/configuration.h"
#include "interface/table_ressources.h"
#include "journal/journal.h"
#include "maj/porte_greffons.h"
#include "preparation/commandes_appli.h"
#include "preparation/preparation.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <glib.h>
#include <gtk/gtk.h>

namespace tarvenn {
namespace {

constexpr std::string_view cible = "tarvenn_phone_lib::lancement";

// A failure's text as a sentence of its own: its first letter in capitals, a full stop at the end.
std::string phrase(std::string texte) {
    if (!texte.empty() && texte[0] >= 'a' && texte[0] <= 'z')
        texte[0] = static_cast<char>(texte[0] - 'a' + 'A');
    return texte + ".";
}

void ecrire_erreur_standard(const std::string& texte) {
    std::string ligne = texte + "\n";
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, ligne.data(), ligne.size());
}

// A second launch: its arguments and working folder reach the running instance, which comes forward.
void sur_seconde_instance(cadre::Application& application, const cadre::SecondeInstance& seconde) {
    if (auto b = application.etats().obtenir<bureau::Bureau>())
        bureau::sur_seconde_instance_bureau(*b, seconde.arguments);
    else if (auto* f = application.fenetre("main"))
        f->montrer();
}

// The windows of the application's description. Closing the main window hides it: the program lives on in the
// tray until the user quits.
std::expected<void, std::string> creer_fenetres(cadre::Application& application, bool minimise) {
    for (const auto& descripteur : application.contexte().fenetres) {
        auto fenetre = application.creer_fenetre(descripteur);
        if (!fenetre) return std::unexpected(fenetre.error());
        if (descripteur.label == "main") {
            if (minimise) (*fenetre)->cacher();
            (*fenetre)->sur_fermeture([f = *fenetre] {
                f->cacher();
                return true;
            });
        }
    }
    return {};
}

// Setup's first step: the windows to be seen come first, so that their web processes start and the main
// window shows before the vault, the core and the desktop features are set up.
// The data folder is taken first, before any window or file uses it: another process of the program that
// holds it (another session of the same user, where the single-instance check cannot hand over) keeps it,
// and this one says so, on standard error and in a dialog, and ends once the dialog is closed. The lock lives
// with the application's states.
std::expected<void, std::string> prendre_dossier_donnees(cadre::Application& application) {
    const auto dossier = application.dossier_donnees();
    if (dossier.empty()) return std::unexpected(std::string("dossier de données introuvable"));
    if (auto pret = coffre::preparer_dossier_prive(dossier); !pret) {
        const auto texte =
            "le dossier de données " + dossier.string() + " est inutilisable : " + pret.error();
        ecrire_erreur_standard("Tarvenn Phone : " + texte + ".");
        bureau::dire_echec_demarrage(phrase(texte));
        return std::unexpected(texte);
    }
    auto verrou = coffre::verrouiller_dossier_donnees(dossier);
    if (!verrou) {
        ecrire_erreur_standard("Tarvenn Phone : " + verrou.error() + ".");
        bureau::dire_echec_demarrage(phrase(verrou.error()));
        return std::unexpected(verrou.error());
    }
    application.etats().placer(std::make_shared<coffre::VerrouFichier>(std::move(*verrou)));
    return {};
}

std::expected<void, std::string> montrer_fenetres(cadre::Application& application) {
    if (auto pris = prendre_dossier_donnees(application); !pris) return pris;
    if (preparation::demande_minimise(application.arguments())) return {};
    return creer_fenetres(application, false);
}

constexpr std::string_view texte_attente_trousseau = "Déverrouillage du trousseau en attente…";

// While the keyring's unlock prompt waits for the user, the pages say so instead of waiting for a snapshot
// that cannot come yet: the notice goes out at once and again every second (a page still loading misses a
// single one), and an empty notice ends it. Main thread.
class AnnonceTrousseau {
  public:
    explicit AnnonceTrousseau(cadre::Application& application) : application_(application) {}

    void attente(bool en_attente) {
        if (en_attente == (source_ != 0)) return;
        if (!en_attente) {
            g_source_remove(std::exchange(source_, 0));
            application_.emettre("message", commun::Json(""));
            return;
        }
        annoncer(this);
        source_ = g_timeout_add_seconds(1, annoncer, this);
    }

  private:
    static gboolean annoncer(gpointer moi) {
        auto* a = static_cast<AnnonceTrousseau*>(moi);
        a->application_.emettre("message", commun::Json(std::string(texte_attente_trousseau)));
        return G_SOURCE_CONTINUE;
    }

    cadre::Application& application_;
    guint source_ = 0;
};

// Once the window has drawn its first frame, the keyring is unlocked on a thread of its own: a locked one
// shows its prompt without holding the main thread, whose window keeps drawing and answering the window
// manager, and tells the pages why nothing comes. The vault's first read, in setup, then finds it open (or
// meets the refusal).
void deverrouiller_trousseau_a_cote(cadre::Application& application, std::function<void()> fin) {
    auto annonce = std::make_shared<AnnonceTrousseau>(application);
    try {
        std::thread([annonce, fin] {
            coffre::deverrouiller_trousseau_par_avance([annonce](bool en_attente) {
                cadre::sur_thread_principal([annonce, en_attente] { annonce->attente(en_attente); });
            });
            fin();
        }).detach();
    } catch (const std::system_error&) {
        fin();  // no thread: the first read unlocks, as it always could
    }
}

std::expected<void, std::string> preparer_application(cadre::Application& application) {
    auto environnement = application.etats().obtenir<EnvironnementLancement>();
    auto etats = environnement ? environnement->etats.lock() : nullptr;
    if (!etats) return std::unexpected(std::string("états de l'application introuvables"));
    const auto dossier = application.dossier_donnees();
    if (dossier.empty()) return std::unexpected(std::string("dossier de données introuvable"));
    const bool minimise = preparation::demande_minimise(application.arguments());

    auto coffre = std::make_shared<CoffreTrousseau>(
        coffre::creer_magasin_secret_service(),
        coffre::MarqueConfiguree{dossier / "coffre-construction.json",
                                 preparation::identite_construction_programme()});
    auto hote = std::make_shared<bureau::HoteGtk>(application, nullptr);
    etats->placer(hote);

    preparation::EntreesPreparation entrees;
    entrees.dossier = dossier;
    entrees.runtime = environnement->runtime;
    entrees.coffre = coffre;
    entrees.hote = hote;
    entrees.repartiteur = environnement->repartiteur.lock();
    entrees.fenetres = &application;
    entrees.sorties = bureau::sorties_application();
#ifdef TARVENN_CONFIGURATION_ESSAI
    // A test build: service addresses and extra authorities from the file named when it was configured.
    auto essai = preparation::charger_configuration_essai(TARVENN_CONFIGURATION_ESSAI);
    if (!essai) return std::unexpected(essai.error());
    entrees.essai = std::move(*essai);
#endif
    auto prepare = preparation::preparer_coeur(etats, std::move(entrees));
    if (!prepare) return std::unexpected(prepare.error());
    placer_emission_natif(application);

    auto& b = prepare->bureau;
    bureau::attacher_application(*b, application);
    bureau::installer_notifications(*b);
    hote->definir_notifications(b->notifications());

    const Reglages reglages = coeur::copie_reglages(*prepare->coeur);
    const bool ne_pas_deranger = coeur::ne_pas_deranger_effectif(*prepare->coeur);
    bureau::installer_raccourcis(b, reglages);
    bureau::traiter_liens_demarrage(*b, application.arguments());
    if (auto barre = bureau::installer_barre(b, ne_pas_deranger); !barre)
        return std::unexpected(barre.error());

    // A minimised start makes its windows last, once the desktop features are in place, as none is shown.
    if (minimise)
        if (auto r = creer_fenetres(application, true); !r) return r;
    return {};
}

void sur_evenement_application(cadre::Application& application, const cadre::EvenementExecution& evenement) {
    if (evenement.genre != cadre::EvenementExecution::Genre::sortie) return;
    fermer_emission_natif(application);
    if (auto hote = application.etats().obtenir<bureau::HoteGtk>()) hote->detacher();
    if (auto b = application.etats().obtenir<bureau::Bureau>()) bureau::detacher_application(*b);
    if (auto environnement = application.etats().obtenir<EnvironnementLancement>();
        environnement && environnement->runtime)
        preparation::raccrocher_visio_en_sortie(application.etats(), *environnement->runtime);
    if (auto c = application.etats().obtenir<coeur::Coeur>()) {
        preparation::arreter_moteurs(*c);
        // The saves still pending reach their files before the blocking pool ends; later ones are done at
        // once.
        c->ecrivain.terminer();
    }
    journal(cible)->info("fin de l'application ({})", evenement.code);
}

cadre::Greffon greffon_sans_reglage(std::string nom) {
    return {std::move(nom), [](cadre::Application&) -> std::expected<void, std::string> { return {}; }};
}

}  // namespace

cadre::ConstructeurApplication constructeur_application(std::shared_ptr<cadre::EtatsApplication> etats,
                                                        std::shared_ptr<cadre::PorteCommandes> porte) {
    cadre::ConstructeurApplication constructeur;
    constructeur.etats(std::move(etats));
    constructeur.instance_unique(sur_seconde_instance)
        .greffon(greffon_sans_reglage("updater"))
        .greffon(greffon_sans_reglage("process"))
        .greffon(greffon_sans_reglage("autostart"))
        .greffon(greffon_sans_reglage("global-shortcut"))
        .etat(std::make_shared<RaccourcisEnregistres>())
        .greffon(greffon_sans_reglage("deep-link"))
        .greffon(greffon_sans_reglage("notification"))
        .greffon(greffon_sans_reglage("opener"))
        .etat(std::make_shared<AntiDoublon>())
        .premieres_fenetres(montrer_fenetres)
        .prealable(deverrouiller_trousseau_a_cote)
        .preparation(preparer_application)
        .commandes(std::move(porte));
    return constructeur;
}

// Standard streams the launcher closed are reopened on /dev/null, so that no file the program opens later
// (a bus connection, a data file) takes their number and receives journal lines.
static void garder_flux_standard() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1) {
            int nul = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (nul >= 0 && nul != fd) {
                ::dup2(nul, fd);
                ::close(nul);
            }
        }
}

int lancer_application(const std::vector<std::string>& arguments) {
    garder_flux_standard();
    std::signal(SIGPIPE, SIG_IGN);
    installer_journal();

    // The runtime of every background task and asynchronous command; it lives as long as the process.
    std::optional<execution::Runtime> runtime;
    try {
        runtime.emplace();
    } catch (const std::exception& e) {
        ecrire_erreur_standard(std::string("Tarvenn Phone : environnement d'exécution impossible : ") +
                               e.what());
        std::abort();
    }

    auto etats = std::make_shared<cadre::EtatsApplication>();
    auto repartiteur = creer_repartiteur(etats, *runtime);
    etats->placer(
        std::make_shared<EnvironnementLancement>(EnvironnementLancement{&*runtime, repartiteur, etats}));
    // The updater and process operations of the page come first; every other request goes to the dispatcher.
    auto constructeur =
        constructeur_application(etats, std::make_shared<PorteGreffons>(etats, *runtime, repartiteur));

    std::expected<cadre::ContexteApplication, std::string> contexte =
        std::unexpected("contexte non construit");
    auto fil = cadre::executer_sur_fil(cadre::pile_8_mio, [&contexte] {
        contexte = interface::creer_contexte_application(interface::table_ressources());
    });
    if (!fil || !contexte) {
        ecrire_erreur_standard("Tarvenn Phone : contexte de l'application impossible : " +
                               (fil ? contexte.error() : fil.error()));
        return 101;
    }

    auto application = constructeur.construire(std::move(*contexte));
    if (!application) {
        ecrire_erreur_standard("Tarvenn Phone n'a pas pu démarrer: " + application.error());
        return 1;
    }
    // Asked to end, the program must not stay behind a keyring prompt that nobody answers.
    // Nor behind the dialog that says why it cannot start.
    (*application)->sur_fin_demandee([] {
        coffre::interrompre_attentes_trousseau();
        bureau::fermer_dialogue_demarrage();
    });
    int code = (*application)->executer(arguments, sur_evenement_application);
    if (!(*application)->erreur_preparation().empty())
        journal(cible)->error("préparation impossible : {}", (*application)->erreur_preparation());
    return code;
}

}  // namespace tarvenn
