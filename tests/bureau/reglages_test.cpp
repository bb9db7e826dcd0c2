// The settings commands through the dispatcher: partial changes, each refusal's exact text with the record
// left as it was, the TURN password in the vault, the engine decision, the desktop effects, do-not-disturb
// and forwarding.
#include "banc_bureau.h"
#include "bureau/commandes_bureau.h"
#include "bureau/systeme_reglages.h"
#include "coeur/acces_coeur.h"
#include "coeur/construction_etat.h"
#include "commandes/repartiteur.h"
#include "commun/json_analyse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace tarvenn::bureau {
namespace {

using Json = commun::Json;

// Drives settings changes from the command to every place they can reach: the record in memory,
// reglages.json, the vault, the engine, the shortcuts and the published snapshot. A test sends
// JSON through modifier or executer, waits for the answer, then reads those places back through
// the helpers or the bench's recorders. The prendre() recorders hand over what has gathered since
// the last call, so a test empties them before the step it wants to judge. The core must be placed
// in the states before commands run.
class Reglages_ : public testing::Test {
  protected:
    explicit Reglages_(const std::function<void(ServicesBureau&)>& ajuster = {}) : banc(ajuster) {
        banc.etats->placer(banc.c);
        repartiteur = std::make_shared<commandes::Repartiteur>(banc.etats, banc.runtime);
        repartiteur->gerer_etat('c', [] { return true; });
        enregistrer_commandes_bureau(*repartiteur, banc.bureau);
    }

    // The answer, once given: the JSON text of the value, or the refusal text.
    std::string executer(const std::string& commande, Json corps) {
        // Shared with the callback, so an answer that comes after the 20 s limit does not write to
        // a destroyed local.
        auto promesse = std::make_shared<std::promise<std::string>>();
        auto sortie = promesse->get_future();
        repartiteur->traiter({"main", commande, std::move(corps)}, [promesse](cadre::ReponseCommande r) {
            // Success and refusal end up in one string: a command without a result gives "null", a
            // refusal gives its bare text.
            promesse->set_value(r ? r->dump() : r.error());
        });
        if (sortie.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "pas de réponse";
        return sortie.get();
    }
    std::string modifier(Json reglages) {
        return executer("modifier_reglages", Json{{"reglages", std::move(reglages)}});
    }

    // Reads the file anew at each call. A missing file gives JSON null, which is how the tests
    // tell that nothing was written.
    Json fichier() const {
        std::ifstream f(banc.dossier.chemin() / "reglages.json");
        if (!f) return nullptr;
        return Json::parse(std::string(std::istreambuf_iterator<char>(f), {}));
    }
    // Returns a copy; the lock is a temporary that is released at the end of this statement, so
    // callers can compare at leisure without blocking the core.
    Reglages reglages() { return tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->reglages; }
    // No value means the vault has no entry, which is not the same as an entry holding an empty
    // password.
    std::optional<std::string> turn() {
        auto it = banc.coffre->secrets.find("turn-mot-de-passe");
        if (it == banc.coffre->secrets.end()) return std::nullopt;
        return it->second;
    }

    // Declared before the dispatcher, which uses its states and runtime, and so destroyed after
    // it.
    essai::BancBureau banc;
    std::shared_ptr<commandes::Repartiteur> repartiteur;
};

TEST_F(Reglages_, SeulsLesMembresDonnesChangent) {
    // This first change also creates the file, giving a complete record to compare with.
    ASSERT_EQ(modifier({{"favoris", Json::array({{{"nom", "Agence"}, {"numero", "0262000000"}}})}}), "null");
    const Json avant = fichier();
    // The reseau object carries a single member: it must be merged into the stored one, not
    // replace it, or the other network settings would be lost.
    ASSERT_EQ(modifier({{"doubleAppel", false}, {"reseau", {{"ice", true}}}}), "null");
    Json attendu = avant;
    attendu["doubleAppel"] = false;
    attendu["reseau"]["ice"] = true;
    EXPECT_EQ(fichier(), attendu);
    // The calls state keeps its own copy of this setting, which has to follow the record.
    EXPECT_FALSE(tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->appels.double_appel);
    // Lists, unlike objects, are replaced whole: an empty array clears the favourites.
    ASSERT_EQ(modifier({{"favoris", Json::array()}}), "null");
    EXPECT_TRUE(reglages().favoris.empty());
    // The snapshot was published after each change.
    EXPECT_EQ(banc.hote->etats.size(), 3u);
}

TEST_F(Reglages_, ChaqueRefusDonneSonTexteEtNeChangeRien) {
    Json trop = Json::array();
    // 201 entries, one above the limit; exactly 200 are accepted in a later test.
    for (int i = 0; i < 201; ++i)
        trop.push_back({{"nom", "Poste " + std::to_string(i)}, {"numero", std::to_string(100 + i)}});
    // Each row pairs a change with its full answer, because the text itself is what the caller
    // receives. The path in a text leads to the exact member, as in
    // annuaireTransfert[1].statut.couleur, where the index counts from 0. The last two rows are
    // parsed in a mode that keeps duplicate members, so that the command sees them and can refuse
    // them. Plain http is refused even for localhost.
    const std::pair<Json, std::string> cas[] = {
        {5,
         "Réglage invalide : type de valeur inattendu (invalid type: integer `5`, expected struct Reglages)"},
        {{{"theme", "Clair"}},
         "Réglage invalide : valeur inconnue (unknown variant `Clair`, expected one of `systeme`, `clair`, "
         "`sombre`)"},
        {{{"numeroQor", "qor"}}, "Le numéro de Qor est invalide."},
        {{{"annuaireTransfert", trop}}, "L'annuaire de transfert compte 200 destinataires au plus."},
        {{{"annuaireTransfert", Json::array({{{"nom", "  "}, {"numero", "12"}}})}},
         "Destinataire invalide : il faut un nom et un poste ou un numéro."},
        {{{"adresseIdentification", "http://dorsaline.example"}},
         "L'adresse de Dorsaline doit être en HTTPS."},
        {{{"adresseIdentification", "http://127.0.0.1:8443"}}, "L'adresse de Dorsaline doit être en HTTPS."},
        {{{"adresseIdentification", "http://localhost"}}, "L'adresse de Dorsaline doit être en HTTPS."},
        {{{"ligneSortante", "ligne 1"}}, "Ligne de sortie illisible."},
        {{{"inconnu", 1}}, "Réglage invalide : membre inconnu (unknown field `inconnu`)"},
        {{{"raccourcis", {{"muets", "Ctrl+M"}}}},
         "Réglage invalide : membre inconnu (unknown field `raccourcis.muets`)"},
        {{{"favoris", Json::array({{{"nom", "Agence"}, {"numero", "0262000000"}, {"note", "x"}}})}},
         "Réglage invalide : membre inconnu (unknown field `favoris[0].note`)"},
        {{{"annuaireTransfert",
           Json::array({{{"nom", "A"}, {"numero", "12"}},
                        {{"nom", "B"}, {"numero", "13"}, {"statut", {{"ton", "v"}, {"couleur", 1}}}}})}},
         "Réglage invalide : membre inconnu (unknown field `annuaireTransfert[1].statut.couleur`)"},
        {commun::analyser_json_strict(R"({"theme": "clair", "theme": "sombre"})",
                                      commun::DoublonsJson::gardes)
             .value(),
         "Réglage invalide : membre en double (duplicate field `theme`)"},
        {commun::analyser_json_strict(R"({"reseau": {"ice": true, "ice": false}})",
                                      commun::DoublonsJson::gardes)
             .value(),
         "Réglage invalide : membre en double (duplicate field `reseau.ice`)"},
    };
    // The rows share one bench with no reset between them. Each must leave the defaults and no
    // file, so a leak shows at the row that caused it.
    for (const auto& [reglages_donnes, texte] : cas) {
        EXPECT_EQ(modifier(reglages_donnes), texte) << reglages_donnes.dump().substr(0, 80);
        EXPECT_EQ(reglages(), reglages_par_defaut());
        EXPECT_EQ(fichier(), nullptr);
    }
    // A refused change publishes no snapshot either.
    EXPECT_TRUE(banc.hote->etats.empty());
}

TEST_F(Reglages_, MembresRamenesASaFormeAdmise) {
    // Exactly 200 entries, the largest directory accepted, with stray blanks in each name and
    // number.
    Json deux_cents = Json::array();
    for (int i = 0; i < 200; ++i)
        deux_cents.push_back(
            {{"nom", "  Poste   " + std::to_string(i)}, {"numero", " 1" + std::to_string(i)}});
    ASSERT_EQ(modifier({{"annuaireTransfert", deux_cents},
                        {"presence", "hors_ligne"},
                        {"adresseIdentification", " dorsaline.example/ "},
                        {"numeroQor", " 0262 11 "}}),
              "null");
    // Entry 7 went in as "  Poste   7" and " 17": outer blanks are removed and inner runs shrink
    // to one space, giving "Poste 7" and "17".
    const auto r = reglages();
    EXPECT_EQ(r.annuaire_transfert.size(), 200u);
    EXPECT_EQ(r.annuaire_transfert[7].nom, "Poste 7");
    EXPECT_EQ(r.annuaire_transfert[7].numero, "17");
    // The presence hors_ligne is accepted in the change but not kept: the record holds disponible.
    EXPECT_EQ(r.presence, "disponible");
    EXPECT_EQ(r.adresse_identification, "https://dorsaline.example");
    // This number is kept exactly as typed, blanks included, unlike the directory numbers above.
    EXPECT_EQ(r.numero_qor, " 0262 11 ");
    // An empty address is not an error and does not blank the record.
    ASSERT_EQ(modifier({{"adresseIdentification", ""}}), "null");
    EXPECT_EQ(reglages().adresse_identification, "https://dorsaline.example");
}

TEST_F(Reglages_, MotDePasseTurnAuCoffreEtDecisionMoteur) {
    // Gives the bench an account, without which no engine action would follow, as the end of this
    // test shows.
    banc.compte_standard = true;
    // A new password without any call: stored, and the engine is renewed.
    ASSERT_EQ(modifier({{"reseau", {{"turnMotDePasse", "secret-1"}}}}), "null");
    EXPECT_EQ(turn(), "secret-1");
    // The record keeps an empty member and the state a presence flag; the password itself goes to
    // the vault. The file below does not even have the member.
    EXPECT_EQ(reglages().reseau.turn_mot_de_passe, "");
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->turn_mot_de_passe_present, true);
    EXPECT_EQ(banc.prendre(), std::vector<std::string>{"superviser"});
    EXPECT_EQ(fichier()["reseau"].count("turnMotDePasse"), 0u);
    // The snapshot's settings sent back as they are: nothing changes, the engine is left alone.
    const Json instantane = coeur::json_etat(coeur::construire_etat(*banc.c))["reglages"];
    // The snapshot shows a mask in place of the password. Sent back, the mask has to mean
    // "unchanged"; stored as a password, it would overwrite the real one.
    EXPECT_EQ(instantane["reseau"]["turnMotDePasse"], coeur::masque_turn);
    ASSERT_EQ(modifier(instantane), "null");
    EXPECT_EQ(turn(), "secret-1");
    ASSERT_EQ(modifier({{"doubleAppel", false}}), "null");
    EXPECT_TRUE(banc.prendre().empty());
    // Recording: toujours → demande keeps the engine; demande → jamais renews it.
    ASSERT_EQ(modifier({{"enregistrement", "toujours"}}), "null");
    // Discards whatever the move to toujours caused: the two transitions that follow are what is
    // judged.
    banc.prendre();
    ASSERT_EQ(modifier({{"enregistrement", "demande"}}), "null");
    EXPECT_TRUE(banc.prendre().empty());
    ASSERT_EQ(modifier({{"enregistrement", "jamais"}}), "null");
    EXPECT_EQ(banc.prendre(), std::vector<std::string>{"superviser"});
    // An open call: the renewal waits, the call goes on; a new microphone is switched at once.
    banc.ajouter_appel("a-1", coeur::PhaseAppel::en_cours);
    // Connects an engine that records its own orders, so the microphone switch can be told apart
    // from the renewal decision recorded by the bench.
    banc.brancher_moteur();
    ASSERT_EQ(
        modifier({{"reseau", {{"turnMotDePasse", "secret-2"}}}, {"peripheriques", {{"micro", "micro-usb"}}}}),
        "null");
    // The vault takes the new password at once, even though the engine renewal is put off until
    // later.
    EXPECT_EQ(turn(), "secret-2");
    EXPECT_EQ(banc.prendre(), std::vector<std::string>{"différer"});
    EXPECT_EQ(banc.moteur->prendre(), std::vector<std::string>{"micro micro-usb"});
    // An empty password removes it from the vault.
    tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->appels.appels.clear();
    // With the call list emptied, the renewal is immediate again: superviser, not différer.
    ASSERT_EQ(modifier({{"reseau", {{"turnMotDePasse", ""}}}}), "null");
    EXPECT_FALSE(turn());
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->turn_mot_de_passe_present, false);
    EXPECT_EQ(banc.prendre(), std::vector<std::string>{"superviser"});
    // Without any SIP account no engine action follows.
    banc.compte_standard = false;
    ASSERT_EQ(modifier({{"reseau", {{"stun", "stun.example"}}}}), "null");
    EXPECT_TRUE(banc.prendre().empty());
}

// The window's thread (here the test's) only hands the change over: the vault is called elsewhere, its
// refusal is still the answer, and the desktop effects wait for the main thread.
class ReglagesHorsDuFilPrincipal : public Reglages_ {
  protected:
    // The lambda captures this while the base is being built, before the mutex and the queue below
    // exist. It may be stored at that point but must not be called until construction has ended.
    ReglagesHorsDuFilPrincipal()
        : Reglages_([this](ServicesBureau& s) {
              s.sur_thread_principal = [this](std::function<void()> travail) {
                  std::lock_guard garde(verrou);
                  pour_le_fil_principal.push_back(std::move(travail));
              };
          }) {}
    // Plays the main thread's turn. The queue is taken under the lock and run outside it, so a
    // task that posts another one does not block on the same mutex; the new task waits for the
    // next turn.
    void passer_le_fil_principal() {
        std::vector<std::function<void()>> travaux;
        {
            std::lock_guard garde(verrou);
            travaux = std::exchange(pour_le_fil_principal, {});
        }
        for (auto& t : travaux)
            t();
    }
    std::mutex verrou;
    std::vector<std::function<void()>> pour_le_fil_principal;
};

TEST_F(ReglagesHorsDuFilPrincipal, CoffreAilleursEffetsSurLeFilPrincipal) {
    ASSERT_EQ(
        modifier({{"reseau", {{"turnMotDePasse", "secret-1"}}}, {"raccourcis", {{"composer", "Super+F12"}}}}),
        "null");
    EXPECT_EQ(turn(), "secret-1");
    // The vault double notes the thread that changed it. The check for a value comes first because
    // the next line dereferences it.
    ASSERT_TRUE(banc.coffre->fil_changement);
    EXPECT_NE(*banc.coffre->fil_changement, std::this_thread::get_id());
    // The command has already answered, yet no shortcut is registered: that work is still in the
    // queue until the main thread's turn.
    EXPECT_TRUE(banc.raccourcis->enregistres.empty());
    passer_le_fil_principal();
    const auto& enregistres = banc.raccourcis->enregistres;
    // Counts one entry instead of comparing the whole list, since the other shortcuts are
    // registered in the same pass.
    EXPECT_EQ(std::count(enregistres.begin(), enregistres.end(), "<Super>F12"), 1);

    // The mask sent back: the state's flag answers, the vault is not asked.
    const auto lectures = banc.coffre->lectures.load();
    ASSERT_EQ(modifier({{"reseau", {{"turnMotDePasse", coeur::masque_turn}}}}), "null");
    EXPECT_EQ(banc.coffre->lectures.load(), lectures);
    EXPECT_EQ(turn(), "secret-1");

    // From here the vault refuses changes. The command's answer must be the vault's own text.
    banc.coffre->changement_refuse = "trousseau verrouillé";
    EXPECT_EQ(modifier({{"reseau", {{"turnMotDePasse", "secret-2"}}}, {"doubleAppel", false}}),
              "trousseau verrouillé");
    EXPECT_EQ(turn(), "secret-1");
    // The refusal cancels the whole change: doubleAppel, sent with the password, keeps its former
    // value, and the flag still reports the old password as present.
    EXPECT_TRUE(reglages().double_appel);
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->turn_mot_de_passe_present, true);
}

TEST_F(Reglages_, EffetsSurLeBureau) {
    // At start everything is applied, even what did not change.
    banc.raccourcis->refuses = {"<Control><Alt>m"};
    // Prepares one shortcut without a key and one that is blank; a third is refused by the
    // shortcut double. None of the three may stop the others from being registered.
    Reglages depart = reglages_par_defaut();
    depart.raccourcis.composer = "Ctrl+Alt+";
    depart.raccourcis.transferer = "  ";
    // The null pointer stands for "no earlier settings", so there is nothing to compare with and
    // everything is applied.
    appliquer_reglages_systeme(*banc.bureau, nullptr, depart);
    EXPECT_EQ(banc.prendre(), std::vector<std::string>{"demarrage oui"});
    EXPECT_EQ(banc.raccourcis->enregistres, (std::vector<std::string>{"<Control><Alt>d", "<Control><Alt>h"}));
    {
        // The map of actions is shared state with its own lock, taken here for the read.
        std::lock_guard garde(banc.raccourcis_etat->verrou);
        // Identifiers go to registered shortcuts alone: 1 and 2, with no entry for the refused,
        // blank or incomplete ones.
        EXPECT_EQ(banc.raccourcis_etat->actions,
                  (std::unordered_map<std::uint32_t, std::string>{{1, "decrocher"}, {2, "raccrocher"}}));
    }
    // Later only what changed: the shortcuts are registered anew, start at login follows its member.
    tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->reglages = depart;
    const int retraits = banc.raccourcis->retraits;
    ASSERT_EQ(modifier({{"raccourcis", {{"composer", "Super+F12"}}}}), "null");
    // One changed shortcut causes a single withdrawal, after which the full set is registered, now
    // with a valid key for composer.
    EXPECT_EQ(banc.raccourcis->retraits, retraits + 1);
    EXPECT_EQ(banc.raccourcis->enregistres,
              (std::vector<std::string>{"<Control><Alt>d", "<Control><Alt>h", "<Super>F12"}));
    // The start at login was not part of the change and is left alone.
    EXPECT_TRUE(banc.prendre().empty());
    ASSERT_EQ(modifier({{"demarrerAvecWindows", false}}), "null");
    EXPECT_EQ(banc.prendre(), std::vector<std::string>{"demarrage non"});
    // The reverse also holds: changing the start at login does not touch the shortcuts.
    EXPECT_EQ(banc.raccourcis->retraits, retraits + 1);
    // The mini window's flag follows on every change.
    banc.sorties->mini = true;
    // Clears earlier outputs so that the list below holds this change's effect alone.
    banc.sorties->prendre();
    ASSERT_EQ(modifier({{"miniToujoursDessus", false}}), "null");
    EXPECT_EQ(banc.sorties->prendre(), std::vector<std::string>{"mini dessus non"});
}

TEST(Accelerateurs, Grammaire) {
    // Modifiers are read in any case and "control" counts as Ctrl; they come out in the order
    // given. A letter is lowered and a function key raised, so "Alt+f24" gives "<Alt>F24". The key
    // must come last and exist: "D+Ctrl", a missing key, an unknown modifier and F36 each give no
    // value.
    const std::pair<std::string, std::optional<std::string>> cas[] = {
        {"Ctrl+Alt+D", "<Control><Alt>d"},
        {"control+SHIFT+super+7", "<Control><Shift><Super>7"},
        {"Alt+f24", "<Alt>F24"},
        {"Ctrl+space", "<Control>space"},
        {"Ctrl+F36", std::nullopt},
        {"Ctrl+Alt+", std::nullopt},
        {"Hyper+D", std::nullopt},
        {"D+Ctrl", std::nullopt},
        {"Ctrl+pasunetouche", std::nullopt},
    };
    for (const auto& [texte, attendu] : cas)
        EXPECT_EQ(analyser_accelerateur(texte), attendu) << texte;
}

TEST_F(Reglages_, PauseEtRenvois) {
    EXPECT_EQ(executer("ne_pas_deranger", {{"actif", true}}), "null");
    EXPECT_EQ(executer("ne_pas_deranger", {{"actif", true}, {"minutes", 0}}), "null");
    EXPECT_EQ(executer("ne_pas_deranger", {{"actif", false}}), "null");
    // The duration reaches the service as given: "-" when the member is absent, 0 when it is zero,
    // so the two stay distinct.
    EXPECT_EQ(banc.prendre(), (std::vector<std::string>{"npd oui -", "npd oui 0", "npd non -"}));
    // The tray is told on or off, without the duration.
    EXPECT_EQ(banc.sorties->prendre(), (std::vector<std::string>{"npd oui", "npd oui", "npd non"}));
    // A pause whose save failed is taken back (the comfort service does it): the tray shows what is in
    // force, here still off, and the command answers the text.
    banc.echec_sauvegarde_pause = "enregistrement de reglages.json impossible : plus de place sur le disque";
    EXPECT_EQ(executer("ne_pas_deranger", {{"actif", true}}),
              "enregistrement de reglages.json impossible : plus de place sur le disque");
    // The service did receive the request, so the failure comes from its save and not from an
    // earlier check.
    EXPECT_EQ(banc.prendre(), std::vector<std::string>{"npd oui -"});
    EXPECT_EQ(banc.sorties->prendre(), std::vector<std::string>{"npd non"});
    // Lets the saves succeed again for the rest of the test.
    banc.echec_sauvegarde_pause.reset();

    // Turning the transfer on needs a number, and a blank one counts as none; turning it off
    // further down accepts an empty one.
    EXPECT_EQ(executer("renvoi_mobile", {{"mobile", " "}, {"actif", true}}),
              "Saisissez d'abord le numéro de votre mobile.");
    EXPECT_EQ(executer("renvoi_mobile", {{"mobile", "0262123456"}, {"actif", true}}),
              "Ce n'est pas un numéro de mobile (06…, 07… ou +…).");
    // Neither refusal reached the comfort service; the two accepted commands below notify it once
    // each.
    EXPECT_TRUE(banc.prendre().empty());
    EXPECT_EQ(executer("renvoi_mobile", {{"mobile", "06 12 34 56 78"}, {"actif", true}}), "null");
    // Stored without its blanks: "06 12 34 56 78" becomes 0612345678, and the on/off member is
    // saved beside it.
    EXPECT_EQ(fichier()["mobileRenvoi"], "0612345678");
    EXPECT_EQ(fichier()["renvoiMobileSiSansReponse"], true);
    EXPECT_EQ(executer("renvoi_mobile", {{"mobile", ""}, {"actif", false}}), "null");
    EXPECT_EQ(fichier()["mobileRenvoi"], "");
    EXPECT_EQ(banc.prendre(), (std::vector<std::string>{"confort", "confort"}));

    // A SIP account and a connected engine are set up so that the forwarding order can be seen at
    // the engine.
    banc.compte_sip = true;
    banc.brancher_moteur();
    EXPECT_EQ(executer("renvoi", {{"numero", " 0262999999 "}}), "null");
    EXPECT_EQ(executer("renvoi", {{"numero", "   "}}), "null");
    EXPECT_EQ(fichier()["renvoi"], "");
    // Outer blanks are trimmed, and a number made of blanks cancels the forwarding: the engine is
    // told so explicitly, and the file holds an empty string.
    EXPECT_EQ(banc.moteur->prendre(), (std::vector<std::string>{"renvoi 0262999999", "renvoi (aucun)"}));
}

TEST_F(Reglages_, RenvoiRefuseCeQuiNEstPasUnNumero) {
    banc.compte_sip = true;
    banc.brancher_moteur();
    // Puts a valid number in place first, so that the refusals have something to leave untouched.
    ASSERT_EQ(executer("renvoi", {{"numero", "0262999999"}}), "null");
    banc.moteur->prendre();
    // Covers control characters, texts without a digit, a plus sign anywhere but first, addresses,
    // and lengths from 33 digits up to 1,048,576. The string with \x01 is built in two pieces
    // because a hexadecimal escape would otherwise absorb the digits that follow it.
    const std::vector<std::string> refuses = {"javascript:alert(1)",
                                              "0262\n999999",
                                              std::string("0262\x01") + "999999",
                                              "06 12\t34",
                                              "abc",
                                              "+",
                                              "()",
                                              "06+12",
                                              "++33612345678",
                                              "sip:p-12@pbx.example",
                                              std::string(33, '1'),
                                              std::string(1 << 20, '1')};
    // Each text is tried by both routes, the forwarding command and the general settings change,
    // which must refuse it in the same words. The failure label is cut at 40 characters because of
    // the very long entry.
    for (const auto& numero : refuses) {
        EXPECT_EQ(executer("renvoi", {{"numero", numero}}), "Numéro invalide.") << numero.substr(0, 40);
        EXPECT_EQ(modifier({{"renvoi", numero}}), "Numéro invalide.") << numero.substr(0, 40);
    }
    EXPECT_EQ(reglages().renvoi, "0262999999");
    EXPECT_EQ(fichier()["renvoi"], "0262999999");
    EXPECT_TRUE(banc.moteur->prendre().empty());
    // Separators are dropped: nothing blank reaches the engine.
    EXPECT_EQ(executer("renvoi", {{"numero", " +33 (0)6 12-34.56/78 "}}), "null");
    EXPECT_EQ(fichier()["renvoi"], "+330612345678");
    EXPECT_EQ(banc.moteur->prendre(), (std::vector<std::string>{"renvoi +330612345678"}));
}

TEST_F(Reglages_, EcritureImpossibleRefusee) {
    // A directory under the file's own name makes the write fail without relying on access rights,
    // which would not stop a privileged user.
    std::filesystem::create_directory(banc.dossier.chemin() / "reglages.json");
    const std::string r = executer("renvoi", {{"numero", "12"}});
    // The exact text depends on the failure met, so it is enough that the answer is neither a
    // success nor empty; it is compared with itself further down.
    EXPECT_NE(r, "null");
    EXPECT_FALSE(r.empty());
    // The record is taken back in memory and the snapshot published again: the page shows what the file
    // holds, beside the failure it was answered.
    EXPECT_EQ(reglages().renvoi, "");
    // back() on an empty list would be undefined, hence the stop here when nothing was published.
    ASSERT_FALSE(banc.hote->etats.empty());
    EXPECT_EQ(Json::parse(banc.hote->etats.back())["reglages"]["renvoi"], "");
    // A different member by a different command meets the same failure and gives the same text,
    // and its value is taken back as well.
    EXPECT_EQ(modifier({{"volumeSonnerie", 12}}), r);
    EXPECT_EQ(reglages().volume_sonnerie, reglages_par_defaut().volume_sonnerie);
}

}  // namespace
}  // namespace tarvenn::bureau
