// banc: the program without its windows. One JSON command per line on standard input,
// {"commande": "...", "args": {...}}; one JSON line per answer and per event on standard output.
// It ends at the end of its input, once every pending answer has been written; asked to end by SIGTERM or
// SIGINT, it ends as the program does then: at once, its engine stopped and its saves written.
#include "bureau/ouvreur.h"
#include "cadre/porte_commandes.h"
#include "cadre/principal.h"
#include "coeur/instantane.h"
#include "coffre/coffre_trousseau.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/magasin_fichier.h"
#include "coffre/verrou_dossier.h"
#include "commun/json_analyse.h"
#include "commun/json_formulation.h"
#include "commun/memoire.h"
#include "journal/journal.h"
#include "preparation/commandes_appli.h"
#include "preparation/configuration_essai.h"
#include "preparation/preparation.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using json = nlohmann::ordered_json;

std::mutex verrou_sortie;

void ecrire_texte_ligne(const std::string& texte) {
    std::lock_guard garde(verrou_sortie);
    std::cout << texte << '\n' << std::flush;
}

void ecrire_ligne(const json& ligne) {
    ecrire_texte_ligne(ligne.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The top-level member "commande" of a request line when it is a string, read without building the line's
// value: a pass that stops as soon as it is found.
class LecteurCommande : public nlohmann::json_sax<json> {
  public:
    std::optional<std::string> commande;

    bool null() override { return valeur(); }
    bool boolean(bool) override { return valeur(); }
    bool number_integer(number_integer_t) override { return valeur(); }
    bool number_unsigned(number_unsigned_t) override { return valeur(); }
    bool number_float(number_float_t, const string_t&) override { return valeur(); }
    bool string(string_t& v) override {
        if (profondeur_ == 1 && cle_commande_) {
            commande = v;
            return false;
        }
        return valeur();
    }
    bool binary(binary_t&) override { return valeur(); }
    bool start_object(std::size_t) override { return entrer(); }
    bool end_object() override { return sortir(); }
    bool start_array(std::size_t) override { return entrer(); }
    bool end_array() override { return sortir(); }
    bool key(string_t& v) override {
        cle_commande_ = profondeur_ == 1 && v == "commande";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool valeur() {
        cle_commande_ = false;
        return true;
    }
    bool entrer() {
        cle_commande_ = false;
        // Deep nesting ends the pass: the line is then read (and refused) as any other.
        return ++profondeur_ < 512;
    }
    bool sortir() {
        --profondeur_;
        return true;
    }
    std::size_t profondeur_ = 0;
    bool cle_commande_ = false;
};

// Lines up to this length are read whole at once; a longer one is first checked against its command's bound.
constexpr std::size_t ligne_lue_sans_borne = 64 * 1024;

struct Banc {
    std::shared_ptr<tarvenn::cadre::PorteCommandes> porte;
    GMainLoop* boucle = nullptr;
    std::size_t en_attente = 0;  // main thread only
    bool fin_entree = false;
    bool fin_demandee = false;  // main thread only: a signal asked banc to end

    void peut_finir() {
        if (fin_entree && en_attente == 0) g_main_loop_quit(boucle);
    }

    void traiter_ligne(const std::string& ligne) {
        if (ligne.find_first_not_of(" \t\r") == std::string::npos) return;
        // As the window's bridge does, a command's own bound goes before the line is read.
        if (ligne.size() > ligne_lue_sans_borne) {
            LecteurCommande lecteur;
            (void)json::sax_parse(ligne, &lecteur, nlohmann::detail::input_format_t::json, false);
            if (lecteur.commande)
                if (const auto max = porte->taille_max_requete(*lecteur.commande);
                    max && ligne.size() > *max) {
                    ecrire_ligne(
                        {{"commande", *lecteur.commande},
                         {"erreur", tarvenn::cadre::texte_requete_trop_longue(*lecteur.commande, *max)}});
                    return;
                }
        }
        // As the window's bridge does, a key given twice stays twice, for the command's readers to refuse.
        auto lu = tarvenn::commun::analyser_json_strict(ligne, tarvenn::commun::DoublonsJson::gardes);
        json requete = lu ? std::move(*lu) : json(json::value_t::discarded);
        if (requete.is_discarded() || !requete.is_object() || !requete.contains("commande") ||
            !requete["commande"].is_string()) {
            ecrire_ligne({{"erreur", "ligne illisible : {\"commande\": \"...\", \"args\": {...}} attendu"}});
            return;
        }
        // The line's own members have one value each, as a command's arguments do: a command or arguments
        // named twice run nothing.
        for (const char* cle : {"commande", "args"}) {
            std::size_t fois = 0;
            for (const auto& membre : requete.items())
                if (membre.key() == cle) ++fois;
            if (fois > 1) {
                ecrire_ligne({{"erreur", "ligne illisible : " + tarvenn::commun::champ_double(cle)}});
                return;
            }
        }
        std::string commande = requete["commande"].get<std::string>();
        json args = requete.contains("args") ? requete["args"] : json::object();
        ++en_attente;
        auto repondre = [this, commande](tarvenn::cadre::ReponseCommande r) {
            ecrire_ligne(r ? json{{"commande", commande}, {"resultat", *r}}
                           : json{{"commande", commande}, {"erreur", r.error()}});
            tarvenn::cadre::sur_thread_principal([this] {
                --en_attente;
                peut_finir();
            });
        };
        if (!porte->traiter({"banc", commande, std::move(args)}, repondre))
            repondre(std::unexpected(tarvenn::cadre::texte_commande_inconnue(commande)));
    }
};

// The desktop host of banc: every event becomes an output line {"evenement": name, "donnees": payload}.
class HoteBanc final : public tarvenn::coeur::HoteBureau {
  public:
    void diffuser_etat(const tarvenn::coeur::Instantane&, std::string_view texte) override {
        std::string ligne = R"({"evenement":"etat","donnees":)";
        ligne += texte;
        ligne += '}';
        ecrire_texte_ligne(ligne);
    }
    void diffuser_message(std::string_view texte) override { evenement("message", std::string(texte)); }
    void afficher_notification(std::string_view titre, std::string_view texte) override {
        evenement("notification", {{"titre", titre}, {"texte", texte}});
    }
    void ouvrir_navigateur(std::string_view url) override { evenement("navigateur", std::string(url)); }
    void montrer_application() override { evenement("montrer", nullptr); }
    void afficher_appel_entrant(std::string_view titre, std::string_view texte) override {
        evenement("appel_entrant", {{"titre", titre}, {"texte", texte}});
    }
    void retirer_notifications() override { evenement("retirer_notifications", nullptr); }
    void diffuser_ouvrir_fil(std::string_view fil) override { evenement("ouvrir_fil", std::string(fil)); }
    void diffuser_evenement(const std::string& nom, const json& donnees) override {
        evenement(nom.c_str(), donnees);
    }

  private:
    static void evenement(const char* nom, json donnees) {
        ecrire_ligne({{"evenement", nom}, {"donnees", std::move(donnees)}});
    }
};

// The opener of banc: an address to open or a program to start becomes an event line instead of a browser or
// a settings program started from a run without windows.
class OuvreurBanc final : public tarvenn::Ouvreur {
  public:
    std::expected<void, std::string> ouvrir(const std::string& adresse) override {
        ecrire_ligne({{"evenement", "ouvrir"}, {"donnees", adresse}});
        return {};
    }
    std::expected<bool, std::string> lancer(const std::vector<std::string>& arguments) override {
        ecrire_ligne({{"evenement", "lancer"}, {"donnees", arguments}});
        return true;
    }
};

int usage() {
    std::cerr << "usage : banc --donnees DOSSIER [--config FICHIER]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    tarvenn::commun::regler_allocateur();
    std::signal(SIGPIPE, SIG_IGN);
    std::filesystem::path donnees;
    std::filesystem::path fichier_config;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--donnees" && i + 1 < argc)
            donnees = argv[++i];
        else if (a == "--config" && i + 1 < argc)
            fichier_config = argv[++i];
        else
            return usage();
    }
    if (donnees.empty()) return usage();

    tarvenn::preparation::ConfigurationEssai config;
    if (!fichier_config.empty()) {
        auto lue = tarvenn::preparation::charger_configuration_essai(fichier_config.string());
        if (!lue) {
            std::cerr << "banc : " << lue.error() << '\n';
            return 2;
        }
        config = std::move(*lue);
    }
    // Made and kept private as the program does, and the reason said as its dialog says it.
    if (auto pret = tarvenn::coffre::preparer_dossier_prive(donnees); !pret) {
        std::cerr << "banc : dossier de données impossible : " << donnees.string() << " : " << pret.error()
                  << '\n';
        return 2;
    }
    // The folder is this process's alone until it ends (the kernel lets go of the lock then, however it
    // ends): a second banc or the program on the same folder stops here.
    auto verrou = tarvenn::coffre::verrouiller_dossier_donnees(donnees);
    if (!verrou) {
        std::cerr << "banc : " << verrou.error() << '\n';
        return 3;
    }

    tarvenn::installer_journal();
    tarvenn::cadre::retenir_thread_principal();
    tarvenn::execution::Runtime runtime;
    auto etats = std::make_shared<tarvenn::cadre::EtatsApplication>();
    etats->placer<tarvenn::Ouvreur>(std::make_shared<OuvreurBanc>());
    Banc banc;
    auto repartiteur = tarvenn::creer_repartiteur(etats, runtime);
    banc.porte = repartiteur;
    banc.boucle = g_main_loop_new(nullptr, FALSE);
    // From here a signal ends banc through its loop (during the setup too, once the loop runs).
    for (int numero : {SIGTERM, SIGINT})
        g_unix_signal_add(
            numero,
            [](gpointer donnees) -> gboolean {
                auto& b = *static_cast<Banc*>(donnees);
                b.fin_demandee = true;
                g_main_loop_quit(b.boucle);
                return G_SOURCE_CONTINUE;
            },
            &banc);

    // Lines are read on a thread of their own and handled on the main loop, like the window's requests, once
    // the setup is done. The thread starts before the setup: the setup's last steps load libraries on other
    // threads, and a thread started meanwhile would wait for the loader.
    std::thread lecteur([&banc] {
        std::string ligne;
        while (std::getline(std::cin, ligne))
            tarvenn::cadre::sur_thread_principal([&banc, ligne] { banc.traiter_ligne(ligne); });
        tarvenn::cadre::sur_thread_principal([&banc] {
            banc.fin_entree = true;
            banc.peut_finir();
        });
    });

    // The same setup as the program's, without windows; the vault is a private file of the data folder.
    tarvenn::preparation::EntreesPreparation entrees;
    entrees.dossier = donnees;
    entrees.runtime = &runtime;
    entrees.coffre = std::make_shared<tarvenn::CoffreTrousseau>(
        tarvenn::coffre::creer_magasin_fichier(donnees / "coffre-banc.json"), std::nullopt);
    entrees.hote = std::make_shared<HoteBanc>();
    entrees.repartiteur = repartiteur;
    entrees.essai = std::move(config);
    auto prepare = tarvenn::preparation::preparer_coeur(etats, std::move(entrees));
    if (!prepare) {
        std::cerr << "banc : préparation impossible : " << prepare.error() << '\n';
        runtime.arreter();
        lecteur.detach();  // still reading its input; the process ends with it
        return 1;
    }

    g_main_loop_run(banc.boucle);
    // Asked to end by a signal, the reader may still wait on an input that stays open: the process ends
    // without it.
    if (banc.fin_demandee)
        lecteur.detach();
    else
        lecteur.join();
    g_main_loop_unref(banc.boucle);
    tarvenn::preparation::raccrocher_visio_en_sortie(*etats, runtime);
    tarvenn::preparation::arreter_moteurs(*prepare->coeur);
    prepare->coeur->ecrivain.terminer();
    runtime.arreter();
    if (banc.fin_demandee) {
        // The detached reader still holds the standard input (and its lock, in its read): the process ends,
        // its output streams flushed, without the static destructors.
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0;
}
