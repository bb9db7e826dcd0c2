// Forgetting the switch account, the device identifier, the presence push and the comfort request, against
// the fake phone API and the fake engine.
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "coeur/acces_coeur.h"
#include "coeur/operations_coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "commun/temps.h"
#include "essai_standard.h"
#include "fakes/attente.h"
#include "reglages/lecture_reglages.h"
#include "standard/acces_standard.h"
#include "standard/confort.h"
#include "standard/executeur_requetes.h"
#include "standard/identite_poste.h"
#include "standard/jetons_occupant.h"
#include "standard/module_standard.h"
#include "standard/oubli_standard.h"
#include "standard/poste_standard.h"
#include "supervision/acces_supervision.h"
#include "supervision/etat_supervision.h"
#include "supervision/module_supervision.h"

namespace tarvenn::standard {
namespace {

class OubliTest : public EssaiStandard {
  protected:
    void preparer(bool compte_sip) {
        relier();
        std::ofstream(dossier.chemin() / "poste-standard.json") << "{}";
        std::ofstream(dossier.chemin() / "annuaire-standard.json") << "{}";
        coffre->secrets["occupant-poste"] = "x";
        {
            auto vue = supervision::vue_standard(*coeur).verrouiller();
            vue->configure = true;
            vue->fiche = coeur::FichePoste{};
        }
        supervision::vues_compte_sip(*coeur).verrouiller()->compte.configure = compte_sip;
        coeur::noter_compte_standard(*coeur, "sip:poste-12@pbx.example:5070;transport=tcp");
        (*standard::cache_standard(*coeur).verrouiller())->annuaire_garde.version = "3";
    }
};

TEST_F(OubliTest, AvecCompteSipLeMoteurContinue) {
    preparer(true);
    auto& moteur = relier_moteur();
    auto r = executer(oublier_compte_standard(client));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->is_null());
    ASSERT_TRUE(moteur.attendre_requetes(1));
    EXPECT_EQ(moteur.requetes()[0].commande, "uadel");
    EXPECT_EQ(coffre->secrets.count("compte-standard"), 0u);
    EXPECT_EQ(coffre->secrets.count("occupant-poste"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dossier.chemin() / "poste-standard.json"));
    EXPECT_FALSE(std::filesystem::exists(dossier.chemin() / "annuaire-standard.json"));
    auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
    EXPECT_TRUE(e->moteur != nullptr);
    EXPECT_EQ(supervision::copie_vue_standard(*coeur), coeur::VueStandard{});
    EXPECT_FALSE(supervision::etat_supervision(*coeur).verrouiller()->aor_standard.has_value());
    EXPECT_FALSE(e->appels.compte_standard.has_value());
    e.liberer();
    EXPECT_EQ((*standard::cache_standard(*coeur).verrouiller())->annuaire_garde, coeur::AnnuaireGarde{});
    EXPECT_EQ(executer(api_poste(client, "GET", "/postes/notes", {}, std::nullopt)).error(),
              "Ce poste n'est pas relié au standard du cabinet.");
}

TEST_F(OubliTest, SansCompteSipLeMoteurSArrete) {
    preparer(false);
    auto& moteur = relier_moteur();
    const auto generation = supervision::module_supervision(*coeur).generation();
    ASSERT_TRUE(executer(oublier_compte_standard(client)).has_value());
    ASSERT_TRUE(moteur.attendre_requetes(1));
    EXPECT_EQ(moteur.requetes()[0].commande, "quit");
    EXPECT_EQ(supervision::module_supervision(*coeur).generation(), generation + 1);
    EXPECT_FALSE(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->moteur);
}

TEST_F(OubliTest, SansAdresseDansLeMoteurRienNEstEnvoye) {
    preparer(false);
    auto& moteur = relier_moteur();
    supervision::etat_supervision(*coeur).verrouiller()->aor_standard.reset();
    std::filesystem::remove(dossier.chemin() / "poste-standard.json");
    ASSERT_TRUE(executer(oublier_compte_standard(client)).has_value());
    EXPECT_TRUE(moteur.requetes().empty());
    EXPECT_TRUE(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->moteur != nullptr);
}

TEST_F(OubliTest, RefusDuCoffreNeChangeRien) {
    preparer(false);
    struct Refus final : Coffre {
        std::shared_ptr<coeur::CoffreMemoire> dessous;
        std::expected<std::optional<std::string>, std::string> charger_secret(std::string_view n) override {
            return dessous->charger_secret(n);
        }
        std::expected<void, std::string> ecrire_secret(std::string_view n, std::string_view v) override {
            return dessous->ecrire_secret(n, v);
        }
        std::expected<void, std::string> effacer_secret(std::string_view) override {
            return std::unexpected(std::string("trousseau verrouillé"));
        }
    };
    auto refus = std::make_shared<Refus>();
    refus->dessous = coffre;
    coeur->coffre = refus;
    EXPECT_EQ(executer(oublier_compte_standard(client)).error(), "trousseau verrouillé");
    EXPECT_TRUE(std::filesystem::exists(dossier.chemin() / "poste-standard.json"));
    EXPECT_EQ((*standard::cache_standard(*coeur).verrouiller())->annuaire_garde.version, "3");
    EXPECT_TRUE(supervision::vue_standard(*coeur).verrouiller()->configure);
}

// A save of the station record still under way when the account is forgotten does not bring the file back.
TEST_F(OubliTest, UneFicheEnCoursDEnregistrementNeRevientPas) {
    preparer(true);
    relier_moteur();
    std::promise<void> commencee;
    std::promise<void> liberee;
    auto attente = liberee.get_future().share();
    avant_ecriture = [&, attente](const coffre::RangEcriture& rang) {
        if (rang.chemin().filename() != nom_fichier_poste) return;
        commencee.set_value();
        attente.wait();
    };
    {
        auto vue = supervision::vue_standard(*coeur).verrouiller();
        vue->fiche->libelle = "Accueil";
        ecrire_poste_standard_differe(*coeur, *vue->fiche);
    }
    commencee.get_future().wait();
    auto r = executer(oublier_compte_standard(client));
    liberee.set_value();
    ASSERT_TRUE(r.has_value());
    coeur->ecrivain.vider();
    EXPECT_FALSE(std::filesystem::exists(dossier.chemin() / nom_fichier_poste));
    EXPECT_FALSE(supervision::vue_standard(*coeur).verrouiller()->fiche);
}

class IdentiteTest : public EssaiStandard {};

// A file that holds no identifier gets a new one (a new device for the switch): the damaged file is kept
// aside, never replaced, and told to the window.
TEST_F(IdentiteTest, IdentifiantAppareilRelu) {
    const auto chemin = dossier.chemin() / "appareil.json";
    const auto lire = [](const std::filesystem::path& p) {
        std::ifstream f(p);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    };
    const std::vector<std::pair<std::string, bool>> cas = {
        {" \"abcdefgh-12_X\"\n", true}, {"abcdefgh12", false},
        {"\"abcdefg\"", false},         {"\"" + std::string(65, 'a') + "\"", false},
        {"\"abc.defgh\"", false},       {"[\"abcdefgh\"]", false}};
    (void)coffre::prendre_fichiers_mis_de_cote();
    for (const auto& [contenu, garde] : cas) {
        std::ofstream(chemin) << contenu;
        (*standard::cache_standard(*coeur).verrouiller())->id_appareil.reset();
        auto id = identifiant_appareil(*coeur);
        coeur->ecrivain.vider();
        const auto dits = coffre::prendre_fichiers_mis_de_cote();
        if (garde) {
            EXPECT_EQ(id, "abcdefgh-12_X");
            EXPECT_TRUE(dits.empty());
        } else {
            EXPECT_EQ(id.size(), 32u) << contenu;
            EXPECT_EQ(lire(chemin), "\"" + id + "\"");
            ASSERT_EQ(dits.size(), 1u) << contenu;
            EXPECT_EQ(dits[0].fichier, "appareil.json");
            EXPECT_EQ(lire(dits[0].copie), contenu);
        }
    }
    // Five damaged files, five copies side by side.
    EXPECT_EQ(lire(dossier.chemin() / "appareil.illisible"), "abcdefgh12");
    EXPECT_EQ(lire(dossier.chemin() / "appareil-5.illisible"), "[\"abcdefgh\"]");
    std::filesystem::remove(chemin);
    const auto id = identifiant_appareil(*coeur);
    EXPECT_EQ(id, (*standard::cache_standard(*coeur).verrouiller())->id_appareil.value());
    EXPECT_FALSE(std::filesystem::exists(chemin));  // the cached value, without reading or writing the file
}

TEST_F(IdentiteTest, PresencePoussee) {
    relier();
    api.toujours("PUT /postes/presence", {200, "{}"});
    auto regler = [&](std::string statut, std::optional<std::string> note,
                      std::optional<std::string> jusqua) {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        e->reglages.presence = std::move(statut);
        e->reglages.presence_note = std::move(note);
        e->reglages.presence_jusqua = std::move(jusqua);
    };
    // The body pushed, or "" when nothing came (looked for briefly when nothing is expected).
    auto pousser = [&](bool forcer, bool rien_attendu = false) {
        const auto avant = api.recues().size();
        synchroniser_presence(client, forcer);
        const auto limite = rien_attendu ? std::chrono::milliseconds(300) : std::chrono::milliseconds(10000);
        if (!api.attendre(avant + 1, limite)) return std::string();
        return api.recues().back().corps;
    };
    const int64_t maintenant = horloge->maintenant_ms();
    auto dans = [&](int64_t s) {
        return commun::formater_rfc3339_ms(maintenant + s * 1000, commun::Decimales::aucune);
    };
    regler("en_soin", std::nullopt, std::nullopt);
    EXPECT_EQ(pousser(false), R"({"etat":"en_soin"})");
    EXPECT_EQ(pousser(false, true), "");
    EXPECT_EQ(pousser(true), R"({"etat":"en_soin"})");
    regler("disponible", "note", std::nullopt);
    EXPECT_EQ(pousser(false), R"({"statut":"disponible"})");
    regler("absent", "réunion", dans(31));
    EXPECT_EQ(pousser(false), R"({"statut":"absent","note":"réunion","jusqua":")" + dans(31) + "\"}");
    regler("absent", "réunion", dans(29));
    EXPECT_EQ(pousser(false), R"({"etat":"disponible"})");
    EXPECT_FALSE(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.presence_note.has_value());
    for (const std::string& statut :
         std::vector<std::string>{"hors_ligne", "en_appel", "Absent", std::string(33, 'a')}) {
        regler(statut, std::nullopt, std::nullopt);
        EXPECT_EQ(pousser(true, true), "") << statut;
    }
    // An occupied station pushes nothing and leaves the status alone, even an expired one.
    retenir_jeton_occupant("poste-12", std::string(20, 'j'));
    regler("absent", std::nullopt, dans(10));
    EXPECT_EQ(pousser(true, true), "");
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.presence, "absent");
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.presence_jusqua, dans(10));
    retenir_jeton_occupant("poste-12", std::nullopt);
}

TEST_F(IdentiteTest, EchecDePresenceRenvoyeAuProchainTour) {
    relier();
    api.ajouter("PUT /postes/presence", {500, "{}"});
    synchroniser_presence(client, false);
    ASSERT_TRUE(api.attendre(1));
    EXPECT_TRUE(essai::attendre_que(
        [&] { return !(*standard::cache_standard(*coeur).verrouiller())->presence_envoyee; }));
    synchroniser_presence(client, false);
    EXPECT_TRUE(api.attendre(2));
}

TEST(Confort, MinutesDePause) {
    const std::vector<std::pair<int64_t, uint32_t>> cas = {
        {1'799'500, 30}, {60'000, 1}, {61'000, 2}, {400, 1}, {43'260'000, 720}};
    for (const auto& [reste, minutes] : cas)
        EXPECT_EQ(minutes_pause(1'000'000, 1'000'000 + reste), minutes) << reste;
}

TEST(Confort, PausesAvantRenvoi) {
    struct Cas {
        uint32_t echecs;
        bool trop_d_essais;
        int secondes;
    };
    for (const Cas& cas : {Cas{1, false, 5}, Cas{2, false, 10}, Cas{3, false, 20}, Cas{8, false, 600},
                           Cas{40, false, 600}, Cas{1, true, 60}, Cas{6, true, 160}})
        EXPECT_EQ(pause_avant_renvoi_confort(cas.echecs, cas.trop_d_essais),
                  std::chrono::seconds(cas.secondes))
            << cas.echecs << " " << cas.trop_d_essais;
}

class ConfortTest : public EssaiStandard {
  protected:
    // The pause's saves handed to the core's writer end before the data folder goes.
    ~ConfortTest() override { coeur->ecrivain.vider(); }

    coeur::VueConfort confort() { return *confort_standard(*coeur).verrouiller(); }
    // The pause set, then its save waited for: its result.
    std::expected<void, std::string> regler_et_attendre(bool actif, std::optional<uint32_t> minutes) {
        coffre::SuiviSauvegardes suivi;
        regler_ne_pas_deranger(client, actif, minutes, suivi.fin());
        return suivi.attendre(coeur->ecrivain);
    }
    // What reglages.json holds.
    Reglages reglages_sur_disque() {
        std::ifstream f(dossier.chemin() / "reglages.json");
        const std::string texte{std::istreambuf_iterator<char>(f), {}};
        auto lu = lire_reglages_fichier(texte);
        EXPECT_TRUE(lu.has_value()) << texte;
        return lu.value_or(Reglages{});
    }
    bool attendre_confort(std::size_t publications) {
        return hote->attendre([&](auto& h) { return h.etats.size() >= publications; });
    }
};

TEST_F(ConfortTest, PauseEtRenvoiEnvoyes) {
    relier();
    api.toujours("POST /postes/confort", {200, "{}"});
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        e->reglages.mobile_renvoi = "06 12 34 56 78";
        e->reglages.renvoi_mobile_si_sans_reponse = true;
    }
    ASSERT_TRUE(regler_et_attendre(true, std::nullopt).has_value());
    ASSERT_TRUE(api.attendre(1));
    auto recue = api.recues().back();
    EXPECT_EQ(recue.corps, R"({"pause":{"minutes":30},"renvoi":{"actif":true,"mobile":"0612345678"}})");
    EXPECT_EQ(recue.entete("authorization"), autorisation_basique({"", "poste-12", "s3cr3t"}));
    EXPECT_FALSE(recue.a_entete("x-occupant-poste"));
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        EXPECT_TRUE(e->appels.ne_pas_deranger_effectif);
        EXPECT_EQ(commun::en_ms(*e->reglages.ne_pas_deranger_jusqua), horloge->maintenant_ms() + 30 * 60'000);
    }
    EXPECT_TRUE(std::filesystem::exists(dossier.chemin() / "reglages.json"));
    ASSERT_TRUE(hote->attendre([&](auto&) { return confort().synchronise; }));

    // Unchanged settings send nothing unless forced.
    appliquer_confort(client, false);
    appliquer_confort(client, true);
    ASSERT_TRUE(api.attendre(2));
    EXPECT_EQ(api.recues().size(), 2u);

    regler_ne_pas_deranger(client, true, 0);
    ASSERT_TRUE(api.attendre(3));
    EXPECT_EQ(api.recues().back().corps,
              R"({"pause":{"minutes":null},"renvoi":{"actif":true,"mobile":"0612345678"}})");
    regler_ne_pas_deranger(client, true, 1000);
    EXPECT_EQ(
        commun::en_ms(*tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.ne_pas_deranger_jusqua),
        horloge->maintenant_ms() + 720 * 60'000);
    ASSERT_TRUE(api.attendre(4));
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        e->reglages.mobile_renvoi.clear();
        e->reglages.renvoi_mobile_si_sans_reponse = true;
    }
    appliquer_confort(client, false);
    ASSERT_TRUE(api.attendre(5));
    EXPECT_EQ(api.recues().back().corps, R"({"pause":{"minutes":720},"renvoi":null})");
    // A deadline already past: no pause although do-not-disturb is still on.
    horloge->avancer(721 * 60'000);
    appliquer_confort(client, true);
    ASSERT_TRUE(api.attendre(6));
    EXPECT_EQ(api.recues().back().corps, R"({"pause":false,"renvoi":null})");
}

TEST_F(ConfortTest, EchecsAffichesEtRenvoyes) {
    relier();
    struct Cas {
        ReponseScriptee reponse;
        std::string detail;
    };
    // A refusal of megabytes is cut at a character's end, as it comes in.
    std::string long_refus;
    for (int i = 0; i < 2'000'000; ++i)
        long_refus += "é";
    const std::vector<Cas> cas = {
        {{204, ""}, "Le standard a répondu 204."},
        {{400, R"({"erreur":"Numéro refusé"})"}, "Numéro refusé"},
        {{400, nlohmann::json{{"erreur", long_refus}}.dump()}, long_refus.substr(0, 256)},
        {{400, R"({"erreur":3})"}, "Réglage refusé par le standard."},
        {{400, "pas du JSON"}, "Réglage refusé par le standard."},
        {{401, "{}"}, "Le standard refuse les identifiants de ce poste."},
        {{404, "<html></html>", "text/html"}, "Ce standard ne gère pas encore la pause ni le renvoi."},
        {{429, "{}"}, "Trop d'essais : nouvel envoi dans une minute."},
        {{503, "{}"}, "Le standard a répondu 503."},
    };
    for (std::size_t i = 0; i < cas.size(); ++i) {
        api.ajouter("POST /postes/confort", cas[i].reponse);
        // A failed request clears the signature: the next unforced call sends again.
        appliquer_confort(client, false);
        ASSERT_TRUE(api.attendre(i + 1));
        // A refusal of megabytes takes a while to read on a loaded machine.
        ASSERT_TRUE(hote->attendre([&](auto&) { return confort().detail == std::optional(cas[i].detail); },
                                   std::chrono::seconds(30)))
            << cas[i].detail;
        EXPECT_FALSE(confort().synchronise);
        ASSERT_TRUE(hote->attendre(
            [&](auto&) { return !(*standard::cache_standard(*coeur).verrouiller())->signature_confort; }));
    }
    client->configuration.adresse_appairage = "https://127.0.0.1:1/postes/appairage";
    appliquer_confort(client, false);
    ASSERT_TRUE(hote->attendre([&](auto&) {
        return confort().detail ==
               std::optional<std::string>(
                   "Le standard ne répond pas : la pause et le renvoi seront renvoyés plus tard.");
    }));
}

// reglages.json cannot be written (a folder holds its name): the pause is answered with the write's text and
// taken back, in memory, in the snapshot and at the switch, so that the next save of the settings does not
// carry it; a change made in the meantime by another writer is left alone.
TEST_F(ConfortTest, PauseNonEnregistreeReprise) {
    relier();
    api.toujours("POST /postes/confort", {200, "{}"});
    std::filesystem::create_directory(dossier.chemin() / "reglages.json");
    auto r = regler_et_attendre(true, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("enregistrement de reglages.json impossible : ")) << r.error();
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        EXPECT_FALSE(e->appels.ne_pas_deranger_effectif);
        EXPECT_FALSE(e->reglages.ne_pas_deranger);
        EXPECT_FALSE(e->reglages.ne_pas_deranger_jusqua.has_value());
    }
    EXPECT_TRUE(hote->attendre(
        [](auto& h) { return !h.instantanes.empty() && !h.instantanes.back().ne_pas_deranger; }));
    // The switch heard of the pause and of its end.
    ASSERT_TRUE(api.attendre(2));
    std::multiset<std::string> corps;
    for (const auto& r : api.recues())
        corps.insert(r.corps);
    EXPECT_EQ(corps, (std::multiset<std::string>{R"({"pause":{"minutes":30},"renvoi":null})",
                                                 R"({"pause":false,"renvoi":null})"}));

    // Once the file can be written, a later save of the settings holds no pause.
    std::filesystem::remove(dossier.chemin() / "reglages.json");
    EXPECT_TRUE(regler_et_attendre(false, std::nullopt).has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(dossier.chemin() / "reglages.json"));
    EXPECT_FALSE(reglages_sur_disque().ne_pas_deranger);

    // The pause is turned on and saved, then turning it off is refused: it stays on, as the file says.
    ASSERT_TRUE(regler_et_attendre(true, 10).has_value());
    std::filesystem::remove(dossier.chemin() / "reglages.json");
    std::filesystem::create_directory(dossier.chemin() / "reglages.json");
    ASSERT_FALSE(regler_et_attendre(false, std::nullopt).has_value());
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        EXPECT_TRUE(e->appels.ne_pas_deranger_effectif);
        EXPECT_TRUE(e->reglages.ne_pas_deranger);
        ASSERT_TRUE(e->reglages.ne_pas_deranger_jusqua.has_value());
        EXPECT_EQ(commun::en_ms(*e->reglages.ne_pas_deranger_jusqua), horloge->maintenant_ms() + 10 * 60'000);
    }
}

// The pause cannot be saved and is taken back, and the switch, which took the pause, refuses its taking
// back: the settings are sent again, after pauses of the core's clock that grow, until the switch holds what
// the program shows; the snapshot tells meanwhile that it does not.
TEST_F(ConfortTest, RepriseRefuseeRenvoyeeJusquAuStandard) {
    relier();
    api.ajouter("POST /postes/confort", {200, "{}"});
    api.ajouter("POST /postes/confort", {503, "{}"});
    api.ajouter("POST /postes/confort", {503, "{}"});
    api.toujours("POST /postes/confort", {200, "{}"});
    std::filesystem::create_directory(dossier.chemin() / "reglages.json");
    // The save fails once the switch has taken the pause: the taking back is the request it refuses.
    avant_ecriture = [&](const coffre::RangEcriture& rang) {
        if (rang.chemin().filename() == "reglages.json") {
            EXPECT_TRUE(hote->attendre([&](auto&) { return confort().synchronise; }));
        }
    };
    ASSERT_FALSE(regler_et_attendre(true, std::nullopt).has_value());
    const std::optional<std::string> refus("Le standard a répondu 503.");
    ASSERT_TRUE(hote->attendre([&](auto&) { return confort().detail == refus; }));
    EXPECT_FALSE(confort().synchronise);
    ASSERT_EQ(api.recues().size(), 2u);
    const std::string reprise = R"({"pause":false,"renvoi":null})";
    EXPECT_EQ(api.recues().back().corps, reprise);
    EXPECT_FALSE(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.ne_pas_deranger);
    for (const auto& [pause_ms, requetes] : {std::pair{5'000u, 3u}, std::pair{10'000u, 4u}}) {
        ASSERT_TRUE(horloge->attendre_dormeurs(1));
        horloge->avancer(pause_ms - 1);
        EXPECT_FALSE(api.attendre(requetes, std::chrono::milliseconds(300))) << "not before its pause";
        horloge->avancer(1);
        ASSERT_TRUE(api.attendre(requetes)) << pause_ms;
        EXPECT_EQ(api.recues().back().corps, reprise);
    }
    ASSERT_TRUE(hote->attendre([&](auto&) { return confort().synchronise; }));
    EXPECT_FALSE(confort().detail);
    // The switch holds it: no more tries.
    horloge->avancer(3'600'000);
    EXPECT_FALSE(api.attendre(5, std::chrono::milliseconds(300)));
}

// The pause changes before the call returns while its save waits on a slow disk, in another thread than the
// caller's; of two changes in a row, the earlier save, ending last, does not bring its record back.
TEST_F(ConfortTest, SauvegardeDeLaPauseHorsDuFilAppelant) {
    std::mutex verrou;
    std::vector<std::thread::id> fils;
    std::promise<void> premiere_arrivee;
    std::promise<void> liberation;
    std::shared_future<void> libre = liberation.get_future().share();
    std::atomic<bool> premiere_finie = false;
    avant_ecriture = [&](const coffre::RangEcriture& rang) {
        if (rang.chemin().filename() != "reglages.json") return;
        std::unique_lock garde(verrou);
        fils.push_back(std::this_thread::get_id());
        if (fils.size() > 1) return;
        premiere_arrivee.set_value();
        garde.unlock();
        // Bounded: a caller that waits for this save shows as a save ended before its release.
        libre.wait_for(std::chrono::seconds(20));
        premiere_finie = true;
    };

    regler_ne_pas_deranger(client, true, 5);
    ASSERT_EQ(premiere_arrivee.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The first save is held on the disk: the second change is made and published all the same, and its
    // save lands first.
    regler_ne_pas_deranger(client, false, std::nullopt);
    EXPECT_FALSE(premiere_finie);
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        EXPECT_FALSE(e->reglages.ne_pas_deranger);
        EXPECT_FALSE(e->appels.ne_pas_deranger_effectif);
    }
    EXPECT_TRUE(hote->attendre(
        [](auto& h) { return !h.instantanes.empty() && !h.instantanes.back().ne_pas_deranger; }));
    EXPECT_TRUE(essai::attendre_que([&] {
        return std::filesystem::exists(dossier.chemin() / "reglages.json") &&
               !reglages_sur_disque().ne_pas_deranger;
    }));
    liberation.set_value();
    coeur->ecrivain.vider();
    ASSERT_EQ(fils.size(), 2u);
    for (const auto& fil : fils)
        EXPECT_NE(fil, std::this_thread::get_id());
    const auto disque = reglages_sur_disque();
    EXPECT_FALSE(disque.ne_pas_deranger);
    EXPECT_FALSE(disque.ne_pas_deranger_jusqua.has_value());
}

TEST_F(ConfortTest, SansCompteRienNEstEnvoye) {
    regler_ne_pas_deranger(client, true, 5);
    appliquer_confort(client, true);
    EXPECT_FALSE(api.attendre(1, std::chrono::milliseconds(300)));
    EXPECT_EQ(confort(), coeur::VueConfort{});
}

}  // namespace
}  // namespace tarvenn::standard
