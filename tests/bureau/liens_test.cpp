// Deep links: what each kind of link asks for, the repeat rule on a manual clock, the pending token slot, and
// a second launch's arguments.
#include "bureau/analyse_liens.h"
#include "bureau/commandes_bureau.h"
#include "bureau/etats_shell.h"
#include "bureau/traitement_liens.h"
#include "execution/horloge_manuelle.h"
#include "natif/etat_natif.h"
#include "sorties_factices.h"

#include <gtest/gtest.h>

namespace tarvenn::bureau {
namespace {

// Feeds link texts through the parser and through the handlers, then compares plain strings. The
// parser tests need no state: a link goes in and an optional action comes out, flattened by
// decrire. The handler tests share a fixture whose Bureau writes to recorded outputs and reads a
// clock that moves when a test advances it, so a link's effect is what sorties->prendre() returns.
// The token below has 20 characters, the shortest length accepted here: the same text less one
// letter is refused.
const std::string jeton20 = "ABCDEFGHIJKLMNOPQRST";

// Flattens the optional variant to one string so that a table row can state the whole expected
// result. An action that is neither a token nor a call falls through to "ouvrir".
std::string decrire(const std::optional<ActionLien>& action) {
    if (!action) return "rien";
    if (const auto* j = std::get_if<actions::Jeton>(&*action))
        return std::string(mot(j->genre)) + " " + j->jeton;
    if (const auto* a = std::get_if<actions::Appeler>(&*action)) return "appeler " + a->numero;
    return "ouvrir";
}

TEST(AnalyseLiens, ChaqueFormeDeLien) {
    // Rows come in pairs around each rule. Quotes, outer blanks, letter case and percent escapes
    // are undone before reading, so the quoted TEL link gives +33612345678. A SIP user made of
    // digits and separators becomes a bare number, while a named one keeps its host and needs one.
    // An unknown tarvenn: word still opens the window, but a known word with a bad value gives
    // nothing. On the web form the path letter is case-sensitive, though scheme and host are not,
    // and port 443 passes where 8443 does not.
    const std::pair<std::string, std::string> cas[] = {
        {"sans deux points", "rien"},
        {"mailto:a@b.fr", "rien"},
        {"http://tarvenn.example/i/" + jeton20, "rien"},
        {"  \"TEL:+33%206%2012%2034%2056%2078\"  ", "appeler +33612345678"},
        {"callto:0612345678;phone-context=+33", "appeler 0612345678"},
        {"tel:0612345678?body=x", "appeler 0612345678"},
        {"tel:abc", "rien"},
        {"tel://0262123456", "appeler 0262123456"},
        {"sip:0612345678@pbx.example;transport=tcp", "appeler 0612345678"},
        {"sip:(06) 12-34@pbx.example", "appeler 061234"},
        {"sips:jean.dupont@pbx.example", "appeler sip:jean.dupont@pbx.example"},
        {"sip:jean.dupont", "rien"},
        {"sip:jean dupont@pbx.example", "rien"},
        {"sip:jean%09x@pbx.example", "rien"},
        {"sip:jean<x>@pbx.example", "rien"},
        {"tarvenn:invitation?jeton=" + jeton20, "invitation " + jeton20},
        {"tarvenn:invitation?jeton=" + jeton20.substr(1), "rien"},
        {"tarvenn:invitation?jeton=ABCDEFGHIJ.LMNOPQRST", "rien"},
        {"tarvenn://message?x=1&jeton=" + jeton20, "message " + jeton20},
        {"tarvenn:invitation/?jeton=" + jeton20, "invitation " + jeton20},
        {"tarvenn:groupe", "rien"},
        {"tarvenn:ouvrir?numero=0612345678", "appeler 0612345678"},
        {"tarvenn:appeler/0612345678", "appeler 0612345678"},
        {"tarvenn://0612345678", "appeler 0612345678"},
        {"tarvenn:ouvrir?numero=abc", "rien"},
        {"tarvenn:ouvrir", "ouvrir"},
        {"tarvenn:", "ouvrir"},
        {"tarvenn:inconnu", "ouvrir"},
        {"https://tarvenn.example/i/" + jeton20, "invitation " + jeton20},
        {"https://www.tarvenn.example/m/" + jeton20 + "/?x=1", "message " + jeton20},
        {"HTTPS://TARVENN.EXAMPLE:443/g/" + jeton20, "groupe " + jeton20},
        {"https://tarvenn.example/I/" + jeton20, "rien"},
        {"https://tarvenn.example/i/" + jeton20 + "/autre", "rien"},
        {"https://tarvenn.example/x/" + jeton20, "rien"},
        {"https://tarvenn.example:8443/i/" + jeton20, "rien"},
        {"https://autre.example/i/" + jeton20, "rien"},
        {"https://xtarvenn.example/i/" + jeton20, "rien"},
    };
    // The link is printed on failure, since each row shares this single assertion.
    for (const auto& [lien, attendu] : cas)
        EXPECT_EQ(decrire(analyser_lien(lien)), attendu) << lien;
}

TEST(AnalyseLiens, JetonEtRequete) {
    // Outer blanks are trimmed before the length is judged; 128 characters is the longest token
    // accepted and 129 is refused.
    EXPECT_EQ(valider_jeton_lien("  " + jeton20 + " "), jeton20);
    EXPECT_EQ(valider_jeton_lien(std::string(128, 'a')), std::string(128, 'a'));
    EXPECT_FALSE(valider_jeton_lien(std::string(129, 'a')));
    // The first jeton member decides, even when empty: the later "x" is not used. An empty string
    // therefore means present but empty, while no value means absent, as for xjeton, whose name
    // merely ends the same way.
    EXPECT_EQ(extraire_jeton("a=1&jeton=&jeton=x"), "");
    EXPECT_FALSE(extraire_jeton("xjeton=1"));
    EXPECT_EQ(json_lien({jeton20, GenreLien::groupe}).dump(),
              R"({"genre":"groupe","jeton":")" + jeton20 + "\"}");
}

class TraitementLiens : public testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so the repeat memory and the token slot start
    // empty. Both are placed in the shared states before a link is handled.
    TraitementLiens() {
        etats->placer(std::make_shared<AntiDoublon>());
        etats->placer(std::make_shared<natif::EtatNatif>(nullptr));
        ParametresBureau p;
        p.etats = etats;
        p.sorties = sorties;
        p.horloge = horloge;
        bureau = std::make_shared<Bureau>(std::move(p));
    }

    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    std::shared_ptr<essai::SortiesEnregistrees> sorties = std::make_shared<essai::SortiesEnregistrees>();
    // Shared with the Bureau, so advancing it here moves the time the repeat rule sees.
    std::shared_ptr<execution::HorlogeManuelle> horloge = std::make_shared<execution::HorlogeManuelle>();
    std::shared_ptr<Bureau> bureau;
    // Declared before the dispatcher that uses it: members are destroyed in reverse order, so the
    // runtime outlives the dispatcher.
    execution::Runtime runtime_{1, 1};
    std::shared_ptr<commandes::Repartiteur> repartiteur_;
};

TEST_F(TraitementLiens, UnRepetitionDansLesDeuxSecondesEstIgnoree) {
    const std::string lien = "tarvenn:invitation?jeton=" + jeton20;
    const std::string evenement = R"(lien_v2 {"genre":"invitation","jeton":")" + jeton20 + "\"}";
    traiter_lien(*bureau, lien);
    EXPECT_EQ(sorties->prendre(), (std::vector<std::string>{"montrer main", evenement}));
    // At 2900 ms the link is still a repeat; 100 ms later, at 3000 ms, it is accepted. The dropped
    // attempt in between therefore does not restart the count.
    horloge->avancer(2900);
    traiter_lien(*bureau, lien);
    EXPECT_TRUE(sorties->prendre().empty());  // not even the window
    horloge->avancer(100);
    traiter_lien(*bureau, lien);
    EXPECT_EQ(sorties->prendre().size(), 2u);
    // Dropped at 2.5 s after the last accepted one, accepted again 3.5 s after it.
    horloge->avancer(2500);
    traiter_lien(*bureau, lien);
    EXPECT_TRUE(sorties->prendre().empty());
    horloge->avancer(1000);
    traiter_lien(*bureau, lien);
    EXPECT_EQ(sorties->prendre().size(), 2u);
    // A different request is never a repeat; a tel and a callto link to one number are the same request.
    traiter_lien(*bureau, "tarvenn:ouvrir");
    traiter_lien(*bureau, "tel:0612345678");
    traiter_lien(*bureau, "callto:0612345678");
    // Three links leave two window requests: the callto link is dropped as a repeat of the tel
    // link before it.
    EXPECT_EQ(sorties->prendre(), (std::vector<std::string>{"montrer main", "montrer main"}));
}

TEST_F(TraitementLiens, LeDernierJetonAttendDansLaCaseUneSeuleFois) {
    repartiteur_ = std::make_shared<commandes::Repartiteur>(etats, runtime_);
    enregistrer_commandes_bureau(*repartiteur_, bureau);
    traiter_lien(*bureau, "tarvenn:invitation?jeton=" + jeton20);
    traiter_lien(*bureau, "https://tarvenn.example/g/" + jeton20 + "xyz");
    // Reads r as soon as traiter returns, without waiting, so this command has to answer within
    // the call. The callback writes to a local by reference and must not run later.
    auto lire = [&] {
        cadre::ReponseCommande r;
        repartiteur_->traiter({"main", "lien_v2_en_attente", commun::Json::object()},
                              [&](cadre::ReponseCommande rep) { r = std::move(rep); });
        return r ? r->dump() : r.error();
    };
    // The second token replaces the first unread one. The clock has not moved, yet both links are
    // handled because their requests differ.
    EXPECT_EQ(lire(), R"({"genre":"groupe","jeton":")" + jeton20 + "xyz\"}");
    // Reading empties the slot, so a token is handed over once.
    EXPECT_EQ(lire(), "null");
}

TEST_F(TraitementLiens, AppelDemandeAuCoeurEtSecondeInstance) {
    // No core placed: the call link only brings the window forward.
    traiter_seconde_instance(*bureau, {"/usr/bin/tarvenn-phone", "--minimise", "tarvenn:ouvrir"});
    // One request comes from the second launch itself and one from its link; the program path and
    // --minimise add nothing. The first launch below asks for the window once, for its link alone.
    EXPECT_EQ(sorties->prendre(), (std::vector<std::string>{"montrer main", "montrer main"}));
    traiter_liens_lancement(*bureau, {"tarvenn-phone", "--minimise", "tel:0612345678"});
    EXPECT_EQ(sorties->prendre(), (std::vector<std::string>{"montrer main"}));
}

}  // namespace
}  // namespace tarvenn::bureau
