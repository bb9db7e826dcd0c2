// The station's SIP accounts: reading rules for stored texts and command arguments, the stored form, the
// switch account's normalisation and both accounts' checks with their exact messages.
#include <gtest/gtest.h>

#include "coeur/coffre_memoire.h"
#include "egalite_comptes.h"
#include "supervision/comptes.h"

namespace tarvenn::supervision {
namespace {

using moteur::CompteSip;
using moteur::CompteStandard;

// Fields are found by name whatever their order, unknown ones such as "x" are skipped and missing
// ones stay empty.
TEST(Comptes, LectureDesTextesStockes) {
    EXPECT_EQ(lire_texte_compte_standard(R"({"utilisateur":"p-12","x":1,"serveur":"pbx"})"),
              (CompteStandard{"pbx", "p-12", ""}));
    // In the array form the position gives the field, and the last ones may be left out: two
    // values fill the server and the identifier, and the password is empty.
    EXPECT_EQ(lire_texte_compte_standard(R"(["pbx","p-12"])"), (CompteStandard{"pbx", "p-12", ""}));
    EXPECT_EQ(lire_texte_compte_sip(R"(["u","m","d","p","a","n","tls"])"),
              (CompteSip{"u", "m", "d", "p", "a", "n", "tls"}));
    // In order: a repeated key, a number in place of a text, four values for three fields, a bare
    // string, text that isn't JSON, and valid JSON followed by something else.
    for (const char* illisible : {R"({"serveur":"a","serveur":"b"})", R"({"serveur":5})",
                                  R"(["a","b","c","d"])", R"("pbx")", "pas du json", R"({"serveur":"a"} x)"})
        EXPECT_FALSE(lire_texte_compte_standard(illisible)) << illisible;
    // Eight values for an account of seven fields: a surplus is refused, not dropped.
    EXPECT_FALSE(lire_texte_compte_sip(R"(["1","2","3","4","5","6","7","8"])"));
}

TEST(Comptes, FormeStockeeEtCoffre) {
    // The quote in the password has to be escaped in the stored text, while the accented letter
    // stays as it is.
    const CompteSip sip{"u", "p\"w", "d", "", "", "Dr é", ""};
    EXPECT_EQ(texte_compte_sip(sip),
              R"({"utilisateur":"u","motDePasse":"p\"w","domaine":"d","proxy":"","identifiantAuth":"",)"
              R"("nomAffiche":"Dr é","transport":""})");
    EXPECT_EQ(texte_compte_standard({"pbx:5070", "p-12", "s"}),
              R"({"serveur":"pbx:5070","utilisateur":"p-12","motDePasse":"s"})");

    coeur::CoffreMemoire coffre;
    // An empty vault, an unreadable text and a vault read error all give the same answer, no
    // account, so callers can't tell them apart.
    EXPECT_FALSE(charger_compte_sip(coffre));
    coffre.secrets["compte-sip"] = texte_compte_sip(sip);
    EXPECT_EQ(charger_compte_sip(coffre), sip);
    coffre.secrets["compte-standard"] = "{";
    EXPECT_FALSE(charger_compte_standard(coffre));
    // The stored text is made valid again before the read error is switched on, so the error alone
    // explains the missing account.
    coffre.secrets["compte-standard"] = texte_compte_standard({"a", "b", "c"});
    coffre.lecture_en_erreur = true;
    EXPECT_FALSE(charger_compte_standard(coffre));
}

TEST(Comptes, NormalisationDuStandard) {
    // Trimming also covers the no-break space and the tab, and both final slashes go. The password
    // isn't touched.
    EXPECT_EQ(schema_sip({" \u00a0sips:pbx.example:5070// ", " p-12\t", " s "}),
              (CompteStandard{"pbx.example:5070", "p-12", " s "}));
    // Blanks are trimmed before the scheme is removed and not again afterwards, so the space
    // behind "sip:" stays in the server.
    EXPECT_EQ(schema_sip({"sip: pbx", "u", "p"}).serveur, " pbx");
    EXPECT_EQ(schema_sip({"SIP:pbx", "u", "p"}).serveur, "SIP:pbx");
}

TEST(Comptes, VerificationDuStandard) {
    const std::string obligatoire =
        "Le serveur, l'identifiant et le mot de passe du standard sont obligatoires.";
    const std::string invalide = "Serveur du standard invalide : adresse:port, par exemple 192.0.2.10:5070.";
    const std::string m4 =
        "Le mot de passe contient un caractère non pris en charge par le moteur SIP (; > \" ou retour à la "
        "ligne) : demandez-en un autre sur le portail de l'opérateur.";
    // One input as typed, with the message expected for it. No message means the account is
    // accepted.
    struct Cas {
        std::string serveur;
        std::string utilisateur;
        std::string mot_de_passe;
        std::optional<std::string> message;
    };
    // "sip:" is empty once normalised, hence the mandatory-field message. A port may carry a plus
    // sign and leading zeros as long as its value lies between 1 and 65535: "0065535" passes,
    // "65536" doesn't. Each part of the host name needs 1 to 63 characters and no hyphen at either
    // end. The server of 1 << 20 letters, about a million, must get the ordinary refusal.
    const std::vector<Cas> cas = {
        {"sip:", "u", "p", obligatoire},
        {"pbx", "", "p", obligatoire},
        {"pbx.example", "u", "p", std::nullopt},
        {"pbx-1.example:5070", "u", "p", std::nullopt},
        {"pbx:+5070", "u", "p", std::nullopt},
        {"pbx:0065535", "u", "p", std::nullopt},
        {"SIP:pbx", "u", "p", invalide},
        {"pbx:", "u", "p", invalide},
        {"pbx:+", "u", "p", invalide},
        {"pbx:-", "u", "p", invalide},
        {"pbx:0", "u", "p", invalide},
        {"pbx:65536", "u", "p", invalide},
        {":5070", "u", "p", invalide},
        {"pbx_1", "u", "p", invalide},
        {"--help", "u", "p", invalide},
        {"-pbx.example:5070", "u", "p", invalide},
        {"pbx-.example", "u", "p", invalide},
        {"pbx..example", "u", "p", invalide},
        {".pbx", "u", "p", invalide},
        {"pbx.", "u", "p", invalide},
        {std::string(64, 'a') + ".example", "u", "p", invalide},
        {std::string(63, 'a') + ".example", "u", "p", std::nullopt},
        {std::string(1 << 20, 'a'), "u", "p", invalide},
        {"192.0.2.10:5070", "u", "p", std::nullopt},
        {"pbx", "u", "a b<c", std::nullopt},
        {"pbx", "u", "a;b", m4},
        {"pbx", "u;x", "p", "L'utilisateur, le domaine ou l'identifiant contient un caractère interdit."},
    };
    // The check runs on the normalised account, as it does in a save; the "sip:" case depends on
    // it.
    for (const auto& c : cas)
        EXPECT_EQ(verifier_compte_standard(schema_sip({c.serveur, c.utilisateur, c.mot_de_passe})), c.message)
            << c.serveur << " / " << c.utilisateur << " / " << c.mot_de_passe;
}

TEST(Comptes, VerificationDuCompteExterieur) {
    // Starts from an account that passes and applies one change, so a message can only come from
    // that change.
    const auto avec = [](auto modifier) {
        // This valid account has "<" in its password and ";" in its proxy: the forbidden
        // characters differ from field to field.
        CompteSip c{"0262123456", "p@ss<w0rd", "sip.example.net", "proxy.example.net:5060;lr", "",
                    "Dr",         "udp"};
        modifier(c);
        return verifier_compte_sip(c);
    };
    EXPECT_EQ(avec([](CompteSip&) {}), std::nullopt);
    // A domain made of blanks counts as empty.
    EXPECT_EQ(avec([](CompteSip& c) { c.domaine = " \t"; }),
              "L'utilisateur et le domaine SIP sont obligatoires.");
    EXPECT_EQ(avec([](CompteSip& c) { c.motDePasse = ""; }), "Le mot de passe SIP est obligatoire.");
    const std::string interdit = "L'utilisateur, le domaine ou l'identifiant contient un caractère interdit.";
    // The outside account isn't trimmed before this check, so a leading space in the user is a
    // forbidden character.
    EXPECT_EQ(avec([](CompteSip& c) { c.utilisateur = " 0262"; }), interdit);
    EXPECT_EQ(avec([](CompteSip& c) { c.identifiantAuth = "a>b"; }), interdit);
    EXPECT_EQ(avec([](CompteSip& c) { c.motDePasse = "a\nb"; })->substr(0, 20), "Le mot de passe cont");
    EXPECT_EQ(avec([](CompteSip& c) { c.proxy = "<sip:p>"; }), "Le proxy contient un caractère interdit.");
    // Transport names are compared in lower case only. An empty one is accepted, as the next check
    // shows.
    EXPECT_EQ(avec([](CompteSip& c) { c.transport = "TLS"; }), "Transport inconnu (udp, tcp ou tls).");
    EXPECT_EQ(avec([](CompteSip& c) { c.transport = ""; }), std::nullopt);
}

}  // namespace
}  // namespace tarvenn::supervision
