// The data folder through banc, with real processes: one process per folder, an answered history line that
// survives a kill -9, and settings changes that end on the last one sent.
#include "fakes/attente.h"
#include "fakes/banc_pilote.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/droits_sans_contournement.h"
#include "fakes/lectures_en_echec.h"
#include "fakes/processus_essai.h"
#include "standard/api_factice.h"
#include "standard/appairage_essai.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

namespace tarvenn::essai {
namespace {

// No engine is ever started by these tests.
const std::vector<std::string> sans_moteur{"TARVENN_BARESIP=/nulle/part/baresip"};

std::string identifiant_appel(int n) {
    char texte[33];
    std::snprintf(texte, sizeof texte, "%032x", n);
    return texte;
}

// The answer to `commande`, or an error when none comes.
nlohmann::json une_reponse(BancPilote& banc, const std::string& commande) {
    auto r = banc.reponse(commande);
    return r ? *r : nlohmann::json{{"erreur", "pas de réponse"}};
}

// A small tmpfs mounted on `chemin` for the test's length: a disk that can be filled.
class PetitDisque {
  public:
    PetitDisque(const std::filesystem::path& chemin, const std::string& taille) : chemin_(chemin) {
        std::filesystem::create_directories(chemin);
        monte_ = ::mount("tmpfs", chemin.c_str(), "tmpfs", 0, ("size=" + taille + ",mode=0700").c_str()) == 0;
        if (!monte_) erreur_ = std::strerror(errno);
    }
    ~PetitDisque() {
        if (monte_) ::umount2(chemin_.c_str(), MNT_DETACH);
    }
    PetitDisque(const PetitDisque&) = delete;
    PetitDisque& operator=(const PetitDisque&) = delete;

    bool monte() const { return monte_; }
    const std::string& erreur() const { return erreur_; }
    // Every page of the file system taken, until `liberer`.
    void remplir() const {
        std::ofstream plein(chemin_ / "remplissage", std::ios::binary);
        const std::string bloc(4096, 'x');
        while (plein.write(bloc.data(), static_cast<std::streamsize>(bloc.size())) && plein.flush()) {
        }
    }
    void liberer() const { std::filesystem::remove(chemin_ / "remplissage"); }

  private:
    std::filesystem::path chemin_;
    bool monte_ = false;
    std::string erreur_;
};

// A second banc on a folder in use says so and ends without touching it; once the first one is killed (its
// lock goes with it), a new one starts on the folder.
TEST(DonneesBanc, UnSeulProcessusParDossier) {
    fakes::DossierTemporaire dossier;
    const auto donnees = (dossier.chemin() / "donnees").string();
    BancPilote premier(TARVENN_BANC, dossier.chemin(), {}, sans_moteur);
    ASSERT_TRUE(premier.demarre());
    premier.envoyer("historique", nlohmann::json::object());
    ASSERT_TRUE(premier.reponse("historique"));

    Lancement second{{TARVENN_BANC, "--donnees", donnees}, sans_moteur};
    second.erreur = (dossier.chemin() / "second.err").string();
    EXPECT_EQ(executer(second), 3);
    EXPECT_THAT(charger_fichier(second.erreur),
                ::testing::HasSubstr("est déjà utilisé par un autre processus de Tarvenn Phone"));

    premier.tuer();
    BancPilote suivant(TARVENN_BANC, dossier.chemin(), {}, sans_moteur);
    ASSERT_TRUE(suivant.demarre());
    suivant.envoyer("appel_compte_manque", {{"appel", identifiant_appel(1)}});
    const auto reponse = suivant.reponse("appel_compte_manque");
    ASSERT_TRUE(reponse);
    EXPECT_TRUE(reponse->contains("resultat")) << reponse->dump();
    EXPECT_EQ(suivant.terminer(), 0);
}

// A data folder that cannot be made says why, as the program's dialog does.
TEST(DonneesBanc, DossierImpossibleDitPourquoi) {
    fakes::DossierTemporaire dossier;
    const auto occupe = dossier.chemin() / "occupe";
    std::ofstream(occupe) << "un fichier";
    const auto donnees = (occupe / "donnees").string();
    Lancement l{{TARVENN_BANC, "--donnees", donnees}, sans_moteur};
    l.erreur = (dossier.chemin() / "banc.err").string();
    EXPECT_EQ(executer(l), 2);
    EXPECT_EQ(charger_fichier(l.erreur), "banc : dossier de données impossible : " + donnees +
                                             " : un fichier occupe la place d'un dossier\n");
}

// Missed account calls sent back to back, banc killed right after the last answer: every line answered as
// done, and every line a snapshot showed, is in the history after a restart.
TEST(DonneesBanc, LigneHistoriqueRepondueSurvitAUnKill) {
    fakes::DossierTemporaire dossier;
    std::set<std::string> repondues;
    std::uint64_t manques_montres = 0;
    for (int tour = 0; tour < 3; ++tour) {
        BancPilote banc(TARVENN_BANC, dossier.chemin(), {}, sans_moteur);
        ASSERT_TRUE(banc.demarre());
        for (int i = 0; i < 10; ++i)
            banc.envoyer("appel_compte_manque",
                         {{"appel", identifiant_appel(100 * tour + i)}, {"nom", "Ana"}});
        for (int i = 0; i < 10; ++i) {
            const auto reponse = banc.reponse("appel_compte_manque");
            ASSERT_TRUE(reponse) << "tour " << tour;
            ASSERT_TRUE(reponse->contains("resultat")) << reponse->dump();
        }
        banc.tuer();
        for (int i = 0; i < 10; ++i)
            repondues.insert("compte-" + identifiant_appel(100 * tour + i));
        for (const auto& ligne : banc.lignes())
            if (ligne.value("evenement", "") == "etat")
                manques_montres =
                    std::max(manques_montres, ligne["donnees"]["manquesNonVus"].get<std::uint64_t>());
    }

    BancPilote banc(TARVENN_BANC, dossier.chemin(), {}, sans_moteur);
    ASSERT_TRUE(banc.demarre());
    banc.envoyer("historique", nlohmann::json::object());
    const auto historique = banc.reponse("historique");
    ASSERT_TRUE(historique);
    ASSERT_TRUE(historique->contains("resultat")) << historique->dump();
    std::set<std::string> gardees;
    for (const auto& l : (*historique)["resultat"])
        gardees.insert(l["id"].get<std::string>());
    for (const auto& id : repondues)
        EXPECT_TRUE(gardees.contains(id)) << id << " answered, then lost";
    EXPECT_GE(gardees.size(), manques_montres);
    EXPECT_EQ(banc.terminer(), 0);
}

// A full disk (a small tmpfs as the data folder): a missed call whose line cannot be saved is answered with
// the save's French failure and is not shown in Récents, the same call sent again is answered only after a
// save of its own; once there is room, the line is saved and answered, and it is there after a kill -9.
TEST(DonneesBanc, DisquePleinReponduEnEchec) {
    fakes::DossierTemporaire dossier;
    const auto donnees = dossier.chemin() / "donnees";
    PetitDisque disque(donnees, "2m");
    if (!disque.monte())
        GTEST_SKIP() << "no tmpfs can be mounted here (" << disque.erreur() << "): the full disk needs one";

    {
        BancPilote banc(TARVENN_BANC, dossier.chemin(), {}, sans_moteur);
        ASSERT_TRUE(banc.demarre());
        banc.envoyer("appel_compte_manque", {{"appel", identifiant_appel(1)}});
        ASSERT_TRUE(une_reponse(banc, "appel_compte_manque").contains("resultat"));

        disque.remplir();
        for (int fois = 0; fois < 2; ++fois) {
            banc.envoyer("appel_compte_manque", {{"appel", identifiant_appel(2)}});
            const auto refus = une_reponse(banc, "appel_compte_manque");
            ASSERT_TRUE(refus.contains("erreur")) << "answered " << fois + 1 << " time(s): " << refus.dump();
            EXPECT_EQ(refus["erreur"], "enregistrement de historique.kzv impossible : disque plein");
            // Refused, so not shown: Récents lists what is on disk, as the snapshot counts it.
            banc.envoyer("historique", nlohmann::json::object());
            const auto recents = une_reponse(banc, "historique");
            ASSERT_TRUE(recents.contains("resultat")) << recents.dump();
            EXPECT_EQ(recents["resultat"].size(), 1u) << recents.dump();
        }

        disque.liberer();
        banc.envoyer("appel_compte_manque", {{"appel", identifiant_appel(2)}});
        const auto reponse = une_reponse(banc, "appel_compte_manque");
        EXPECT_TRUE(reponse.contains("resultat")) << reponse.dump();
        banc.tuer();
    }
    BancPilote banc(TARVENN_BANC, dossier.chemin(), {}, sans_moteur);
    ASSERT_TRUE(banc.demarre());
    banc.envoyer("historique", nlohmann::json::object());
    const auto historique = une_reponse(banc, "historique");
    ASSERT_TRUE(historique.contains("resultat")) << historique.dump();
    std::set<std::string> gardees;
    for (const auto& l : historique["resultat"])
        gardees.insert(l["id"].get<std::string>());
    EXPECT_EQ(gardees,
              (std::set<std::string>{"compte-" + identifiant_appel(1), "compte-" + identifiant_appel(2)}));
    EXPECT_EQ(banc.terminer(), 0);
}

// A call on the outside SIP account ends on a full disk (a small tmpfs as the data folder, filled during the
// call): its history line is not lost, the user is told once that the history was not saved, and once there
// is room the line is written by itself with the call's duration; it is there once after a kill -9.
TEST(DonneesBanc, FinDAppelSurDisquePleinDiteEtEcriteQuandLaPlaceRevient) {
    fakes::DossierTemporaire dossier;
    const auto donnees = dossier.chemin() / "donnees";
    PetitDisque disque(donnees, "4m");
    if (!disque.monte())
        GTEST_SKIP() << "no tmpfs can be mounted here (" << disque.erreur() << "): the full disk needs one";

    const std::string compte = "sip:ana@127.0.0.1";
    const auto evenement = [&](const std::string& type, const std::string& id = {}) {
        nlohmann::json e{{"event", true},
                         {"class", type.starts_with("CALL") ? "call" : "register"},
                         {"type", type},
                         {"accountaor", compte}};
        if (!id.empty()) e["id"] = id;
        if (type == "REGISTER_OK") e["param"] = "200 OK";
        return e;
    };
    std::filesystem::create_directories(donnees / "moteur");
    std::ofstream(donnees / "moteur" / "factice.json") << nlohmann::json{
        {"reponses", nlohmann::json::array({nlohmann::json{
                         {"command", "dial"}, {"params", "0262123456"}, {"data", "call id: appel-1"}}})},
        {"evenements",
         nlohmann::json::array(
             {nlohmann::json{{"apres", "uanew"},
                             {"envoyer", nlohmann::json::array({evenement("REGISTER_OK")})}},
              nlohmann::json{{"apres", "dial"},
                             {"envoyer", nlohmann::json::array({evenement("CALL_ESTABLISHED", "appel-1")})}},
              nlohmann::json{
                  {"apres", "hangup"},
                  {"envoyer",
                   nlohmann::json::array({evenement(
                       "CALL_CLOSED", "appel-1")})}}})}}.dump();
    std::filesystem::create_directories(dossier.chemin() / "maison");
    const std::vector<std::string> environnement{std::string("TARVENN_BARESIP=") + TARVENN_MOTEUR_FACTICE,
                                                 "HOME=" + (dossier.chemin() / "maison").string(),
                                                 "XDG_CONFIG_HOME=" + (dossier.chemin() / "config").string()};
    // The call's lines in the history on disk.
    const auto lignes_appel = [&](BancPilote& banc) {
        std::vector<nlohmann::json> lignes;
        banc.envoyer("historique", nlohmann::json::object());
        const auto h = une_reponse(banc, "historique");
        for (const auto& l : h.value("resultat", nlohmann::json::array()))
            if (l.value("numero", "") == "0262123456") lignes.push_back(l);
        return lignes;
    };
    const std::string dit = "Historique des appels non enregistré, nouvel essai dans un moment : ";
    {
        BancPilote banc(TARVENN_BANC, dossier.chemin(), {}, environnement);
        ASSERT_TRUE(banc.demarre());
        banc.envoyer("enregistrer_compte_sip", {{"compte",
                                                 {{"utilisateur", "ana"},
                                                  {"motDePasse", "x"},
                                                  {"domaine", "127.0.0.1"},
                                                  {"proxy", ""},
                                                  {"identifiantAuth", ""},
                                                  {"nomAffiche", "Ana"},
                                                  {"transport", "udp"}}}});
        ASSERT_TRUE(une_reponse(banc, "enregistrer_compte_sip").contains("resultat"));
        ASSERT_TRUE(banc.etat([](const nlohmann::json& e) {
            return e.value("inscription", nlohmann::json::object()).value("etat", "") == "inscrit";
        }));
        banc.envoyer("appeler", {{"numero", "0262123456"}});
        const auto appel = une_reponse(banc, "appeler");
        ASSERT_TRUE(appel.contains("resultat") && appel["resultat"].is_string()) << appel.dump();
        const std::string id = appel["resultat"];
        const auto en_phase = [&](const std::string& voulue) {
            return [&, voulue](const nlohmann::json& e) {
                for (const auto& a : e.value("appels", nlohmann::json::array()))
                    if (a.value("id", "") == id) return a.value("phase", "") == voulue;
                return false;
            };
        };
        ASSERT_TRUE(banc.etat(en_phase("en_cours")));
        const auto etabli = std::chrono::steady_clock::now();
        disque.remplir();  // during the call
        std::this_thread::sleep_until(etabli + std::chrono::seconds(4));
        banc.envoyer("raccrocher", {{"id", id}});
        ASSERT_TRUE(une_reponse(banc, "raccrocher").contains("resultat"));
        const auto message = banc.evenement("message", [&](const nlohmann::json& d) {
            return d.is_string() && d.get<std::string>().starts_with(dit);
        });
        EXPECT_TRUE(message) << "nothing told of the history not saved";
        if (message) {
            EXPECT_NE(message->get<std::string>().find("disque plein"), std::string::npos) << message->dump();
        }
        EXPECT_TRUE(lignes_appel(banc).empty()) << "a line shown saved on a full disk";

        // Room again: the line is written by itself, once, with the call's duration.
        disque.liberer();
        std::vector<nlohmann::json> lignes;
        ASSERT_TRUE(
            attendre_que([&] { return !(lignes = lignes_appel(banc)).empty(); }, std::chrono::seconds(30)))
            << "the line never written once there was room";
        ASSERT_EQ(lignes.size(), 1u);
        EXPECT_GE(lignes.front().value("dureeSecondes", 0), 4) << lignes.front().dump();
        EXPECT_LE(lignes.front().value("dureeSecondes", 0), 8) << lignes.front().dump();
        std::size_t dits = 0;
        for (const auto& l : banc.lignes())
            if (l.value("evenement", "") == "message" && l["donnees"].is_string() &&
                l["donnees"].get<std::string>().starts_with(dit))
                ++dits;
        EXPECT_EQ(dits, 1u) << "told more than once";
        banc.tuer();
    }
    BancPilote banc(TARVENN_BANC, dossier.chemin(), {}, environnement);
    ASSERT_TRUE(banc.demarre());
    const auto lignes = lignes_appel(banc);
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_GE(lignes.front().value("dureeSecondes", 0), 4) << lignes.front().dump();
    EXPECT_EQ(banc.terminer(), 0);
}

// A settings file that does not read is kept aside at start, under a name that never replaces an earlier
// copy, and the window is told once what was reset and where the copy lies.
TEST(DonneesBanc, ReglagesIllisiblesGardesEtDits) {
    fakes::DossierTemporaire dossier;
    const auto donnees = dossier.chemin() / "donnees";
    std::filesystem::create_directories(donnees);
    for (const std::string abime : {"{\"theme\": ", "[]"}) {
        std::ofstream(donnees / "reglages.json") << abime;
        BancPilote banc(TARVENN_BANC, dossier.chemin(), {}, sans_moteur);
        ASSERT_TRUE(banc.demarre());
        for (int fois = 0; fois < 2; ++fois) {
            banc.envoyer("fichiers_mis_de_cote", nlohmann::json::object());
            const auto dits = banc.reponse("fichiers_mis_de_cote");
            ASSERT_TRUE(dits && dits->contains("resultat")) << (dits ? dits->dump() : "");
            if (fois == 1) {
                EXPECT_EQ((*dits)["resultat"], nlohmann::json::array()) << "told once";
                continue;
            }
            ASSERT_EQ((*dits)["resultat"].size(), 1u) << dits->dump();
            EXPECT_EQ((*dits)["resultat"][0]["fichier"], "reglages.json");
            EXPECT_EQ(charger_fichier((*dits)["resultat"][0]["copie"].get<std::string>()), abime);
        }
        EXPECT_EQ(banc.terminer(), 0);
    }
    EXPECT_EQ(charger_fichier((donnees / "reglages.illisible").string()), "{\"theme\": ");
    EXPECT_EQ(charger_fichier((donnees / "reglages-2.illisible").string()), "[]");
}

// A station paired with the fake switch, its engine registered there by the scripted engine program.
class PosteAuStandard {
  public:
    PosteAuStandard() {
        const nlohmann::json appairage = standard::appairage_essai();
        api.toujours("POST /postes/appairage", {200, appairage.dump()});
        api.toujours("POST /postes/confort", {200, "{}"});
        api.toujours("PUT /postes/presence", {200, "{}"});
        const nlohmann::json inscrit = {{"event", true},
                                        {"class", "register"},
                                        {"type", "REGISTER_OK"},
                                        {"accountaor", "sip:p-12@127.0.0.1:5070"},
                                        {"param", "200 OK"}};
        std::filesystem::create_directories(dossier.chemin() / "donnees" / "moteur");
        dossier.ecrire(
            "donnees/moteur/factice.json",
            nlohmann::json{
                {"evenements", nlohmann::json::array({nlohmann::json{
                                   {"apres", "uanew"}, {"envoyer", nlohmann::json::array({inscrit})}}})}}
                .dump());
        std::filesystem::create_directories(dossier.chemin() / "maison");
        config = dossier.ecrire("config.json",
                                nlohmann::json{{"adresseAppairage", api.base() + "/postes/appairage"},
                                               {"fichierCa", api.fichier_ca()},
                                               {"baseApi", api.base()},
                                               {"origineApplication", api.base()},
                                               {"domaine", "127.0.0.1"}}
                                    .dump());
    }

    std::unique_ptr<BancPilote> demarrer(std::vector<std::string> environnement = {}) {
        environnement.push_back(std::string("TARVENN_BARESIP=") + TARVENN_MOTEUR_FACTICE);
        environnement.push_back("HOME=" + (dossier.chemin() / "maison").string());
        environnement.push_back("XDG_CONFIG_HOME=" + (dossier.chemin() / "config").string());
        return std::make_unique<BancPilote>(TARVENN_BANC, dossier.chemin(),
                                            std::vector<std::string>{"--config", config}, environnement);
    }

    std::filesystem::path reglages() const { return dossier.chemin() / "donnees" / "reglages.json"; }

    standard::ApiFactice api;
    fakes::DossierTemporaire dossier;
    std::string config;
};

// The do-not-disturb requests the switch received: the bodies with a pause of some minutes.
std::size_t pauses_recues(standard::ApiFactice& api) {
    std::size_t n = 0;
    for (const auto& r : api.recues("/postes/confort"))
        if (nlohmann::json::parse(r.corps, nullptr, false).value("pause", nlohmann::json()).is_object()) ++n;
    return n;
}

// Settings that do not read at start (an input error of the disk, or rights the program does not have), or
// that are damaged (cut) and set aside: the defaults standing in for them are told to no service, and the
// window is told they could not be read. The switch keeps the do-not-disturb the user set there (the request
// sent at registration would switch it off) and the status it shows; the file is left as it was, or its copy
// holds it; a start after the copy was made (no settings file, its copy beside it) tells the switch nothing
// either.
TEST(DonneesBanc, ReglagesIllisiblesRienDitAuStandard) {
    enum class Illisible { erreur_disque, droits, coupe };
    for (const auto cas : {Illisible::erreur_disque, Illisible::droits, Illisible::coupe}) {
        SCOPED_TRACE(cas == Illisible::erreur_disque ? "EIO" : cas == Illisible::droits ? "droits" : "coupé");
        PosteAuStandard poste;
        {
            auto banc = poste.demarrer();
            ASSERT_TRUE(banc->demarre());
            banc->envoyer("appairer_poste", {{"code", "qor-a73b-k9qx"}});
            const auto appaire = banc->reponse("appairer_poste");
            ASSERT_TRUE(appaire && appaire->contains("resultat")) << (appaire ? appaire->dump() : "");
            ASSERT_TRUE(banc->etat([](const nlohmann::json& e) {
                return e.value("standard", nlohmann::json::object()).value("etat", "") == "inscrit";
            }));
            banc->envoyer("ne_pas_deranger", {{"actif", true}, {"minutes", 240}});
            const auto pause = banc->reponse("ne_pas_deranger");
            ASSERT_TRUE(pause && pause->contains("resultat")) << (pause ? pause->dump() : "");
            ASSERT_TRUE(attendre_que([&] { return pauses_recues(poste.api) >= 1; }));
            EXPECT_EQ(banc->terminer(), 0);
        }
        const std::string ecrits = charger_fichier(poste.reglages().string());
        ASSERT_NE(ecrits.find("\"nePasDeranger\": true"), std::string::npos) << ecrits;
        (void)poste.api.prendre();

        // Registered, the directory read (after the settings would have been told at registration): nothing
        // reached the switch's comfort or presence, and the page is told the settings did not read.
        const auto rien_au_standard = [&](BancPilote& banc) {
            ASSERT_TRUE(banc.etat([](const nlohmann::json& e) {
                return e.value("standard", nlohmann::json::object()).value("etat", "") == "inscrit";
            }));
            ASSERT_TRUE(attendre_que([&] { return !poste.api.recues("/postes/annuaire").empty(); }));
            for (const auto& r : poste.api.recues())
                EXPECT_TRUE(r.chemin != "/postes/confort" && r.chemin != "/postes/presence")
                    << r.methode << " " << r.chemin << " " << r.corps;
            banc.envoyer("etat", nlohmann::json::object());
            const auto etat = banc.reponse("etat");
            ASSERT_TRUE(etat && etat->contains("resultat"));
            EXPECT_EQ((*etat)["resultat"].value("reglagesNonLus", false), true);
        };
        std::unique_ptr<BancPilote> banc;
        if (cas == Illisible::erreur_disque) {
            banc =
                poste.demarrer(environnement_lectures_en_echec(TARVENN_LECTURES_EN_ECHEC, {"reglages.json"}));
        } else if (cas == Illisible::droits) {
            std::filesystem::permissions(poste.reglages(), std::filesystem::perms::none);
            if (!lancer_sans_contournement([&] { banc = poste.demarrer(); }))
                GTEST_SKIP() << "the capability bounding set cannot be lowered here";
        } else {
            std::ofstream(poste.reglages(), std::ios::trunc) << ecrits.substr(0, ecrits.size() / 2);
            banc = poste.demarrer();
        }
        ASSERT_TRUE(banc->demarre());
        rien_au_standard(*banc);
        banc->envoyer("fichiers_mis_de_cote", nlohmann::json::object());
        const auto dits = banc->reponse("fichiers_mis_de_cote");
        ASSERT_TRUE(dits && dits->contains("resultat")) << (dits ? dits->dump() : "");
        ASSERT_EQ((*dits)["resultat"].size(), 1u) << dits->dump();
        EXPECT_EQ((*dits)["resultat"][0]["fichier"], "reglages.json");
        EXPECT_EQ(banc->terminer(), 0);
        if (cas != Illisible::coupe) {
            std::filesystem::permissions(
                poste.reglages(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            EXPECT_EQ(charger_fichier(poste.reglages().string()), ecrits);
            continue;
        }
        EXPECT_EQ(charger_fichier((*dits)["resultat"][0]["copie"].get<std::string>()),
                  ecrits.substr(0, ecrits.size() / 2));
        ASSERT_FALSE(std::filesystem::exists(poste.reglages()));
        (void)poste.api.prendre();
        banc = poste.demarrer();
        ASSERT_TRUE(banc->demarre());
        rien_au_standard(*banc);
        EXPECT_EQ(banc->terminer(), 0);
    }
}

// Settings damaged at start (cut), or failing their reads (EIO): the defaults standing in for them are told
// to no service, but what the user then changes reaches the switch at once, and the command's answer comes
// with it (the pause switched off, then the forwarding set and cleared, each its own request), or is refused
// with its reason and sends nothing.
TEST(DonneesBanc, ReglagesAbimesChangementsDeLUtilisateurAuStandard) {
    for (const bool erreur_disque : {false, true}) {
        SCOPED_TRACE(erreur_disque ? "EIO" : "coupé");
        PosteAuStandard poste;
        const auto inscrit = [](const nlohmann::json& e) {
            return e.value("standard", nlohmann::json::object()).value("etat", "") == "inscrit";
        };
        {
            auto banc = poste.demarrer();
            ASSERT_TRUE(banc->demarre());
            banc->envoyer("appairer_poste", {{"code", "qor-a73b-k9qx"}});
            const auto appaire = banc->reponse("appairer_poste");
            ASSERT_TRUE(appaire && appaire->contains("resultat")) << (appaire ? appaire->dump() : "");
            ASSERT_TRUE(banc->etat(inscrit));
            banc->envoyer("ne_pas_deranger", {{"actif", true}, {"minutes", 240}});
            const auto pause = banc->reponse("ne_pas_deranger");
            ASSERT_TRUE(pause && pause->contains("resultat")) << (pause ? pause->dump() : "");
            ASSERT_TRUE(attendre_que([&] { return pauses_recues(poste.api) >= 1; }));
            EXPECT_EQ(banc->terminer(), 0);
        }
        if (!erreur_disque) {
            const std::string ecrits = charger_fichier(poste.reglages().string());
            std::ofstream(poste.reglages(), std::ios::trunc) << ecrits.substr(0, ecrits.size() / 2);
        }
        (void)poste.api.prendre();

        auto banc = erreur_disque ? poste.demarrer(environnement_lectures_en_echec(TARVENN_LECTURES_EN_ECHEC,
                                                                                   {"reglages.json"}))
                                  : poste.demarrer();
        ASSERT_TRUE(banc->demarre());
        ASSERT_TRUE(banc->etat(inscrit));
        ASSERT_TRUE(attendre_que([&] { return !poste.api.recues("/postes/annuaire").empty(); }));
        ASSERT_TRUE(poste.api.recues("/postes/confort").empty()) << "defaults told to the switch";

        // Each change the user asks reaches the switch at once, or is refused with its reason: never
        // answered done while the switch did not get it.
        const struct {
            const char* commande;
            nlohmann::json arguments;
            nlohmann::json pause;
            nlohmann::json renvoi;
        } cas[] = {
            {"ne_pas_deranger", {{"actif", false}}, false, nullptr},
            {"renvoi_mobile",
             {{"mobile", "06 12 34 56 78"}, {"actif", true}},
             false,
             {{"actif", true}, {"mobile", "0612345678"}}},
            {"renvoi_mobile", {{"mobile", ""}, {"actif", false}}, false, nullptr},
        };
        std::size_t envois = 0;
        for (const auto& c : cas) {
            SCOPED_TRACE(std::string(c.commande) + " " + c.arguments.dump());
            banc->envoyer(c.commande, c.arguments);
            const auto reponse = banc->reponse(c.commande);
            ASSERT_TRUE(reponse) << "no answer";
            if (reponse->contains("erreur")) {
                EXPECT_TRUE(erreur_disque) << "refused: " << reponse->dump();
                EXPECT_FALSE((*reponse)["erreur"].get<std::string>().empty());
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                EXPECT_EQ(poste.api.recues("/postes/confort").size(), envois) << "refused, yet sent";
                continue;
            }
            ++envois;
            ASSERT_TRUE(attendre_que([&] { return poste.api.recues("/postes/confort").size() >= envois; }))
                << "answered done, yet requests to the switch: "
                << poste.api.recues("/postes/confort").size();
            const auto corps = nlohmann::json::parse(poste.api.recues("/postes/confort").back().corps);
            EXPECT_EQ(corps["pause"], c.pause) << corps.dump();
            EXPECT_EQ(corps["renvoi"], c.renvoi) << corps.dump();
        }
        EXPECT_EQ(banc->terminer(), 0);
    }
}

// A change of every settings member through the settings change, then at once the forwarding's own
// command: the record ends on the one sent last.
TEST(DonneesBanc, ReglagesDansLOrdreDesCommandes) {
    fakes::DossierTemporaire dossier;
    BancPilote banc(TARVENN_BANC, dossier.chemin(), {}, sans_moteur);
    ASSERT_TRUE(banc.demarre());
    for (int tour = 0; tour < 10; ++tour) {
        const std::string a = "0692" + std::to_string(100000 + tour),
                          b = "0693" + std::to_string(100000 + tour);
        banc.envoyer("modifier_reglages", {{"reglages", {{"renvoi", a}}}});
        banc.envoyer("renvoi", {{"numero", b}});
        for (const auto* commande : {"modifier_reglages", "renvoi"}) {
            const auto reponse = banc.reponse(commande);
            ASSERT_TRUE(reponse && reponse->contains("resultat"))
                << commande << (reponse ? reponse->dump() : "");
        }
        banc.envoyer("etat", nlohmann::json::object());
        const auto etat = banc.reponse("etat");
        ASSERT_TRUE(etat);
        EXPECT_EQ((*etat)["resultat"]["reglages"]["renvoi"], b) << "tour " << tour;
    }
    EXPECT_EQ(banc.terminer(), 0);
}

// Bursts of settings changes sent without waiting, as the page's switches send them: each ends on the last
// value sent, in memory and in reglages.json.
TEST(DonneesBanc, RafaleDeReglagesFinitSurLaDerniere) {
    fakes::DossierTemporaire dossier;
    BancPilote banc(TARVENN_BANC, dossier.chemin(), {}, sans_moteur);
    ASSERT_TRUE(banc.demarre());
    for (int rafale = 0; rafale < 5; ++rafale) {
        const int derniere = 20 * rafale + 20;
        for (int v = 20 * rafale + 1; v <= derniere; ++v)
            banc.envoyer("modifier_reglages", {{"reglages", {{"volumeSonnerie", v}}}});
        for (int v = 0; v < 20; ++v) {
            const auto reponse = banc.reponse("modifier_reglages");
            ASSERT_TRUE(reponse);
            ASSERT_TRUE(reponse->contains("resultat")) << reponse->dump();
        }
        banc.envoyer("etat", nlohmann::json::object());
        const auto etat = banc.reponse("etat");
        ASSERT_TRUE(etat);
        EXPECT_EQ((*etat)["resultat"]["reglages"]["volumeSonnerie"], derniere) << "rafale " << rafale;
        std::ifstream f(dossier.chemin() / "donnees" / "reglages.json");
        const auto fichier = nlohmann::json::parse(f, nullptr, false);
        EXPECT_EQ(fichier.value("volumeSonnerie", -1), derniere) << "rafale " << rafale;
    }
    EXPECT_EQ(banc.terminer(), 0);
}

// A file found damaged while the program runs (the local notes, read at the next note kept here) is kept
// aside and told at once: the window hears the event and the list answers it, once.
TEST(DonneesBanc, FichierAbimeEnCoursDeRouteDit) {
    fakes::DossierTemporaire dossier;
    BancPilote banc(TARVENN_BANC, dossier.chemin(), {}, sans_moteur);
    ASSERT_TRUE(banc.demarre());
    banc.envoyer("fichiers_mis_de_cote", nlohmann::json::object());
    const auto au_debut = banc.reponse("fichiers_mis_de_cote");
    ASSERT_TRUE(au_debut && au_debut->contains("resultat"));
    EXPECT_EQ((*au_debut)["resultat"], nlohmann::json::array());

    std::ofstream(dossier.chemin() / "donnees" / "notes.kzv") << "pas scellé";
    banc.envoyer("envoyer_note", {{"id", identifiant_appel(5)}, {"texte", "Rappeler"}});
    const auto note = banc.reponse("envoyer_note");
    ASSERT_TRUE(note);
    EXPECT_EQ((*note)["resultat"], "gardee_localement") << note->dump();
    std::size_t signaux = 0;
    for (const auto& l : banc.lignes())
        if (l.value("evenement", "") == "fichiers_mis_de_cote") ++signaux;
    EXPECT_EQ(signaux, 1u);
    for (int fois = 0; fois < 2; ++fois) {
        banc.envoyer("fichiers_mis_de_cote", nlohmann::json::object());
        const auto dits = banc.reponse("fichiers_mis_de_cote");
        ASSERT_TRUE(dits && dits->contains("resultat"));
        if (fois == 1) {
            EXPECT_EQ((*dits)["resultat"], nlohmann::json::array()) << "told once";
            continue;
        }
        ASSERT_EQ((*dits)["resultat"].size(), 1u) << dits->dump();
        EXPECT_EQ((*dits)["resultat"][0]["fichier"], "notes.kzv");
        EXPECT_EQ(charger_fichier((*dits)["resultat"][0]["copie"].get<std::string>()), "pas scellé");
    }
    EXPECT_EQ(banc.terminer(), 0);
}

// A 64 MB entry for the interface's log is refused on its size before it is read: nothing of it reaches the
// log file, and the command sent right after it is answered.
TEST(DonneesBanc, EntreeDeJournalDemesureeRefusee) {
    fakes::DossierTemporaire dossier;
    BancPilote banc(TARVENN_BANC, dossier.chemin(), {}, sans_moteur);
    ASSERT_TRUE(banc.demarre());
    banc.envoyer("journaliser_erreur", {{"texte", std::string(64u << 20, 'x')}});
    banc.envoyer("version_appli", nlohmann::json::object());
    const auto refus = banc.reponse("journaliser_erreur");
    ASSERT_TRUE(refus);
    ASSERT_TRUE(refus->contains("erreur")) << refus->dump().substr(0, 200);
    EXPECT_EQ((*refus)["erreur"], "Requête journaliser_erreur trop longue (131072 octets au plus).");
    const auto version = banc.reponse("version_appli");
    ASSERT_TRUE(version && version->contains("resultat"));
    EXPECT_FALSE(std::filesystem::exists(dossier.chemin() / "donnees" / "erreurs-interface.log"));
    // An entry of the page's own bound still goes in.
    banc.envoyer("journaliser_erreur", {{"texte", std::string(16384, 'y')}});
    const auto admise = banc.reponse("journaliser_erreur");
    ASSERT_TRUE(admise);
    EXPECT_TRUE(admise->contains("resultat")) << admise->dump();
    EXPECT_TRUE(std::filesystem::exists(dossier.chemin() / "donnees" / "erreurs-interface.log"));
    EXPECT_EQ(banc.terminer(), 0);
}

}  // namespace
}  // namespace tarvenn::essai
