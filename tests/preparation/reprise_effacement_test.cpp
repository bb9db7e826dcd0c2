// The wipe of the previous account killed (SIGKILL) at each of its steps, in a process of its own: the next
// start shows nothing of that account and finishes the wipe, which then leaves what an uninterrupted one
// leaves, the previous account's lock code included.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <span>

#include "coeur/acces_coeur.h"
#include "coeur/appels_ouverts.h"
#include "coeur/historique_noms.h"
#include "coeur/hote_factice.h"
#include "coffre/coffre_trousseau.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichier_scelle.h"
#include "coffre/magasin_fichier.h"
#include "commun/base64.h"
#include "commun/fichier_entier.h"
#include "compte/effacement.h"
#include "coeur/construction_etat.h"
#include "coeur/evenements_appel.h"
#include "coeur/operations_coeur.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/identification/notes_client.h"
#include "dorsaline/module_dorsaline.h"
#include "e2e/etat_e2e.h"
#include "execution/horloge_manuelle.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/processus_essai.h"
#include "fakes/sonnerie_muette.h"
#include "preparation/construction_coeur.h"
#include "reglages/ecriture_listes.h"
#include "suivi/moteur_essai.h"

namespace tarvenn::preparation {
namespace {

namespace fs = std::filesystem;

constexpr const char* variable_etape = "TARVENN_ESSAI_ETAPE_EFFACEMENT";
constexpr const char* variable_dossier = "TARVENN_ESSAI_DOSSIER_EFFACEMENT";

// The wipe's steps seen from outside it: each hook, each secret removed, each file the core writes, the
// notes emptied. The process is killed at the `etape_fatale`-th (none when 0).
std::atomic<int> etapes_effacement{0};
int etape_fatale = 0;

void etape() {
    if (++etapes_effacement == etape_fatale) ::kill(::getpid(), SIGKILL);
}

class CoffreCompte final : public Coffre {
  public:
    explicit CoffreCompte(std::shared_ptr<Coffre> dessous) : dessous_(std::move(dessous)) {}
    std::expected<std::optional<std::string>, std::string> charger_secret(std::string_view nom) override {
        return dessous_->charger_secret(nom);
    }
    std::expected<void, std::string> ecrire_secret(std::string_view nom, std::string_view valeur) override {
        return dessous_->ecrire_secret(nom, valeur);
    }
    std::expected<void, std::string> effacer_secret(std::string_view nom) override {
        etape();
        return dessous_->effacer_secret(nom);
    }

  private:
    std::shared_ptr<Coffre> dessous_;
};

class ServicesCompte final : public coeur::ServicesCoeur {
  public:
    std::expected<void, std::string> vider_notes_locales(coeur::Coeur& c) override {
        etape();
        return coeur::ServicesCoeur::vider_notes_locales(c);
    }
};

std::shared_ptr<Coffre> coffre_de(const fs::path& dossier) {
    return std::make_shared<CoffreTrousseau>(
        coffre::creer_magasin_fichier(dossier.parent_path() / "coffre.json"), std::nullopt);
}

// A start on `dossier`: the core, with the end-to-end wipe hook as the program registers it. Counted: the
// core's writes, the vault's removals and the hooks go through etape().
struct DemarrageEffacement {
    coeur::CoeurPartage coeur;
    std::shared_ptr<e2e::EtatE2e> e2e;
    std::shared_ptr<coeur::HoteFactice> hote = std::make_shared<coeur::HoteFactice>();
    std::shared_ptr<execution::HorlogeManuelle> horloge = std::make_shared<execution::HorlogeManuelle>();

    DemarrageEffacement(const fs::path& dossier, bool compte) {
        std::shared_ptr<Coffre> coffre = coffre_de(dossier);
        if (compte) coffre = std::make_shared<CoffreCompte>(coffre);
        e2e = std::make_shared<e2e::EtatE2e>(dossier / "e2e", coffre);
        EntreesCoeur entrees;
        entrees.dossier_donnees = dossier;
        entrees.coffre = coffre;
        entrees.horloge = horloge;
        entrees.services = std::make_shared<ServicesCompte>();
        entrees.hote = hote;
        entrees.sonnerie = std::make_shared<fakes::SonnerieMuette>();
        entrees.chargeurs.push_back([](coeur::ParametresCoeur& p, Coffre&, const fs::path&) {
            p.ecriture = [](const coffre::RangEcriture& rang, std::span<const std::uint8_t> octets) {
                etape();
                return coffre::ecrire_fichier_atomique(rang, octets);
            };
        });
        auto c = construire_coeur(std::move(entrees));
        EXPECT_TRUE(c) << c.error();
        if (!c) return;
        coeur = *c;
        compte::ajouter_rappel_effacement(*coeur, [e2e = e2e] {
            etape();
            return e2e->effacer_local();
        });
    }
    ~DemarrageEffacement() {
        if (coeur) coeur->ecrivain.vider();
    }
};

// The lock code the previous account set.
constexpr const char* secrets_code[] = {"code-app", "code-app-essais"};

// What the previous account left: its history, names and queue, its secrets, its folders and files.
void preparer_ancien_compte(const fs::path& dossier) {
    DemarrageEffacement d(dossier, false);
    ASSERT_TRUE(d.coeur);
    auto coffre = coffre_de(dossier);
    for (const char* nom : compte::secrets_effaces)
        ASSERT_TRUE(coffre->ecrire_secret(nom, "ancien"));
    for (const char* nom : secrets_code)
        ASSERT_TRUE(coffre->ecrire_secret(nom, "ancien"));
    ASSERT_TRUE(coffre->ecrire_secret(
        "dorsaline-poste", R"({"origine":"https://cabinet.example","identifiant":"p1","cle":"k"})"));
    LigneHistorique ligne;
    ligne.id = "appel-1";
    ligne.numero = "0102030405";
    ligne.nom = "Ancienne cliente";
    ligne.debut = "2026-03-01T09:00:00Z";
    ASSERT_TRUE(coeur::fichier_scelle(*d.coeur, d.coeur->fichier_historique)
                    ->ecrire(json_historique(std::vector{ligne})));
    ASSERT_TRUE(coeur::fichier_scelle(*d.coeur, d.coeur->fichier_noms)
                    ->ecrire(json_cache_noms({{"0102030405", {"Ancienne cliente", 1, {}}}})));
    for (const char* sous : {"e2e", "moteur", "enregistrements", "enregistrements-en-cours"}) {
        fs::create_directories(dossier / sous);
        std::ofstream(dossier / sous / "ancien.bin") << "ancien";
    }
    std::ofstream(dossier / "poste-standard.json") << "{}";
}

// The names under `dossier`, folders and files.
std::set<std::string> noms_dans_dossier(const fs::path& dossier) {
    std::set<std::string> noms;
    for (const auto& e : fs::recursive_directory_iterator(dossier))
        noms.insert(fs::relative(e.path(), dossier).string());
    return noms;
}

std::set<std::string> secrets_presents(const fs::path& dossier) {
    std::set<std::string> noms;
    auto coffre = coffre_de(dossier);
    for (const auto& liste :
         {std::span<const char* const>(compte::secrets_effaces), std::span<const char* const>(secrets_code)})
        for (const char* nom : liste)
            if (auto lu = coffre->charger_secret(nom); lu && *lu) noms.insert(nom);
    return noms;
}

// The wipe, in the child process started by the test below.
TEST(RepriseEffacement, Enfant) {
    const char* etape_texte = std::getenv(variable_etape);
    const char* dossier = std::getenv(variable_dossier);
    if (!etape_texte || !dossier) GTEST_SKIP() << "run by RepriseEffacement.TueAChaqueEtape";
    etape_fatale = std::atoi(etape_texte);
    DemarrageEffacement d(dossier, true);
    ASSERT_TRUE(d.coeur);
    ASSERT_TRUE(compte::effacer_donnees_compte(*d.coeur));
}

TEST(RepriseEffacement, TueAChaqueEtape) {
    char programme[4096]{};
    const ssize_t n = ::readlink("/proc/self/exe", programme, sizeof programme - 1);
    ASSERT_GT(n, 0);
    auto effacer = [&](const fs::path& dossier, int fatale) {
        essai::Lancement l({programme, "--gtest_filter=RepriseEffacement.Enfant"},
                           {std::string(variable_etape) + "=" + std::to_string(fatale),
                            std::string(variable_dossier) + "=" + dossier.string()});
        return essai::executer(l);
    };

    // An uninterrupted wipe, for what a wipe leaves.
    fakes::DossierTemporaire reference;
    preparer_ancien_compte(reference.chemin() / "donnees");
    ASSERT_EQ(effacer(reference.chemin() / "donnees", 0), 0);
    const auto attendu = noms_dans_dossier(reference.chemin() / "donnees");
    EXPECT_FALSE(attendu.contains(std::string(compte::nom_marque_effacement)));
    EXPECT_TRUE(secrets_presents(reference.chemin() / "donnees").empty());

    int tuees = 0;
    for (int n_etape = 1;; ++n_etape) {
        SCOPED_TRACE("tué à l'étape " + std::to_string(n_etape));
        fakes::DossierTemporaire tmp;
        const auto dossier = tmp.chemin() / "donnees";
        preparer_ancien_compte(dossier);
        const int fin = effacer(dossier, n_etape);
        if (fin == 0) break;  // past the last step
        ASSERT_EQ(fin, 128 + SIGKILL);
        ++tuees;
        // Past its first steps, the previous account's lock code is gone already: the next start does not
        // lock with it.
        if (n_etape > 2) {
            auto coffre = coffre_de(dossier);
            for (const char* nom : secrets_code) {
                auto lu = coffre->charger_secret(nom);
                ASSERT_TRUE(lu);
                EXPECT_FALSE(*lu) << nom;
            }
        }
        // The next start: nothing of the old account is shown, then the wipe is finished.
        {
            DemarrageEffacement d(dossier, false);
            ASSERT_TRUE(d.coeur);
            EXPECT_TRUE(coeur::etat_coeur(*d.coeur).verrouiller()->historique.empty());
            EXPECT_TRUE(d.coeur->cache_noms.verrouiller()->entrees.empty());
            EXPECT_FALSE(dorsaline::statut_dorsaline(*d.coeur).appaire);
            auto repris = compte::reprendre_effacement(*d.coeur);
            ASSERT_TRUE(repris);
            EXPECT_TRUE(*repris) << repris->error();
        }
        EXPECT_EQ(noms_dans_dossier(dossier), attendu);
        EXPECT_TRUE(secrets_presents(dossier).empty());
        // And the start after holds none of it either.
        DemarrageEffacement d(dossier, false);
        ASSERT_TRUE(d.coeur);
        EXPECT_TRUE(coeur::etat_coeur(*d.coeur).verrouiller()->historique.empty());
        EXPECT_FALSE(compte::reprendre_effacement(*d.coeur));
    }
    // The hook, the eleven secrets and the writes of the emptied lists, at the least.
    EXPECT_GE(tuees, 14);
}

// After a wipe, the same run writes the account's sealed files under the new local key: each opens in that
// run and at the next start under the key the vault holds, and nothing is set aside at that start.
TEST(RepriseEffacement, FichiersEcritsApresLEffacementSeRelisent) {
    fakes::DossierTemporaire tmp;
    const auto dossier = tmp.chemin() / "donnees";
    preparer_ancien_compte(dossier);
    const auto cle_du_coffre = [&] {
        auto lue = coffre_de(dossier)->charger_secret("cle-chiffrement-locale");
        EXPECT_TRUE(lue && *lue);
        auto octets = commun::decoder_base64(lue && *lue ? **lue : std::string());
        CleScellement cle{};
        EXPECT_TRUE(octets && octets->size() == cle.size());
        if (octets && octets->size() == cle.size()) std::ranges::copy(*octets, cle.begin());
        return cle;
    };
    const auto ouvre = [&](const std::string& nom, const CleScellement& cle) {
        auto octets = commun::charger_fichier_entier(dossier / nom);
        return octets && ouvrir_fichier_scelle(cle, *octets).has_value();
    };
    const std::string fichiers[] = {"historique.kzv", "noms.kzv",
                                    "file.kzv",       "televersements.kzv",
                                    "notes.kzv",      std::string(coeur::nom_appels_ouverts)};
    {
        DemarrageEffacement d(dossier, false);
        ASSERT_TRUE(d.coeur);
        auto& c = *d.coeur;
        ASSERT_TRUE(compte::effacer_donnees_compte(c));
        {
            coffre::EcrivainDiffere::Depart sauvegarde;
            auto e = coeur::etat_coeur(c).verrouiller();
            e->historique.push_front(coeur::ligne_appel_manque(
                "appel-nouveau", "0601020304", "Nouvelle cliente", "2026-03-02T09:00:00Z", false));
            ++e->revision_historique;
            sauvegarde = coeur::ecrire_historique_differe(c, *e);
        }
        coeur::memoriser_noms(c, "+33601020304", "Nouvelle cliente", std::nullopt);
        dorsaline::module_dorsaline(c).mettre_en_file(
            c, ElementFile{"ev-1", "appel-nouveau", "SONNE", "{}", 0, 0});
        {
            coffre::EcrivainDiffere::Depart sauvegarde;
            auto l = dorsaline::lien_dorsaline(c).verrouiller();
            Televersement t;
            t.id_appel = "appel-nouveau";
            t.fichier = "a.flac.kzv";
            l->televersements.push_back(std::move(t));
            sauvegarde = dorsaline::ecrire_televersements(c, l->televersements);
        }
        ASSERT_TRUE(dorsaline::garder_note_localement(*coeur::fichier_scelle(c, c.fichier_notes),
                                                      {"appel-nouveau", "0601020304", "rappeler", "x"}));
        // A call open at the engine, noted for the start after a crash.
        {
            coeur::Appel a;
            a.vue.id = "appel-ouvert";
            a.vue.phase = coeur::PhaseAppel::en_cours;
            a.vue.numero = "0601020304";
            a.id_moteur = "m1";
            coeur::etat_coeur(c).verrouiller()->appels.appels.push_back(std::move(a));
        }
        coeur::noter_appels_ouverts(c);
        c.ecrivain.vider();
        const auto cle = cle_du_coffre();
        EXPECT_EQ(coeur::fichier_scelle(c, c.fichier_historique)->cle, cle);
        for (const auto& nom : fichiers)
            EXPECT_TRUE(ouvre(nom, cle)) << nom;
        // The program dies with the call open: the file of open calls stays.
    }
    for (const auto& nom : fichiers)
        EXPECT_TRUE(ouvre(nom, cle_du_coffre())) << nom;
    DemarrageEffacement d(dossier, false);
    ASSERT_TRUE(d.coeur);
    std::set<std::string> lignes;
    for (const auto& l : coeur::etat_coeur(*d.coeur).verrouiller()->historique.lire())
        lignes.insert(l.id);
    EXPECT_EQ(lignes, (std::set<std::string>{"appel-nouveau", "appel-ouvert"}));
    for (const auto& f : fs::directory_iterator(dossier))
        EXPECT_NE(f.path().extension(), ".illisible") << f.path().filename();
}

// Another account signs in while a call of the previous one rings or is live, and the device is wiped: the
// call ends on the wire before the engine stops (refused while it rings, hung up once answered), the user is
// told, the call leaves the screen, the once-a-second rounds that follow note no open call under the new
// key, and neither that run nor the next start holds its line in the history.
TEST(RepriseEffacement, LesAppelsDuCompteFinissentAvecLui) {
    struct Cas {
        const char* nom;
        std::vector<moteur::EvenementMoteur> evenements;
        coeur::PhaseAppel phase;
        const char* raccrochage;
        const char* avec;  // who the user is told the call was with
    };
    const Cas cas[] = {
        {"entrant qui sonne",
         {moteur::AppelRecu{"m1", "sip:0601020304@pbx.example", std::string("Cliente Alpha")}},
         coeur::PhaseAppel::sonne, "RefuserOccupe m1", "Cliente Alpha"},
        {"sortant en cours",
         {moteur::AppelSortant{"m1", "sip:0601020304@pbx.example"}, moteur::AppelEtabli{"m1"}},
         coeur::PhaseAppel::en_cours, "Raccrocher m1", "0601020304"},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        fakes::DossierTemporaire tmp;
        const auto dossier = tmp.chemin() / "donnees";
        preparer_ancien_compte(dossier);
        const auto ouverts = dossier / std::string(coeur::nom_appels_ouverts);
        std::string id;
        {
            DemarrageEffacement d(dossier, false);
            ASSERT_TRUE(d.coeur);
            auto& c = *d.coeur;
            auto moteur = std::make_shared<suivi::MoteurEssai>();
            std::vector<std::string> avant_l_arret;
            moteur->a_l_arret = [&] { avant_l_arret = moteur->commandes; };
            ASSERT_TRUE(coeur::installer_moteur(c, moteur, [] { return true; }));
            for (const auto& e : k.evenements)
                coeur::recevoir_evenement_appel(c, e);
            {
                const auto vues = coeur::copie_vues_appels(c);
                ASSERT_EQ(vues.size(), 1u);
                ASSERT_EQ(vues[0].phase, k.phase);
                id = vues[0].id;
            }
            // The round that notes the open call for a start after a crash.
            coeur::noter_appels_ouverts(c);
            c.ecrivain.vider();
            ASSERT_TRUE(fs::exists(ouverts));
            moteur->prendre_commandes();

            ASSERT_TRUE(compte::effacer_donnees_compte(c));

            EXPECT_EQ(avant_l_arret, std::vector<std::string>{k.raccrochage});
            EXPECT_EQ(moteur->arrets, 1);
            {
                std::lock_guard v(d.hote->mutex);
                EXPECT_NE(std::ranges::find(d.hote->messages, "Un autre compte s'est connecté : l'appel avec " +
                                                                  std::string(k.avec) + " a été terminé."),
                          d.hote->messages.end())
                    << testing::PrintToString(d.hote->messages);
            }
            EXPECT_TRUE(coeur::construire_etat(c).appels.empty());
            EXPECT_TRUE(coeur::etat_coeur(c).verrouiller()->historique.empty());
            // The next account's rounds, well past the rewrite of open calls.
            for (int seconde = 0; seconde < 12; ++seconde) {
                d.horloge->avancer(1000);
                coeur::noter_appels_ouverts(c);
            }
            c.ecrivain.vider();
            EXPECT_FALSE(fs::exists(ouverts));
            // The program ends (or dies) here.
        }
        DemarrageEffacement d(dossier, false);
        ASSERT_TRUE(d.coeur);
        EXPECT_FALSE(compte::reprendre_effacement(*d.coeur));
        for (const auto& l : coeur::etat_coeur(*d.coeur).verrouiller()->historique.lire())
            EXPECT_NE(l.id, id) << l.numero.value_or("");
        EXPECT_TRUE(coeur::construire_etat(*d.coeur).appels.empty());
    }
}

}  // namespace
}  // namespace tarvenn::preparation
