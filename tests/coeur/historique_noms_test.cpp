// The call history and the caller-name cache: the sealed files as written, the cap, storing identification
// results, and the four commands through the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "coeur/acces_coeur.h"
#include "coeur/appels_ouverts.h"
#include "coeur/evenements_appel.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "fakes/dossier_temporaire.h"
#include "reglages/ecriture_listes.h"
#include "coeur/historique_noms.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/module_dorsaline.h"
#include "montage_appels.h"
#include "reglages/lecture_listes.h"

namespace tarvenn::coeur {
namespace {

std::string ouvrir(const std::filesystem::path& chemin, const CleScellement& cle) {
    std::ifstream f(chemin, std::ios::binary);
    std::vector<uint8_t> octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto clair = ouvrir_fichier_scelle(cle, octets);
    if (!clair) return "illisible : " + clair.error();
    return std::string(clair->begin(), clair->end());
}

LigneHistorique ligne(std::string id, std::optional<std::string> numero = std::nullopt) {
    LigneHistorique l;
    l.id = std::move(id);
    l.sens = Sens::sortant;
    l.numero = std::move(numero);
    l.debut = "2025-03-04T09:15:02.337Z";
    l.issue = IssueAppel::non_repondu;
    l.vu = true;
    return l;
}

class HistoriqueNoms : public ::testing::Test {
  protected:
    MontageAppels m{false};
    std::filesystem::path chemin_historique = m.dossier.chemin() / "historique.kzv";
    std::filesystem::path chemin_noms = m.dossier.chemin() / "noms.kzv";

    // The file as it stands once the saves handed to the core's writer are done.
    std::string relu(const std::filesystem::path& chemin) {
        m.coeur->ecrivain.vider();
        return ouvrir(chemin, m.cle);
    }
};

TEST_F(HistoriqueNoms, FichierEcritAvecLesSeulesClesPresentes) {
    auto complete = ligne("a2", "0692123456");
    complete.fiche = "https://dorsaline.example/clients/7";
    complete.nom = "Mme Payet";
    complete.agence_appelee = "Agence Nord";
    complete.organisation = "org-a";
    complete.video = true;
    complete.appel_service = "svc-9";
    ASSERT_TRUE(ecrire_historique_scelle(*fichier_scelle(*m.coeur, m.coeur->fichier_historique),
                                         {ligne("a1"), complete}));
    EXPECT_EQ(
        relu(chemin_historique),
        R"([{"id":"a1","sens":"sortant","numero":null,"nom":null,"debut":"2025-03-04T09:15:02.337Z",)"
        R"("dureeSecondes":0,"issue":"NON_REPONDU","manque":false,"vu":true,"enregistrement":"aucun",)"
        R"("note":false},{"fiche":"https://dorsaline.example/clients/7","id":"a2","sens":"sortant",)"
        R"("numero":"0692123456","nom":"Mme Payet","debut":"2025-03-04T09:15:02.337Z","dureeSecondes":0,)"
        R"("issue":"NON_REPONDU","manque":false,"vu":true,"enregistrement":"aucun","note":false,)"
        R"("agenceAppelee":"Agence Nord","organisation":"org-a","video":true,"appelService":"svc-9"}])");
}

TEST_F(HistoriqueNoms, LaLigne2001PousseLaPlusAncienneEtSeCompleteDuCache) {
    m.modifier([](EtatCoeur& e) {
        for (int i = 0; i < 2000; ++i)
            e.historique.push_back(ligne("l" + std::to_string(i)));
    });
    m.coeur->cache_noms.verrouiller()->entrees["+262692123456"] = EntreeNom{"Mme Payet", 5, "https://f/7"};
    executer_effets(*m.coeur, {effets::Historique{ligne("neuve", "0692 12 34 56")}});
    const auto texte = relu(chemin_historique);
    auto lu = lire_lignes_historique(std::span(reinterpret_cast<const uint8_t*>(texte.data()), texte.size()));
    ASSERT_TRUE(lu) << lu.error();
    ASSERT_EQ(lu->size(), 2000u);
    EXPECT_EQ(lu->front().id, "neuve");
    EXPECT_EQ(lu->front().nom, "Mme Payet");
    EXPECT_EQ(lu->front().fiche, "https://f/7");
    EXPECT_EQ(lu->back().id, "l1998");
}

// A save reads the lines it was handed while the state goes on changing: every way of changing them leaves
// the save's lines as they were, and a change with no save holding them is made in place.
// What a start takes back from the open calls' file in the forms it may be found in: a folder in its place
// is set aside and told (and the file can then be written), a valid file far longer than the calls the
// engine can hold gives no more than that bound, the real history kept.
TEST(AppelsOuvertsRepris, FormesDuFichierTrouveesAuDepart) {
    struct Cas {
        const char* nom;
        std::function<void(const std::filesystem::path&, const CleScellement&)> preparer;
        std::size_t lignes_reprises;
        bool mis_de_cote;
    };
    const std::vector<Cas> cas{
        {"dossier",
         [](const std::filesystem::path& chemin, const CleScellement&) {
             std::filesystem::create_directories(chemin / "dedans");
         },
         0, true},
        {"200000 lignes",
         [](const std::filesystem::path& chemin, const CleScellement& cle) {
             std::vector<LigneHistorique> lignes;
             lignes.reserve(200'000);
             for (int i = 0; i < 200'000; ++i)
                 lignes.push_back(ligne("laisse-" + std::to_string(i)));
             ASSERT_TRUE((FichierScelle{chemin, cle}.ecrire(json_historique(lignes))));
         },
         lignes_appels_ouverts_max, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        (void)coffre::prendre_fichiers_mis_de_cote();
        fakes::DossierTemporaire dossier;
        const CleScellement cle{};
        const FichierScelle historique{dossier.chemin() / "historique.kzv", cle};
        const auto chemin = dossier.chemin() / std::string(nom_appels_ouverts);
        c.preparer(chemin, cle);
        LignesHistorique lignes;
        for (int i = 0; i < 50; ++i)
            lignes.modifier().push_back(ligne("vrai-" + std::to_string(i)));
        reprendre_appels_ouverts(historique, lignes);
        const auto lues = lignes.lire();
        EXPECT_EQ(lues.size(), 50 + c.lignes_reprises);
        EXPECT_EQ(std::ranges::count_if(lues, [](const LigneHistorique& l) { return l.id.starts_with("vrai-"); }),
                  50);
        const auto mis = coffre::prendre_fichiers_mis_de_cote();
        EXPECT_EQ(std::ranges::count_if(mis, [](const auto& m) { return m.fichier == nom_appels_ouverts; }),
                  c.mis_de_cote ? 1 : 0);
        // The place is free again: the next write of the open calls lands.
        EXPECT_TRUE((FichierScelle{chemin, cle}.ecrire("[]")));
        EXPECT_EQ(ouvrir(chemin, cle), "[]");
    }
}

TEST(LignesPartagees, UnChangementNeTouchePasLesLignesDUnEnregistrement) {
    using Changement = std::function<void(LignesHistorique&)>;
    const std::vector<std::pair<const char*, Changement>> cas = {
        {"insert", [](LignesHistorique& h) { h.insert(h.begin(), ligne("neuve")); }},
        {"push_back", [](LignesHistorique& h) { h.push_back(ligne("neuve")); }},
        {"[]", [](LignesHistorique& h) { h[0].vu = false; }},
        {"at", [](LignesHistorique& h) { h.at(1).nom = "Mme Payet"; }},
        {"front", [](LignesHistorique& h) { h.front().note = true; }},
        {"boucle",
         [](LignesHistorique& h) {
             for (auto& l : h)
                 l.vu = false;
         }},
        {"resize", [](LignesHistorique& h) { h.resize(1); }},
        {"clear", [](LignesHistorique& h) { h.clear(); }},
        {"affectation", [](LignesHistorique& h) { h = {ligne("autre")}; }},
        {"modifier", [](LignesHistorique& h) { h.modifier().pop_back(); }},
    };
    const LignesHistorique::Lignes depart = {ligne("a1"), ligne("a2")};
    for (const auto& [nom, changer] : cas) {
        LignesHistorique h(depart);
        const auto enregistrement = h.partager();
        changer(h);
        EXPECT_EQ(*enregistrement, depart) << nom;
        EXPECT_NE(h.lire(), depart) << nom;

        // No save holds the new lines: the next change is made in them.
        const auto* avant = &h.lire();
        h.push_back(ligne("suivante"));
        EXPECT_EQ(&h.lire(), avant) << nom;
    }
}

// A final write that holds until the test lets it go. It lets go by itself after a long while only so that a
// command stuck behind it ends the test instead of hanging it; it then reports that it was not let go.
class EcritureRetenue {
  public:
    coffre::EcrivainDiffere::Ecriture fonction() {
        return [this](const coffre::RangEcriture& rang, std::span<const std::uint8_t> octets) {
            {
                std::unique_lock v(mutex_);
                entree_ = true;
                change_.notify_all();
                if (!change_.wait_for(v, std::chrono::seconds(10), [&] { return relachee_; }))
                    echappee_ = true;
            }
            return coffre::ecrire_fichier_atomique(rang, octets);
        };
    }
    bool attendre_entree() {
        std::unique_lock v(mutex_);
        return change_.wait_for(v, std::chrono::seconds(20), [&] { return entree_; });
    }
    // Lets the write go; false when it had already gone by itself.
    bool relacher() {
        std::lock_guard v(mutex_);
        relachee_ = true;
        change_.notify_all();
        return !echappee_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable change_;
    bool entree_ = false;
    bool relachee_ = false;
    bool echappee_ = false;
};

// A call's end saves the history off the state lock: a command is answered while the write is held. The
// snapshot shows the new line only once it is on disk: while the write is held it shows the history as the
// file holds it, and once the write is done a snapshot with the new line is published.
TEST(HistoriqueEnregistre, LaLigneNeSeMontreQueSurLeDisque) {
    EcritureRetenue retenue;
    MontageAppels m{false, retenue.fonction()};
    m.modifier([](EtatCoeur& e) {
        for (int i = 0; i < 2000; ++i)
            e.historique.push_back(ligne("l" + std::to_string(i), "0692123456"));
    });
    auto manque = ligne("neuve");
    manque.manque = true;
    manque.vu = false;
    std::thread appel_fini([&] {
        executer_effets(*m.coeur, {effets::Historique{manque}});
        publier_etat(*m.coeur);
    });
    ASSERT_TRUE(retenue.attendre_entree());

    // The write of 2,000 lines is held: the snapshot command is answered meanwhile, without the new line.
    const auto etat = m.envoyer("etat");
    appel_fini.join();
    const bool publie_avant_l_ecriture = m.hote->attendre(
        [](const HoteFactice& h) {
            return std::any_of(h.instantanes.begin(), h.instantanes.end(),
                               [](const Instantane& i) { return i.revision_historique == 1; });
        },
        std::chrono::milliseconds(0));
    const bool retenue_pendant_la_reponse = retenue.relacher();
    EXPECT_TRUE(retenue_pendant_la_reponse);
    ASSERT_TRUE(etat.has_value());
    EXPECT_EQ((*etat)["revisionHistorique"], 0);
    EXPECT_EQ((*etat)["manquesNonVus"], 0);
    EXPECT_FALSE(publie_avant_l_ecriture);

    // Written: the snapshot that shows the line follows.
    EXPECT_TRUE(m.hote->attendre([](const HoteFactice& h) {
        return !h.instantanes.empty() && h.instantanes.back().revision_historique == 1 &&
               h.instantanes.back().manques_non_vus == 1;
    }));
    const auto texte = ouvrir(m.dossier.chemin() / "historique.kzv", m.cle);
    auto lu = lire_lignes_historique(std::span(reinterpret_cast<const uint8_t*>(texte.data()), texte.size()));
    ASSERT_TRUE(lu) << lu.error();
    ASSERT_EQ(lu->size(), 2000u);
    EXPECT_EQ(lu->front().id, "neuve");
}

// Once a save has ended, only the core holds its lines: the next call's end adds its line to them in place,
// instead of copying the whole history under the lock, and the command still answers what reached the disk.
TEST_F(HistoriqueNoms, UneSauvegardeFinieLaisseLesLignesAuCoeur) {
    m.modifier([](EtatCoeur& e) {
        for (int i = 0; i < 50; ++i)
            e.historique.push_back(ligne("l" + std::to_string(i)));
    });
    executer_effets(*m.coeur, {effets::Historique{ligne("premiere")}});
    m.coeur->ecrivain.vider();
    const LignesHistorique::Lignes* avant = nullptr;
    m.modifier([&](EtatCoeur& e) { avant = &e.historique.lire(); });

    executer_effets(*m.coeur, {effets::Historique{ligne("seconde")}});
    m.modifier([&](EtatCoeur& e) { EXPECT_EQ(&e.historique.lire(), avant); });
    m.coeur->ecrivain.vider();
    const auto h = m.envoyer("historique");
    ASSERT_TRUE(h);
    ASSERT_EQ(h->size(), 52u);
    EXPECT_EQ((*h)[0]["id"], "seconde");
    EXPECT_EQ((*h)[1]["id"], "premiere");
}

TEST_F(HistoriqueNoms, MemoriserLesNoms) {
    m.modifier([](EtatCoeur& e) { e.historique = {ligne("a1", "0692123456"), ligne("a2", "0262000000")}; });
    EXPECT_TRUE(memoriser_noms(*m.coeur, "+262692123456", "  Mme Payet ", std::nullopt));
    m.modifier([](EtatCoeur& e) {
        EXPECT_EQ(e.historique[0].nom, "Mme Payet");
        EXPECT_EQ(e.historique[1].nom, std::nullopt);
        EXPECT_EQ(e.revision_historique, 1u);
    });
    m.coeur->ecrivain.vider();
    ASSERT_TRUE(std::filesystem::exists(chemin_noms));
    EXPECT_EQ(relu(chemin_noms), R"({"entrees":{"+262692123456":{"nom":"Mme Payet","vu":1741079702}}})");

    // The same name again refreshes `vu` in memory only; a blank name stores nothing; a new card is written.
    std::filesystem::remove(chemin_noms);
    m.horloge->avancer(5000);
    EXPECT_FALSE(memoriser_noms(*m.coeur, "+262692123456", "Mme Payet", std::nullopt));
    m.coeur->ecrivain.vider();
    EXPECT_FALSE(std::filesystem::exists(chemin_noms));
    EXPECT_EQ(m.coeur->cache_noms.verrouiller()->entrees.at("+262692123456").vu, 1741079707);
    EXPECT_FALSE(memoriser_noms(*m.coeur, "+262262000000", "   ", std::nullopt));
    EXPECT_FALSE(m.coeur->cache_noms.verrouiller()->entrees.contains("+262262000000"));
    EXPECT_TRUE(memoriser_noms(*m.coeur, "+262692123456", "Mme Payet", "https://f/7"));
    EXPECT_EQ(relu(chemin_noms),
              R"({"entrees":{"+262692123456":{"nom":"Mme Payet","vu":1741079707,"fiche":"https://f/7"}}})");
}

TEST_F(HistoriqueNoms, Le5001eNumeroEvinceLePlusAncien) {
    {
        auto cache = m.coeur->cache_noms.verrouiller();
        for (int i = 0; i < 5000; ++i)
            cache->entrees["+33" + std::to_string(100000000 + i)] =
                EntreeNom{"N", 2000 + (i == 1234 ? -1 : i), {}};
    }
    memoriser_noms(*m.coeur, "+262692123456", "Mme Payet", std::nullopt);
    auto cache = m.coeur->cache_noms.verrouiller();
    EXPECT_EQ(cache->entrees.size(), 5000u);
    EXPECT_FALSE(cache->entrees.contains("+33100001234"));
    EXPECT_TRUE(cache->entrees.contains("+262692123456"));
}

TEST_F(HistoriqueNoms, CommandesHistoriqueEtNoms) {
    m.modifier([](EtatCoeur& e) { e.historique = {ligne("a1", "0692123456")}; });
    m.coeur->cache_noms.verrouiller()->entrees["+262692123456"] = EntreeNom{"Mme Payet", 5, std::nullopt};

    auto h = m.envoyer("historique");
    ASSERT_TRUE(h);
    EXPECT_EQ((*h)[0]["nom"], "Mme Payet");
    m.modifier([](EtatCoeur& e) { EXPECT_EQ(e.historique[0].nom, std::nullopt); });

    auto n =
        m.envoyer("noms_numeros", {{"numeros", {"06 92 12 34 56", "+262692123456", "abc", "0262000000"}}});
    ASSERT_TRUE(n);
    EXPECT_EQ(n->dump(), R"({"06 92 12 34 56":{"nom":"Mme Payet"},"+262692123456":{"nom":"Mme Payet"}})");
    // Without the relay nothing is looked up.
    EXPECT_TRUE(m.services->lots.empty());
}

TEST_F(HistoriqueNoms, RecherchesDeNomsParLotsDeHuit) {
    *dorsaline::relais_dorsaline(*m.coeur).verrouiller() = std::make_shared<Appairage>();
    const int64_t t = instant_depart / 1000;
    {
        auto r = m.coeur->recherches_noms.verrouiller();
        (*r)["+262262000000"] = t - 100;    // looked up a moment ago
        (*r)["+262262000001"] = t - 21600;  // six hours ago
    }
    std::vector<std::string> numeros = {"0262000000", "0262000001", "0262000001"};
    for (int i = 2; i < 20; ++i)
        numeros.push_back("02620000" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    ASSERT_TRUE(m.envoyer("noms_numeros", {{"numeros", numeros}}));
    ASSERT_EQ(m.services->lots.size(), 1u);
    EXPECT_EQ(m.services->lots[0],
              (std::vector<std::string>{"+262262000001", "+262262000002", "+262262000003", "+262262000004",
                                        "+262262000005", "+262262000006", "+262262000007", "+262262000008"}));
    // While a batch runs, new unknown numbers are dropped.
    m.coeur->recherche_noms_en_cours = true;
    ASSERT_TRUE(m.envoyer("noms_numeros", {{"numeros", {"0262000019"}}}));
    EXPECT_EQ(m.services->lots.size(), 1u);
}

TEST_F(HistoriqueNoms, MarquerVusPuisEffacer) {
    m.modifier([](EtatCoeur& e) {
        auto manque = ligne("a1", "0692123456");
        manque.manque = true;
        manque.vu = false;
        e.historique = {manque, ligne("a2")};
        e.revision_historique = 4;
    });
    ASSERT_TRUE(m.envoyer("marquer_manques_vus"));
    // Shown once the history is written.
    EXPECT_TRUE(m.hote->attendre([](const HoteFactice& h) {
        return !h.instantanes.empty() && h.instantanes.back().manques_non_vus == 0 &&
               h.instantanes.back().revision_historique == 5;
    }));
    EXPECT_EQ(m.hote->retraits, 1);

    m.coeur->cache_noms.verrouiller()->entrees["+262692123456"] = EntreeNom{"Mme Payet", 5, std::nullopt};
    ASSERT_TRUE(m.envoyer("effacer_historique"));
    EXPECT_EQ(relu(chemin_historique), "[]");
    EXPECT_EQ(relu(chemin_noms), R"({"entrees":{}})");
    EXPECT_EQ(relu(m.dossier.chemin() / "notes.kzv"), "[]");
    EXPECT_TRUE(m.coeur->cache_noms.verrouiller()->entrees.empty());
    EXPECT_TRUE(
        m.hote->attendre([](const HoteFactice& h) { return h.instantanes.back().revision_historique == 6; }));
}

constexpr std::string_view texte_disque_plein =
    "enregistrement de historique.kzv impossible : plus de place sur le disque";

// A core whose writer cannot write historique.kzv while `plein` holds.
MontageAppels historique_sur_disque_plein(const std::atomic<bool>& plein) {
    return MontageAppels{false,
                         [&plein](const coffre::RangEcriture& rang,
                                  std::span<const uint8_t> octets) -> std::expected<void, std::string> {
                             if (plein && rang.chemin().filename() == "historique.kzv")
                                 return std::unexpected(std::string(texte_disque_plein));
                             return coffre::ecrire_fichier_atomique(rang, octets);
                         }};
}

// A save that fails (historique.kzv on a full disk here) is answered with its text and logged by the file's
// name, never its content; the lists stay emptied in memory, and once the disk has room the next save
// brings the files along.
TEST(HistoriqueNomsDisquePlein, EffacerRepondLEchecEtLeJournalise) {
    std::atomic<bool> plein{true};
    auto m = historique_sur_disque_plein(plein);
    const auto chemin_historique = m.dossier.chemin() / "historique.kzv";
    m.modifier([](EtatCoeur& e) {
        auto l = ligne("a1", "0692123456");
        l.nom = "Mme Payet";
        e.historique = {l};
    });
    m.coeur->cache_noms.verrouiller()->entrees["+262692123456"] = EntreeNom{"Mme Payet", 5, std::nullopt};

    testing::internal::CaptureStderr();
    auto r = m.envoyer("effacer_historique");
    const std::string journal = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), texte_disque_plein);
    EXPECT_NE(journal.find("[tarvenn] WARN enregistrement de historique.kzv impossible"), std::string::npos)
        << journal;
    EXPECT_EQ(journal.find("Payet"), std::string::npos) << journal;
    EXPECT_TRUE(tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->historique.empty());
    EXPECT_TRUE(m.coeur->cache_noms.verrouiller()->entrees.empty());
    // The other files were written.
    EXPECT_EQ(ouvrir(m.dossier.chemin() / "noms.kzv", m.cle), R"({"entrees":{}})");
    EXPECT_FALSE(std::filesystem::exists(chemin_historique));

    plein = false;
    ASSERT_TRUE(m.envoyer("effacer_historique"));
    EXPECT_EQ(ouvrir(chemin_historique, m.cle), "[]");
}

// Missed calls marked seen while historique.kzv cannot be written: the command answers the write's text;
// the lines stay seen in memory and in the snapshot, and the next save writes them.
TEST(HistoriqueNomsDisquePlein, MarquerVusRepondLEchec) {
    std::atomic<bool> plein{true};
    auto m = historique_sur_disque_plein(plein);
    m.modifier([](EtatCoeur& e) {
        auto manque = ligne("a1", "0692123456");
        manque.manque = true;
        manque.vu = false;
        e.historique = {manque};
    });
    auto r = m.envoyer("marquer_manques_vus");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), texte_disque_plein);
    EXPECT_TRUE(tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->historique.front().vu);
    EXPECT_TRUE(m.hote->attendre([](const HoteFactice& h) {
        return !h.instantanes.empty() && h.instantanes.back().manques_non_vus == 0;
    }));
    EXPECT_FALSE(std::filesystem::exists(m.dossier.chemin() / "historique.kzv"));

    plein = false;
    ASSERT_TRUE(m.envoyer("marquer_manques_vus"));
    EXPECT_NE(ouvrir(m.dossier.chemin() / "historique.kzv", m.cle).find(R"("vu":true)"), std::string::npos);
}

// A call that ends on a full disk: its line (with the call's duration) stays in memory, the user is told once
// that the history was not saved, and the supervision's tick writes it as soon as the disk has room again.
TEST(HistoriqueNomsDisquePlein, FinDAppelGardeeDiteEtEcriteQuandLaPlaceRevient) {
    std::atomic<bool> plein{true};
    auto m = historique_sur_disque_plein(plein);
    const auto chemin_historique = m.dossier.chemin() / "historique.kzv";
    const std::string id = m.ajouter_appel(Sens::sortant, PhaseAppel::en_cours, "e1");
    m.horloge->avancer(8'400);
    recevoir_evenement_appel(*m.coeur, moteur::AppelTermine{"e1", std::nullopt});
    m.coeur->ecrivain.vider();
    EXPECT_FALSE(std::filesystem::exists(chemin_historique));
    const std::string dit = std::string(texte_historique_refuse) + std::string(texte_disque_plein);
    ASSERT_TRUE(m.hote->attendre([&](const HoteFactice& h) { return !h.messages.empty(); }));

    // Still full at the next tries: nothing new is said, nothing is written; neither before the pause.
    for (const int64_t pas : {int64_t{1'000}, historique_nouvel_essai_ms, historique_nouvel_essai_ms}) {
        m.horloge->avancer(static_cast<uint64_t>(pas));
        reessayer_historique(*m.coeur);
        m.coeur->ecrivain.vider();
    }
    EXPECT_FALSE(std::filesystem::exists(chemin_historique));

    plein = false;
    m.horloge->avancer(1'000);
    reessayer_historique(*m.coeur);
    m.coeur->ecrivain.vider();
    EXPECT_FALSE(std::filesystem::exists(chemin_historique)) << "tried again before the pause";
    m.horloge->avancer(static_cast<uint64_t>(historique_nouvel_essai_ms));
    reessayer_historique(*m.coeur);
    m.coeur->ecrivain.vider();
    const auto texte = ouvrir(chemin_historique, m.cle);
    auto lu = lire_lignes_historique(std::span(reinterpret_cast<const uint8_t*>(texte.data()), texte.size()));
    ASSERT_TRUE(lu) << texte;
    ASSERT_EQ(lu->size(), 1u) << texte;
    EXPECT_EQ(lu->front().id, id);
    EXPECT_EQ(lu->front().duree_secondes, 8u);
    {
        std::lock_guard garde(m.hote->mutex);
        EXPECT_EQ(m.hote->messages, std::vector<std::string>{dit});
    }
    // Written: no more tries.
    EXPECT_EQ(m.coeur->historique_refuse.verrouiller()->revision, 0u);
}

// A save that nobody waits for (handed to the core's writer without an end) is logged by the file's name when
// it fails.
TEST(HistoriqueNomsDisquePlein, SauvegardeSansCommandeJournalisee) {
    MontageAppels m{
        false,
        [](const coffre::RangEcriture& rang, std::span<const uint8_t>) -> std::expected<void, std::string> {
            return std::unexpected("enregistrement de " + rang.chemin().filename().string() +
                                   " impossible : plus de place sur le disque");
        }};
    testing::internal::CaptureStderr();
    ecrire_scelle(*m.coeur, m.coeur->fichier_historique, [] { return std::string("[\"secret\"]"); });
    m.coeur->ecrivain.vider();
    const std::string journal = testing::internal::GetCapturedStderr();
    EXPECT_NE(journal.find("[tarvenn] WARN historique.kzv non enregistré : enregistrement de historique.kzv "
                           "impossible : plus de place sur le disque"),
              std::string::npos)
        << journal;
    EXPECT_EQ(journal.find("secret"), std::string::npos) << journal;
}

}  // namespace
}  // namespace tarvenn::coeur
