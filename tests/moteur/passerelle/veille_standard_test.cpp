// The watch over the switch, from its probes' outcomes: when a switch counts as lost, when it is back and its
// account is to be registered again, what a switch that never answered a probe gives, and which accounts are
// watched at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moteur/passerelle/veille_standard.h"

namespace tarvenn::moteur::passerelle {
namespace {

// Feeds the reachability watch scripted probe outcomes and compares, after each one, both the
// action it returns and the lost state it keeps. The actions go through nom_action so that a
// failure shows words instead of raw enum values. A separate table parses account lines with
// lire_ligne_compte and hands the result to compte_veille, without any probe.
const char* nom_action(ActionVeille a) {
    switch (a) {
        case ActionVeille::rien:
            return "rien";
        case ActionVeille::annoncer_perte:
            return "perte";
        case ActionVeille::reinscrire:
            return "réinscrire";
    }
    // Reached only by a value outside the three enumerators; "?" matches no expected name, so such
    // an action fails the comparison.
    return "?";
}

TEST(VeilleJoignabilite, DecisionsSelonLesSondesSuccessives) {
    using enum IssueSonde;
    constexpr auto rien = ActionVeille::rien;
    constexpr auto perte = ActionVeille::annoncer_perte;
    constexpr auto reinscrire = ActionVeille::reinscrire;
    // One probe: the outcome given to the watch and the action it must return for that very probe.
    struct Pas {
        IssueSonde issue;
        ActionVeille attendue;
    };
    struct Cas {
        const char* nom;
        std::vector<Pas> pas;
        // The reason told with the last loss, empty when none was announced.
        std::string raison;
    };
    // Order within a row matters, since each outcome is judged against those before it. In the row
    // where the switch is lost twice, two silences in a row give the first loss and the reply
    // gives reinscrire. The next silence counts as one, the reply after it clears the count, and
    // two more silences are needed for the second loss.
    const std::vector<Cas> cas = {
        {"jamais répondu : jamais jugé, quoi qu'il arrive",
         {{refusee, rien}, {coupee, rien}, {sans_reponse, rien}, {sans_reponse, rien}, {sans_reponse, rien}},
         ""},
        {"port fermé après une réponse : perdu aussitôt",
         {{repondue, rien}, {refusee, perte}},
         "Connection refused"},
        {"connexion coupée après une réponse : perdu aussitôt",
         {{repondue, rien}, {coupee, perte}},
         "Connection reset by peer"},
        {"une sonde sans réponse, puis une réponse : jamais perdu",
         {{repondue, rien}, {sans_reponse, rien}, {repondue, rien}, {sans_reponse, rien}, {repondue, rien}},
         ""},
        {"deux sondes de suite sans réponse : perdu à la seconde",
         {{repondue, rien}, {sans_reponse, rien}, {sans_reponse, perte}},
         "Connection timed out"},
        {"les silences d'avant la première réponse ne comptent pas",
         {{sans_reponse, rien}, {repondue, rien}, {sans_reponse, rien}, {sans_reponse, perte}},
         "Connection timed out"},
        {"un silence puis un port fermé : perdu aussitôt, pour le port fermé",
         {{repondue, rien}, {sans_reponse, rien}, {refusee, perte}},
         "Connection refused"},
        {"perdu : annoncé une fois, la première réponse fait réinscrire une fois, rien ensuite",
         {{repondue, rien},
          {refusee, perte},
          {refusee, rien},
          {sans_reponse, rien},
          {sans_reponse, rien},
          {coupee, rien},
          {repondue, reinscrire},
          {repondue, rien},
          {repondue, rien}},
         "Connection refused"},
        {"revenu puis perdu encore : le compte des silences repart de zéro",
         {{repondue, rien},
          {sans_reponse, rien},
          {sans_reponse, perte},
          {repondue, reinscrire},
          {sans_reponse, rien},
          {repondue, rien},
          {sans_reponse, rien},
          {sans_reponse, perte},
          {repondue, reinscrire}},
         "Connection timed out"},
        {"revenu après une coupure, puis un silence seul : pas perdu",
         {{repondue, rien}, {coupee, perte}, {sans_reponse, rien}, {repondue, reinscrire}, {sans_reponse, rien}},
         "Connection reset by peer"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // A new watch for each row: an earlier reply, silence count or loss carried over would
        // change the first decisions of the next row.
        VeilleJoignabilite v;
        // The expected state is derived from the actions in the table, not from the watch, so an
        // action and a state that disagree are caught.
        bool perdu = false;
        for (std::size_t i = 0; i < c.pas.size(); ++i) {
            const auto action = v.apres_sonde(c.pas[i].issue);
            EXPECT_STREQ(nom_action(action), nom_action(c.pas[i].attendue)) << "sonde " << i + 1;
            // Updated before the check below, because perdu() must already reflect the probe just
            // given: true from the announcing probe on, false from the reply that asks for
            // reinscrire.
            if (c.pas[i].attendue == perte) perdu = true;
            if (c.pas[i].attendue == reinscrire) perdu = false;
            EXPECT_EQ(v.perdu(), perdu) << "sonde " << i + 1;
        }
        // Read once, after the last probe. Rows ending after a return still expect the text of the
        // loss, so coming back does not erase it, and a further failure while lost does not
        // replace it: refusee, then coupee, still reads "Connection refused".
        EXPECT_EQ(v.raison_perte(), c.raison);
    }
}

TEST(VeilleJoignabilite, ComptesVeilles) {
    struct Cas {
        const char* ligne;
        bool veille;
    };
    // An interval of 60 with no transport named is watched, while udp at 61, at 0 or with no
    // regint is not. The transport name is matched whatever its case. A sips address, in the
    // account or in outbound, rules the account out even with transport=tcp and regint=30.
    for (const auto& c : {
             Cas{"<sip:p-12@pbx.example:5080;transport=tcp>;auth_pass=x;regint=30", true},
             Cas{"<sip:p-12@pbx.example;transport=TCP>;auth_pass=x;regint=30", true},
             Cas{"<sip:p-12@pbx.example>;auth_pass=x;regint=60", true},
             Cas{"<sip:p-12@pbx.example;transport=udp>;auth_pass=x;regint=61", false},
             Cas{"<sip:alice@centrex.example;transport=udp>;auth_pass=x;regint=600", false},
             Cas{"<sip:p-12@pbx.example;transport=udp>;auth_pass=x;regint=0", false},
             Cas{"<sip:p-12@pbx.example;transport=udp>;auth_pass=x", false},
             Cas{"<sip:p-12@pbx.example:5061;transport=tls>;auth_pass=x;regint=30", false},
             Cas{"<sips:p-12@pbx.example;transport=tcp>;auth_pass=x;regint=30", false},
             Cas{"<sip:p-12@pbx.example;transport=tcp>;auth_pass=x;outbound=\"sips:proxy.example\";regint=30",
                 false},
             Cas{"<sip:p-12@pbx.example;transport=ws>;auth_pass=x;regint=30", false},
         }) {
        const auto compte = lire_ligne_compte(c.ligne);
        // Fatal, because the next line dereferences the result; a line that does not parse ends
        // the test there and leaves the remaining rows unchecked.
        ASSERT_TRUE(compte.has_value()) << c.ligne;
        EXPECT_EQ(compte_veille(*compte), c.veille) << c.ligne;
    }
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
