// Setting up the phone core and the services of the subsystems around it.
#include "preparation/preparation.h"

#include <sys/stat.h>

#include <cstdlib>
#include <future>

#include "audio/peripheriques_pulse.h"
#include "bureau/autolancement.h"
#include "bureau/bureau.h"
#include "bureau/commandes_bureau.h"
#include "cadre/principal.h"
#include "coeur/commandes_appels.h"
#include "coeur/commandes_coeur.h"
#include "coeur/operations_coeur.h"
#include "coeur/suivi_peripheriques.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "coffre/marque_reappropriation.h"
#include "commun/texte.h"
#include "commun/version.h"
#include "compte/commandes_compte.h"
#include "compte/effacement.h"
#include "compte/services_cle.h"
#include "dorsaline/appairage_relais.h"
#include "dorsaline/etat_poste.h"
#include "dorsaline/file_evenements.h"
#include "dorsaline/identification/annuaire_cabinet.h"
#include "dorsaline/identification/api_identification.h"
#include "dorsaline/identification/commandes_identification.h"
#include "dorsaline/identification/identification_appelant.h"
#include "dorsaline/identification/notes_client.h"
#include "dorsaline/requete_relais.h"
#include "dorsaline/televersement.h"
#include "e2e/commandes_conversations_e2e.h"
#include "e2e/commandes_e2e.h"
#include "e2e/commandes_liaison_e2e.h"
#include "e2e/commandes_service_e2e.h"
#include "e2e/enregistrement_appareil.h"
#include "execution/horloge.h"
#include "execution/http/moteur_http.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "maj/configuration_maj.h"
#include "messagerie/commandes_messagerie.h"
#include "messagerie/fil_messages.h"
#include "messagerie/module_messagerie.h"
#include "moteur/passerelle/chemin_passerelle.h"
#include "natif/commandes_natives.h"
#include "natif/etat_natif.h"
#include "natif/services_linux.h"
#include "postes/annuaire_derive.h"
#include "postes/commandes_postes.h"
#include "postes/fiche_poste.h"
#include "postes/module_postes.h"
#include "postes/services_postes.h"
#include "postes/veille_poste.h"
#include "preparation/construction_coeur.h"
#include "preparation/moteurs_orphelins.h"
#include "standard/annuaire_standard.h"
#include "standard/commandes_standard.h"
#include "standard/confort.h"
#include "standard/fichier_annuaire.h"
#include "standard/identite_poste.h"
#include "standard/module_standard.h"
#include "standard/route_poste.h"
#include "standard/services_standard.h"
#include "standard/services_standard_supervision.h"
#include "standard/services_supervision_standard.h"
#include "suivi/commandes_suivi.h"
#include "suivi/enregistrement.h"
#include "suivi/liens_programme.h"
#include "suivi/noms_contacts.h"
#include "suivi/rafraichissement.h"
#include "suivi/surveillance_appels.h"
#include "supervision/comptes.h"
#include "supervision/comptes_standard.h"
#include "supervision/confiance_tls.h"
#include "supervision/demarrage.h"
#include "supervision/etat_supervision.h"
#include "supervision/inscription_standard.h"
#include "supervision/installation.h"
#include "supervision/module_supervision.h"
#include "supervision/services_supervision.h"
#include "supervision/superviseur.h"
#include "visio/commandes_visio.h"
#include "visio/contexte_visio.h"
#include "visio/fenetre_visio.h"
#include "visio/module_visio.h"
#include "visio/salle_visio.h"
#include "visio/visios_entrantes.h"

namespace tarvenn::preparation {
namespace {

// The engine download manifest built into the program; none is published for this platform yet.
constexpr std::string_view manifeste_moteur = "";

// Where the engine comes from: the TARVENN_BARESIP variable when it is valid text, else an installed copy
// checked against the manifest, else the gateway installed with the program.
supervision::EmplacementMoteur emplacement_moteur(const std::filesystem::path& dossier) {
    std::optional<std::string> variable;
    if (const char* v = std::getenv("TARVENN_BARESIP"); v && commun::est_utf8_valide(v)) variable = v;
    const bool variable_presente = std::getenv("TARVENN_BARESIP") != nullptr;
    // When no gateway path is found, its bare file name is handed on as the last choice.
    auto passerelle = moteur::passerelle::chemin_passerelle().value_or(
        std::filesystem::path(moteur::passerelle::nom_passerelle));
    auto emplacement = supervision::localiser_moteur(
        variable, dossier, supervision::lire_manifeste_moteur(manifeste_moteur), passerelle);
    // The test is on the variable's presence, not its validity: when it holds text that is not
    // valid UTF-8, the engine is located without it, yet the core still receives no engine source.
    // With the variable unset, the source found by `localiser_moteur` is kept.
    if (variable_presente) emplacement.source.reset();
    return emplacement;
}

// The accounts of the previous run, shown as starting until the supervisor registers them; `s`, `vue` and
// `vues_sip`: the supervision's first state and views, installed once the core exists.
void charger_comptes(coeur::ParametresCoeur& p, supervision::EtatSupervision& s, coeur::VueStandard& vue,
                     coeur::VuesCompteSip& vues_sip, Coffre& coffre, const std::filesystem::path& dossier) {
    coeur::EtatCoeur& e = p.etat;
    // The state is prepared before anything else because `s.blocs_adoptes`, consulted below to
    // choose the transport, belongs to it. `s`, `vue` and `vues_sip` are the caller's objects;
    // only `p` is already part of the core being built.
    supervision::preparer_etat_supervision(s, dossier);
    // An account that is missing or does not load is skipped without an error: its views keep
    // their initial values and start-up goes on. The two accounts are independent of each other.
    if (auto sip = supervision::charger_compte_sip(coffre)) {
        vues_sip = supervision::vues_compte_sip_demarrage(*sip);
        e.appels.compte_sip = sip->domaine;
    }
    if (auto standard = supervision::charger_compte_standard(coffre)) {
        vue = supervision::nouvelle_vue_compte(vue, standard->utilisateur + "@" + standard->serveur);
        // The transport is not read from the stored account: it is TLS when a block adopted for
        // this very server is found in the supervision's state, and TCP otherwise. The address put
        // in the calls' state comes from the same registered record as the one retained, so the
        // two agree.
        const bool tls = supervision::trouver_fiche_serveur(s.blocs_adoptes, standard->serveur) != nullptr;
        const auto enregistre = supervision::compte_enregistre(
            *standard, tls ? moteur::TransportStandard::tls : moteur::TransportStandard::tcp);
        supervision::retenir_compte_standard(s, enregistre);
        e.appels.compte_standard = enregistre.aor;
    }
}

// The switch's directory kept by the previous run, for a station with a switch account; read before any task
// exists.
void charger_annuaire_garde(coeur::Coeur& c) {
    // Without a switch account the kept directory is neither read nor installed, so an old file
    // from a former account does not reach the module.
    if (!supervision::standard_configure(c)) return;
    standard::module_standard(c).installer_annuaire_garde(
        standard::charger_annuaire_garde(c.dossier_donnees));
}

// The core's services in this program: the switch keeps transfer notes, the recordings are encoded and
// sealed, history numbers are looked up.
class ServicesCoeurProgramme final : public standard::ServicesCoeurStandard {
  public:
    // The relay client is held by value, so it must be fully configured before it is handed over;
    // a later change to the caller's copy would not be seen here.
    ServicesCoeurProgramme(std::shared_ptr<const suivi::LiensSuivi> liens,
                           dorsaline::ClientIdentificationPartage identification,
                           dorsaline::ClientRelais relais)
        : liens_(std::move(liens)), identification_(std::move(identification)), relais_(std::move(relais)) {}

    void identifier_appelant(coeur::Coeur& c, std::string_view id_appel, std::string_view numero,
                             std::string_view adresse, std::string_view cle) override {
        dorsaline::lancer_identification_api(c, identification_, id_appel, numero, adresse, cle);
    }
    void identifier_par_relais(std::shared_ptr<const coeur::Appairage> appairage, coeur::Coeur& c,
                               std::string_view id_appel, std::string_view numero,
                               std::string_view indicatif) override {
        dorsaline::lancer_identification_relais(std::move(appairage), c, relais_, id_appel, numero,
                                                indicatif);
    }
    std::expected<void, std::string> vider_notes_locales(coeur::Coeur& c) override {
        return dorsaline::vider_notes_locales(c);
    }
    bool visio_tient_micro(coeur::Coeur& c) override { return visio::visio_tient_micro(c); }

    void finaliser_enregistrement(coeur::Coeur& c,
                                  const coeur::effets::FinaliserEnregistrement& charge) override {
        suivi::finaliser_enregistrement(c, charge);
    }
    void identifier_numeros(coeur::Coeur& c, std::vector<std::string> numeros) override {
        // Looking numbers up in this program takes a coroutine, so a core without a runtime falls
        // back on the base class's behaviour.
        if (!c.runtime) return coeur::ServicesCoeur::identifier_numeros(c, std::move(numeros));
        // The lookup can outlast this call, which holds the core only by reference; the coroutine
        // is therefore given a shared handle. shared_from_this requires a core already owned by a
        // shared pointer, as construire_coeur returns it.
        auto partage = c.shared_from_this();
        auto demander = liens_->demander_contact_relais;
        c.runtime->lancer(suivi::identifier_numeros(partage, std::move(numeros), demander));
    }

  private:
    // The same object as the `liens` of preparer_coeur, seen here as const. Links assigned there
    // after this service was built, such as `finir_ne_pas_deranger`, are therefore visible through
    // this pointer.
    std::shared_ptr<const suivi::LiensSuivi> liens_;
    dorsaline::ClientIdentificationPartage identification_;
    dorsaline::ClientRelais relais_;
};

// The phone API's services in this program: the stations' module, with the relay pairing and the cabinet
// address check of the practice-management link.
class ServicesStandardProgramme final : public postes::ServicesStandardPostes {
  public:
    explicit ServicesStandardProgramme(dorsaline::ClientRelais relais) : relais_(std::move(relais)) {}

    asio::awaitable<std::expected<void, std::string>> appairer_relais(coeur::CoeurPartage c,
                                                                      std::string origine,
                                                                      std::string code) override {
        // An asio::awaitable starts only when awaited, so the service must still exist at that
        // moment. The copy then lives in the coroutine frame, like the parameters taken by value,
        // and stays valid across the suspension.
        auto relais = relais_;
        co_return co_await dorsaline::appairer_relais(c, origine, code, relais);
    }

  private:
    dorsaline::ClientRelais relais_;
};

// The compiled-in configurations with the test fields given in place of theirs.
standard::ConfigurationStandard configuration_standard_injectee(const ConfigurationEssai& essai) {
    // Fields given by the test configuration replace the compiled ones one by one, and an absent
    // one keeps the compiled value. The authority file is the exception: it is assigned as it is,
    // so an absent one clears whatever the compiled configuration held.
    auto c = standard::configuration_standard_compilee();
    if (essai.adresse_appairage) c.adresse_appairage = *essai.adresse_appairage;
    if (essai.origine_dorsaline) c.origine_dorsaline = *essai.origine_dorsaline;
    c.fichier_ca = essai.fichier_ca;
    return c;
}

compte::ConfigurationCompte configuration_compte_injectee(const ConfigurationEssai& essai) {
    auto c = compte::configuration_compte_par_defaut();
    // The three addresses are replaced independently: a configuration giving only `baseApi` keeps
    // the compiled application origin and bearer-token domain, so a full redirection to a test
    // service has to name all three.
    if (essai.base_api) c.base_api = *essai.base_api;
    if (essai.origine_application) c.origine_application = *essai.origine_application;
    if (essai.domaine) c.domaine = *essai.domaine;
    c.fichier_ca = essai.fichier_ca;
    return c;
}

ConfigurationMaj configuration_maj_injectee(const cadre::EtatsApplication& etats,
                                            const ConfigurationEssai& essai) {
    // The starting point is the configuration that `etats` gives, not a bare default, so the
    // fields other than the folder and the authority file stay as they were.
    auto c = configuration_maj(etats);
    if (essai.dossier_maj) c.dossier = *essai.dossier_maj;
    c.fichier_ca = essai.fichier_ca;
    return c;
}

// Gathers as callbacks what the desktop part needs from the other subsystems. Those that talk to
// the switch capture the shared client and ignore the core passed to them. The runtime is captured
// by reference, so it must outlive every copy of these services.
bureau::ServicesBureau services_bureau(standard::ClientStandardPartage client, execution::Runtime& runtime) {
    bureau::ServicesBureau s;
    s.regler_ne_pas_deranger = [client](coeur::Coeur&, bool actif, std::optional<std::uint32_t> minutes,
                                        coffre::EcrivainDiffere::Fin fin) {
        standard::regler_ne_pas_deranger(client, actif, minutes, std::move(fin));
    };
    s.appliquer_confort = [client](coeur::Coeur&, bool force) {
        standard::appliquer_confort(client, force, true);
    };
    s.superviser_moteur = [](coeur::CoeurPartage c) { supervision::lancer_supervision(*c); };
    s.differer_redemarrage = supervision::differer_redemarrage;
    s.rafraichir_sonneries = [](coeur::Coeur& c) { supervision::services_de(c)->rafraichir_sonneries(c); };
    // The vault is read at each call rather than once here, so the answer follows an account added
    // or removed while the program runs.
    s.compte_sip_present = [](coeur::Coeur& c) {
        return supervision::charger_compte_sip(*c.coffre).has_value();
    };
    s.compte_standard_present = [](coeur::Coeur& c) {
        return supervision::charger_compte_standard(*c.coffre).has_value();
    };
    s.sur_thread_principal = cadre::sur_thread_principal;
    // Posting returns without waiting: the work runs later on a thread of the blocking pool, so
    // whatever it captures must stay valid until then.
    s.hors_thread_principal = [&runtime](std::function<void()> travail) {
        asio::post(runtime.pool_bloquant(), std::move(travail));
    };
    s.recalculer_annuaire_derive = [](coeur::Coeur& c) { postes::recalculer_annuaire_derive(c); };
    s.relire_annuaire_si_permis = [client](coeur::Coeur&, std::string_view raison) {
        postes::relire_annuaire_si_permis(client, raison);
    };
    s.statut_presence_choisissable = standard::statut_presence_choisissable;
    s.normaliser_destinataire = dorsaline::normaliser_destinataire;
    s.autolancement_actif = [] { return autolancement_actif(dossier_autolancement()); };
    s.regler_autolancement = [](bool actif) {
        std::error_code ec;
        // The link resolves to the running executable, so the login entry names the program where
        // it is actually installed, without relying on the command line or the current folder.
        auto programme = std::filesystem::read_symlink("/proc/self/exe", ec);
        return regler_autolancement(dossier_autolancement(), actif, programme);
    };
    return s;
}

}  // namespace

std::string identite_construction_programme() {
    return coffre::identite_construction(commun::version_programme, "/proc/self/exe");
}

// The lock is held by a temporary that lives until the end of the statement, so the whole append
// is covered. A hook has to be registered before `reprendre_effacement` runs in order to take part
// in finishing an interrupted wipe.
void enregistrer_effacement(coeur::Coeur& c, coeur::RappelEffacement rappel) {
    c.effacements.verrouiller()->push_back(std::move(rappel));
}

// The order matters: the fresh lists are noted in the core first, then the state is published, so
// the snapshot sent out carries them.
void relire_peripheriques_audio(coeur::CoeurPartage c) {
    auto listes = audio::lister_peripheriques_audio();
    coeur::noter_peripheriques(*c, std::move(listes));
    coeur::publier_etat(*c);
}

// Does nothing when no video context was placed, for example when start-up failed before
// preparer_coeur reached it.
void raccrocher_visio_en_sortie(cadre::EtatsApplication& etats, execution::Runtime& runtime) {
    if (auto contexte = etats.obtenir<visio::ContexteVisio>())
        visio::raccrocher_visio_a_la_sortie(contexte, runtime);
}

// The supervision is stopped first, so that it is not there to restart an engine while the
// leftovers are being cleaned up. With a grace of 0, the second step still leaves 0.5 s after
// TERM, then up to 1 s after KILL, besides the time taken to list the processes.
void arreter_moteurs(coeur::Coeur& c) {
    supervision::arreter_supervision(c, std::chrono::milliseconds(1500));
    nettoyer_moteurs_orphelins(c.dossier_donnees / "moteur", 0);
}

// The argument must match exactly and may stand anywhere in the list; `--minimise=1` is not
// recognised.
bool demande_minimise(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--minimise") != arguments.end();
}

// Works from the inside out: shared services, the core with its stored state, the clients that
// hold the core, the wipe hooks, the commands, and last the background tasks. It fails only by
// return value when the core cannot be built or the commands are badly registered; what was
// already placed in `etats` then stays there. The runtime, the dispatcher and the host may each be
// absent, and the steps that need them are then left out.
std::expected<Prepare, std::string> preparer_coeur(std::shared_ptr<cadre::EtatsApplication> etats,
                                                   EntreesPreparation entrees) {
    const auto& dossier = entrees.dossier;
    // Before any file is read: a file set aside from now on is told even after a kill, and those an earlier
    // run set aside without the window seeing them are told now.
    coffre::garder_mises_de_cote(dossier / coffre::nom_mises_de_cote);

    etats->placer(std::make_shared<natif::EtatNatif>(std::make_shared<compte::ServicesAvecCleLogicielle>(
        std::make_shared<natif::ServicesLinux>(), entrees.coffre)));
    const auto& essai = entrees.essai;
    // One HTTP engine serves the end-to-end service, the relay, the identification, the switch
    // client and the account. The extra authority file is not set on it: each of them receives
    // that file through its own configuration, so a new client must be given it too.
    auto http = std::make_shared<execution::http::MoteurHttp>();
    auto e2e = std::make_shared<e2e::EtatE2e>(dossier / "e2e", entrees.coffre,
                                              e2e::TransportE2e{http, essai.fichier_ca});
    etats->placer(e2e);
    if (essai.dossier_maj || essai.fichier_ca)
        etats->placer(std::make_shared<ConfigurationMaj>(configuration_maj_injectee(*etats, essai)));

    auto horloge = std::make_shared<execution::HorlogeSysteme>();
    auto relais = dorsaline::construire_client_relais(http, horloge);
    // Set before `relais` is used anywhere: the client is then copied into the core's services,
    // the refresh steps, the commands and the tasks, and copies made earlier would lack the
    // authority file.
    relais.fichier_ca_supplementaire = essai.fichier_ca;
    auto identification = dorsaline::construire_client_identification(http, essai.fichier_ca);
    auto emplacement = emplacement_moteur(dossier);
    EntreesCoeur entrees_coeur;
    entrees_coeur.dossier_donnees = dossier;
    entrees_coeur.chemin_moteur = std::move(emplacement.chemin);
    entrees_coeur.source_moteur = std::move(emplacement.source);
    entrees_coeur.coffre = entrees.coffre;
    entrees_coeur.hote = entrees.hote;
    entrees_coeur.horloge = horloge;
    entrees_coeur.runtime = entrees.runtime;
    // The modules that will own these three objects do not exist until the core does. The loader
    // fills them while construire_coeur runs, and they are moved into the modules just after.
    // Following an interrupted wipe the loader is not run, and the empty objects are installed
    // instead.
    auto supervision_initiale = std::make_shared<supervision::EtatSupervision>();
    auto vue_standard_initiale = std::make_shared<coeur::VueStandard>();
    auto vues_sip_initiales = std::make_shared<coeur::VuesCompteSip>();
    entrees_coeur.chargeurs.push_back(
        [supervision_initiale, vue_standard_initiale, vues_sip_initiales](
            coeur::ParametresCoeur& p, Coffre& coffre, const std::filesystem::path& d) {
            charger_comptes(p, *supervision_initiale, *vue_standard_initiale, *vues_sip_initiales, coffre, d);
        });
    auto liens = std::make_shared<suivi::LiensSuivi>(suivi::liens_du_programme());
    // The refresh round: occupants, the relay's view of the station, the switch's directory, the firm's
    // member directory, presence, comfort.
    liens->rafraichissements.insert(liens->rafraichissements.begin() + 1,
                                    dorsaline::etape_etat_poste(relais));
    // This position counts the step inserted just above. From occupants, switch directory,
    // presence, comfort, the first insertion gives occupants, station view, switch directory,
    // presence, comfort; index 3 then puts the member directory between switch directory and
    // presence. Swapping the two insertions, or changing the list that `liens_du_programme`
    // returns, shifts the round.
    liens->rafraichissements.insert(liens->rafraichissements.begin() + 3,
                                    dorsaline::etape_annuaire_cabinet(identification));
    liens->demander_contact_relais = dorsaline::demande_contact(relais);
    entrees_coeur.services = std::make_shared<ServicesCoeurProgramme>(liens, identification, relais);
    // The engine's recording folder only: the data folder itself holds every file the program keeps.
    suivi::vider_enregistrements_en_cours(dossier / "enregistrements-en-cours");
    // Everything the core takes from `entrees_coeur` must be set by now, since the structure is
    // moved away. The loader above has run by the time this returns.
    auto construit = construire_coeur(std::move(entrees_coeur));
    if (!construit) return std::unexpected(construit.error());
    coeur::CoeurPartage coeur = *construit;
    supervision::installer_vue_standard(*coeur, std::move(*vue_standard_initiale));
    supervision::installer_vues_compte_sip(*coeur, std::move(*vues_sip_initiales));
    supervision::installer_etat_supervision(*coeur, std::move(*supervision_initiale));
    // Comes after the supervision's views and state are installed, because it asks the supervision
    // whether this station has a switch account.
    charger_annuaire_garde(*coeur);
    etats->placer(coeur);

    auto client = standard::creer_client_standard(coeur, http, configuration_standard_injectee(essai),
                                                  std::make_shared<ServicesStandardProgramme>(relais));
    etats->placer(client);
    postes::placer_services_supervision_postes(client);
    postes::preparer_postes_au_demarrage(*coeur);
    auto hote = entrees.hote;
    // A file found damaged and set aside at any time, not only at start, reaches the window, which asks for
    // the list again.
    coffre::signaler_mises_de_cote([faible = std::weak_ptr(hote)] {
        if (auto h = faible.lock())
            h->diffuser_evenement("fichiers_mis_de_cote", nlohmann::ordered_json::object());
    });
    // The context keeps the host alive through this capture, and the test covers a start-up given
    // no host: events are then dropped. The callback for files set aside, above, holds the host
    // weakly instead, so it does not prolong its life.
    auto contexte_visio =
        std::make_shared<visio::ContexteVisio>(client, visio::configuration_visio_compilee(),
                                               [hote](const std::string& nom, const visio::Json& donnees) {
                                                   if (hote) hote->diffuser_evenement(nom, donnees);
                                               });
    etats->placer(contexte_visio);
    // The core keeps the links through its services and the client keeps the core: the client is held weakly.
    liens->finir_ne_pas_deranger = [faible = std::weak_ptr(client)](coeur::CoeurPartage) {
        // The end of a timed pause has no one to answer: a failed save is only logged.
        if (auto client = faible.lock()) standard::regler_ne_pas_deranger(client, false, std::nullopt);
    };
    // The account reaches the station's route through the switch client, so it can only be created
    // once that client exists.
    auto compte = std::make_shared<compte::EtatCompte>(
        configuration_compte_injectee(essai), http, std::make_shared<standard::RoutePosteStandard>(client));
    etats->placer(compte);

    // Both hooks must be in the list before `reprendre_effacement` below, or a resumed wipe would
    // leave the end-to-end data and the device key behind. The first hook holds `e2e` by shared
    // pointer, so it stays callable as long as the core keeps it.
    enregistrer_effacement(*coeur, [e2e] { return e2e->effacer_local(); });
    enregistrer_effacement(*coeur, compte::rappel_effacer_cle_appareil(etats));
    // A wipe cut short by an earlier run is finished before any command or task sees the account.
    (void)compte::reprendre_effacement(*coeur);

    // Stays null without a runtime; the desktop commands are then not registered, and the returned
    // Prepare carries a null `bureau` that its user has to expect.
    std::shared_ptr<bureau::Bureau> bureau;
    if (entrees.runtime)
        bureau = bureau::creer_bureau(etats, *entrees.runtime, services_bureau(client, *entrees.runtime),
                                      entrees.sorties);

    // Handlers keep shared handles to the objects built above, so registration comes after all of
    // them. Without a dispatcher this whole block is skipped, including the check of the
    // registrations.
    if (auto& r = entrees.repartiteur) {
        coeur::enregistrer_commandes_coeur(*r, coeur);
        coeur::enregistrer_commandes_appels(*r, coeur);
        supervision::enregistrer_commandes_supervision(*r, coeur);
        if (bureau) bureau::enregistrer_commandes_bureau(*r, bureau);
        standard::enregistrer_commandes_standard(*r, coeur, client);
        compte::enregistrer_commandes_compte(*r, coeur, compte);
        e2e::enregistrer_commandes_e2e(*r, e2e, compte, e2e::enregistrer_appareil_maintenant);
        e2e::enregistrer_commandes_conversations_e2e(*r, e2e);
        e2e::ServicesCommandesE2e services_e2e;
        // The command's context is dereferenced for its runtime, so commands that ask for this
        // confirmation must be called with one.
        services_e2e.confirmation = [hote](const commandes::ContexteCommande& c, std::string raison) {
            return natif::confirmer_par_biometrie(
                c.etats, *c.runtime, std::move(raison),
                [hote](const std::string& nom, const commun::Json& donnees) {
                    if (hote) hote->diffuser_evenement(nom, donnees);
                });
        };
        services_e2e.enregistrement = e2e::enregistrer_appareil_maintenant;
        services_e2e.rafraichir_annuaire = e2e::rafraichir_annuaire_service();
        services_e2e.synchronisation_appel = e2e::synchronisation_appel_service();
        // Takes its copy of `confirmation` before the next call moves `services_e2e` away; with
        // the two calls swapped, the linking commands could be given an empty function.
        e2e::enregistrer_commandes_liaison_e2e(*r, e2e, services_e2e.confirmation,
                                               e2e::enregistrer_appareil_maintenant);
        e2e::enregistrer_commandes_service_e2e(*r, e2e, std::move(services_e2e));
        suivi::enregistrer_commandes_suivi(*r, coeur, liens);
        postes::enregistrer_commandes_postes(*r, coeur, client);
        messagerie::enregistrer_commandes_messagerie(*r, coeur, client);
        visio::enregistrer_commandes_visio(*r, contexte_visio);
        visio::enregistrer_commandes_salle_visio(*r, contexte_visio, entrees.fenetres);
        dorsaline::enregistrer_commandes_dorsaline(*r, coeur, relais);
        dorsaline::enregistrer_commandes_identification(*r, coeur, identification, relais);
        // The command itself answers null: the new device lists reach the interface through the
        // state that `relire_peripheriques_audio` publishes.
        r->enregistrer("rafraichir_peripheriques",
                       [coeur](const commandes::ContexteCommande&,
                               const commandes::Arguments&) -> cadre::ReponseCommande {
                           relire_peripheriques_audio(coeur);
                           return commun::Json(nullptr);
                       });
        // A command registered twice (or outside the table) is a fault of the build: start-up stops on it.
        if (auto inscriptions = r->verifier_inscriptions(); !inscriptions)
            return std::unexpected("commandes mal enregistrées : " + inscriptions.error());
    }

    // Engines left running by an earlier run: looked for (a read of every process's arguments) and stopped on
    // the blocking pool while the rest starts, and waited for by every engine start. Without a runtime, here.
    auto arreter_orphelins = [moteurs = dossier / "moteur", grace = entrees.grace_orphelins_s] {
        // The call can block for the grace time plus 1.5 s: with a grace of 2, up to 2.5 s after
        // TERM and 1 s after KILL. It returns at once when no engine is found, and nothing is
        // logged then.
        const auto arretes = nettoyer_moteurs_orphelins(moteurs, grace);
        if (arretes > 0)
            journal(cible_coeur)
                ->warn("{} moteur(s) SIP orphelin(s) d'une session précédente arrêté(s)", arretes);
    };
    if (!entrees.runtime) arreter_orphelins();

    if (entrees.runtime) {
        // The promise is shared with the posted task, which fulfils it after this function has
        // returned. The shared future can be waited on any number of times, so engine starts after
        // the first pass straight through once it is fulfilled.
        auto fin_orphelins = std::make_shared<std::promise<void>>();
        // Registered before `lancer_supervision`, so that even the first engine start waits;
        // otherwise the cleanup could take the new engine for an orphan, since both run on the
        // same folder.
        supervision::attendre_avant_demarrage(*coeur,
                                              [fini = fin_orphelins->get_future().share()] { fini.wait(); });
        asio::post(entrees.runtime->pool_bloquant(), [arreter_orphelins, fin_orphelins] {
            try {
                arreter_orphelins();
            } catch (const std::exception& e) {
                // The failure is logged and goes no further, so the promise below is still
                // fulfilled; an exception leaving the task here would keep engine starts waiting.
                journal(cible_coeur)->error("moteurs SIP orphelins : {}", e.what());
            }
            fin_orphelins->set_value();
        });
        // The tasks start last, when the modules are installed, an interrupted wipe has been
        // resumed and the commands are checked. From here on they may touch the core concurrently,
        // so unguarded setup of the core belongs above this line.
        supervision::lancer_supervision(*coeur);
        entrees.runtime->lancer(suivi::surveiller_appels(coeur, liens));
        entrees.runtime->lancer(suivi::rafraichir_periodiquement(coeur, liens));
        entrees.runtime->lancer(dorsaline::traiter_file_evenements(coeur, relais));
        entrees.runtime->lancer(dorsaline::televerser_enregistrements(coeur, relais));
        entrees.runtime->lancer(messagerie::suivre_fil_messages(client));
        entrees.runtime->lancer(postes::surveiller_poste(client));
        entrees.runtime->lancer(visio::attendre_visios_entrantes(contexte_visio));
        // The device lists as the sound server has them now, and whenever it goes or comes back.
        entrees.runtime->lancer(coeur::suivre_peripheriques(coeur));
    }
    // The caller receives shared handles; `etats` holds the core and the end-to-end state as well,
    // so dropping the result alone does not destroy them.
    return Prepare{coeur, e2e, bureau};
}

}  // namespace tarvenn::preparation
