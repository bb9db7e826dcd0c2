// The engine supervisor with the scripted engine program as the engine: one engine per run, the accounts
// added, the trust file, the newest run winning, the 3 s restart after the engine died, and the failure path
// for a missing, empty or silent engine (the silent one tried again).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>

#include "banc_supervision.h"
#include "coeur/acces_coeur.h"
#include "coffre/ecriture_atomique.h"
#include "commun/hex.h"
#include "fakes/certificats_factices.h"
#include "moteur/outils_moteur.h"
#include "supervision/acces_supervision.h"
#include "supervision/confiance_tls.h"
#include "supervision/inscription.h"
#include "supervision/module_supervision.h"

namespace tarvenn::supervision::test {
namespace {

using coeur::EtatInscription;

const moteur::CompteStandard standard{"pbx.example:5070", "p-12", "s3cret"};
const moteur::CompteSip exterieur{"0262123456", "pw", "sip.example.net", "", "", "", "tls"};

std::vector<std::string> commandes(const std::vector<std::pair<std::string, std::string>>& requetes) {
    std::vector<std::string> liste;
    for (const auto& [commande, params] : requetes)
        liste.push_back(commande);
    return liste;
}

TEST(Superviseur, SansCompteRienNeDemarre) {
    BancSupervision banc(TARVENN_MOTEUR_FACTICE);
    banc.lancer();
    ASSERT_TRUE(banc.attendre_etat([](const auto&) { return true; }));
    EXPECT_EQ(banc.generation(), 0u);
    EXPECT_FALSE(tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->moteur);
}

TEST(Superviseur, DemarreAjouteLesComptesEtRedemarreApresUnArret) {
    BancSupervision banc(TARVENN_MOTEUR_FACTICE);
    banc.comptes(standard, exterieur);
    banc.lancer();
    ASSERT_TRUE(banc.attendre_requetes(2));
    ASSERT_TRUE(banc.attendre_etat([](const coeur::Instantane& s) {
        return s.standard.etat == EtatInscription::inscription &&
               s.inscription.etat == EtatInscription::inscription;
    }));
    const auto requetes = banc.requetes();
    EXPECT_EQ(requetes[0].first, "uanew");
    EXPECT_NE(requetes[0].second.find("<sip:0262123456@sip.example.net;transport=tls>"), std::string::npos);
    EXPECT_NE(requetes[0].second.find(";regint=600;"), std::string::npos);
    EXPECT_EQ(requetes[1],
              (std::pair<std::string, std::string>{
                  "uanew",
                  "<sip:p-12@pbx.example:5070;transport=tcp>;auth_pass=s3cret;regint=30;"
                  "answermode=manual;audio_codecs=PCMU,PCMA;ptime=20;mwi=no;dtmfmode=rtpevent"}));
    const auto etat = banc.dernier_etat();
    EXPECT_EQ(etat.standard.identite, "p-12@pbx.example:5070");
    EXPECT_EQ(etat.inscription.identite, "0262123456@sip.example.net");
    EXPECT_EQ(banc.generation(), 1u);
    std::ifstream uuid(banc.dossier_moteur() / "uuid");
    std::string texte;
    uuid >> texte;
    EXPECT_EQ(texte, "0123abcd-4567-89ab-cdef-0123456789ab");
    // No encryption block: no trust file.
    EXPECT_FALSE(std::filesystem::exists(banc.dossier_moteur() / "standard-ca.pem"));

    // The engine is killed: the stop is shown, and 3 s later (manual clock) a new engine gets the accounts.
    const auto pids = moteur::test::processus_contenant(banc.dossier_moteur().string());
    ASSERT_EQ(pids.size(), 1u);
    ::kill(pids[0], SIGKILL);
    ASSERT_TRUE(banc.attendre_etat([](const coeur::Instantane& s) {
        return s.standard.etat == EtatInscription::moteur_absent &&
               s.standard.detail == "Le moteur SIP s'est arrêté ; redémarrage…" &&
               s.inscription.etat == EtatInscription::moteur_absent;
    }));
    ASSERT_TRUE(banc.horloge->attendre_dormeurs(1));
    banc.horloge->avancer(2'999);
    EXPECT_EQ(banc.generation(), 1u);
    banc.horloge->avancer(1);
    ASSERT_TRUE(banc.attendre_requetes(4));
    EXPECT_EQ(commandes(banc.requetes()), (std::vector<std::string>{"uanew", "uanew", "uanew", "uanew"}));
    EXPECT_EQ(banc.generation(), 2u);
    ASSERT_TRUE(essai::attendre_que(
        [&] { return moteur::test::processus_contenant(banc.dossier_moteur().string()).size() == 1; }));
}

// An engine start waits for what comes first (the stop of the engines an earlier run left): nothing is
// started while it lasts, and the engine starts once it ends.
TEST(Superviseur, LeDemarrageAttendLaFinDesOrphelins) {
    BancSupervision banc(TARVENN_MOTEUR_FACTICE);
    banc.comptes(standard);
    std::promise<void> atteinte;
    std::promise<void> liberation;
    supervision::etat_supervision(*banc.c).verrouiller()->attente_avant_demarrage =
        [&atteinte, fin = liberation.get_future().share()] {
            atteinte.set_value();
            fin.wait();
        };
    banc.lancer();
    ASSERT_EQ(atteinte.get_future().wait_for(essai::limite_attente), std::future_status::ready);
    EXPECT_TRUE(moteur::test::processus_contenant(banc.dossier_moteur().string()).empty());
    EXPECT_TRUE(banc.requetes().empty());
    liberation.set_value();
    ASSERT_TRUE(banc.attendre_requetes(1));
    EXPECT_EQ(moteur::test::processus_contenant(banc.dossier_moteur().string()).size(), 1u);
}

// An account wipe while a run waits to start its engine (the generation bumped, the engine folder removed):
// the run writes nothing back into the folder and starts no engine.
TEST(Superviseur, UnEffacementAvantLeDemarrageNeLaisseRienEcrire) {
    BancSupervision banc(TARVENN_MOTEUR_FACTICE);
    banc.comptes(standard, exterieur);
    supervision::etat_supervision(*banc.c).verrouiller()->attente_avant_demarrage = [&banc] {
        supervision::module_supervision(*banc.c).relever_generation();
        ASSERT_TRUE(coffre::retirer_dossier(banc.dossier_moteur()));
    };
    banc.lancer();
    ASSERT_TRUE(essai::attendre_que([&] { return fakes::pret(banc.futurs[0]); }));
    EXPECT_FALSE(std::filesystem::exists(banc.dossier_moteur()));
    EXPECT_FALSE(tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->moteur);
}

TEST(Superviseur, LeDernierDemarrageGagne) {
    BancSupervision banc(TARVENN_MOTEUR_FACTICE);
    banc.comptes(standard);
    banc.lancer();
    ASSERT_TRUE(banc.attendre_requetes(1));
    banc.lancer();
    // The first engine is asked to quit (its handle may repeat the request as it goes); only the second
    // remains. Both engines write to one record, each when it gets to run: the quit may come after the
    // second engine's account.
    const auto compter = [&](const std::string& commande) {
        const auto liste = commandes(banc.requetes());
        return std::count(liste.begin(), liste.end(), commande);
    };
    ASSERT_TRUE(essai::attendre_que([&] { return compter("uanew") >= 2 && compter("quit") >= 1; }));
    EXPECT_EQ(compter("uanew"), 2);
    EXPECT_EQ(commandes(banc.requetes()).front(), "uanew");
    EXPECT_EQ(banc.generation(), 2u);
    ASSERT_TRUE(essai::attendre_que(
        [&] { return moteur::test::processus_contenant(banc.dossier_moteur().string()).size() == 1; }));
    // The first run ends without a restart: nobody sleeps on the clock.
    ASSERT_TRUE(essai::attendre_que([&] { return fakes::pret(banc.futurs[0]); }));
    EXPECT_EQ(banc.horloge->nombre_dormeurs(), 0u);
}

TEST(Superviseur, FichierDeConfianceEtTransportChiffre) {
    BancSupervision banc(TARVENN_MOTEUR_FACTICE);
    banc.comptes(standard);
    const auto pem = fakes::generer_certificats_factices().certificat_pem;
    const auto der = pem_certificat(pem);
    ASSERT_TRUE(der);
    unsigned char h[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(der->data(), der->size(), h, &n, EVP_sha256(), nullptr);
    {
        auto s = supervision::etat_supervision(*banc.c).verrouiller();
        s->blocs_adoptes.push_back({1, "tls", "PBX.example:5070 ", "sip:p-12@pbx.example:5070;transport=tls",
                                    "epinglage", pem, commun::encoder_hex(std::span<const uint8_t>(h, n)),
                                    "srtp-mand", false});
    }
    banc.lancer();
    ASSERT_TRUE(banc.attendre_requetes(1));
    const auto requete = banc.requetes()[0].second;
    EXPECT_NE(requete.find("transport=tls>"), std::string::npos);
    EXPECT_TRUE(requete.ends_with(";mediaenc=srtp-mand"));
    EXPECT_TRUE(banc.dernier_etat().standard.chiffre);
    // The pinned certificate alone is trusted, and the engine is told where its file is.
    const auto fichier = banc.dossier_moteur() / "standard-ca.pem";
    std::ifstream f(fichier);
    std::stringstream texte;
    texte << f.rdbuf();
    EXPECT_EQ(texte.str(), pem_depuis_der(*der));
    std::ifstream config(banc.dossier_moteur() / "config");
    std::stringstream lignes;
    lignes << config.rdbuf();
    EXPECT_NE(lignes.str().find(fichier.string()), std::string::npos);
    EXPECT_EQ(supervision::etat_supervision(*banc.c).verrouiller()->confiance->mode, ModeConfiance::Epingle);
}

// An engine whose control port listens only after 6 s (a loaded machine) is awaited: both views tell the
// user it is slow to start, then the accounts are added and the text goes.
TEST(Superviseur, MoteurLentADemarrerEstSignalePuisDemarre) {
    BancSupervision banc(TARVENN_MOTEUR_FACTICE);
    banc.comptes(standard, exterieur);
    banc.script({{"delai_ecoute_ms", 6000}});
    banc.lancer();
    ASSERT_TRUE(banc.attendre_etat([](const coeur::Instantane& s) {
        return s.standard.etat == EtatInscription::demarrage && s.standard.detail == texte_moteur_lent &&
               s.inscription.etat == EtatInscription::demarrage && s.inscription.detail == texte_moteur_lent;
    }));
    ASSERT_TRUE(banc.attendre_etat(
        [](const coeur::Instantane& s) {
            return s.standard.etat == EtatInscription::inscription && !s.standard.detail &&
                   s.inscription.etat == EtatInscription::inscription && !s.inscription.detail;
        },
        4 * essai::limite_attente));
    EXPECT_EQ(commandes(banc.requetes()), (std::vector<std::string>{"uanew", "uanew"}));
}

TEST(Superviseur, EchecsDeDemarrage) {
    fakes::DossierTemporaire vide;
    const auto fichier_vide = vide.ecrire("baresip", "");
    struct Cas {
        std::string moteur;
        nlohmann::json script;
        std::string texte;
        // A missing or empty engine stays so; a start that failed (the process, its control port) is tried
        // again after the restart pause.
        bool nouvel_essai;
    };
    const std::vector<Cas> cas = {
        {"/nulle/part/baresip", {}, "moteur SIP introuvable (/nulle/part/baresip)", false},
        {fichier_vide, {}, "moteur SIP vide, installation incomplète (" + fichier_vide + ")", false},
        // An engine that ends before its control port listens (a gateway whose engine would not start).
        {TARVENN_MOTEUR_FACTICE,
         {{"mode", "quitter"}},
         "le moteur SIP ne répond pas sur son port de contrôle",
         true},
    };
    for (const auto& c : cas) {
        BancSupervision banc(c.moteur);
        banc.comptes(standard, exterieur);
        if (!c.script.is_null()) banc.script(c.script);
        banc.lancer();
        ASSERT_TRUE(banc.attendre_etat(
            [&](const coeur::Instantane& s) {
                return s.standard.etat == EtatInscription::moteur_absent && s.standard.detail == c.texte &&
                       s.inscription.etat == EtatInscription::moteur_absent &&
                       s.inscription.detail == c.texte;
            },
            4 * essai::limite_attente))
            << c.texte;
        // No engine process left behind.
        ASSERT_TRUE(essai::attendre_que(
            [&] { return moteur::test::processus_contenant(banc.dossier_moteur().string()).empty(); }));
        EXPECT_FALSE(tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->moteur);
        if (!c.nouvel_essai) {
            ASSERT_TRUE(essai::attendre_que([&] { return fakes::pret(banc.futurs[0]); }));
            continue;
        }
        // Past the restart pause the engine is started again.
        EXPECT_FALSE(fakes::pret(banc.futurs[0]));
        ASSERT_TRUE(essai::attendre_que([&] {
            banc.horloge->avancer(3000);
            return !moteur::test::processus_contenant(banc.dossier_moteur().string()).empty();
        })) << "pas de nouvel essai de démarrage";
        banc.arreter();
    }
}

}  // namespace
}  // namespace tarvenn::supervision::test
