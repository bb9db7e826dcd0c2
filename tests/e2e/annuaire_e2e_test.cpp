// The directory answer applied to a client, the log ranks and cursors, and the identifiers placed in paths
// and queries: pure decisions, no service.
#include "e2e/annuaire_e2e.h"

#include <gtest/gtest.h>

#include "chiffrement-perso/client_serialise.h"
#include "chiffrement-perso/textes_signes.h"
#include "e2e/chemins_e2e.h"
#include "e2e/espace_personnel.h"
#include "e2e/journal_e2e.h"

namespace tarvenn::e2e {
namespace {

using chiffrement::AppareilPublic;
using chiffrement::ClientE2e;
using chiffrement::PaireEd25519;

// Builds signed directory answers in memory and checks both what appliquer_annuaire leaves in the
// client and which events it returns. The helpers nest: attester signs a device record, compte
// groups records under an account, and reponse wraps the accounts. Within a directory test the
// client keeps its state from one answer to the next, so later expectations depend on the earlier
// calls and their order. The last tests use no directory: they compare ranks, encode identifiers
// and check the saved text of a space.
struct Appareil {
    std::string compte;
    std::string id;
    PaireEd25519 cle = PaireEd25519::generer();
};

// The master key signs the account, the device id and the device key together, so an attestation
// moved to another device no longer matches. The braces fill the record by position, so the order
// of these values matters.
AppareilPublic attester(const Appareil& a, const PaireEd25519& maitre) {
    return {a.compte, a.id, chiffrement::encoder_base64(a.cle.publique()),
            chiffrement::encoder_base64(maitre.publique()),
            chiffrement::signer_attestation(maitre, a.compte, a.id, a.cle.publique())};
}

JsonE2e compte(const std::string& id, std::vector<JsonE2e> appareils, bool remplacement = false) {
    return JsonE2e{{"compteId", id}, {"remplacementEnAttente", remplacement}, {"appareils", appareils}};
}

JsonE2e reponse(std::vector<JsonE2e> comptes) {
    return JsonE2e{{"annuaire", comptes}};
}

// Events are compared as dumped text, so key order counts as well as the values: the expected
// strings start with type.
std::vector<std::string> json_types(const EvenementsE2e& evenements) {
    std::vector<std::string> t;
    for (const auto& e : evenements)
        t.push_back(json_evenement(e).dump());
    return t;
}

// GoogleTest builds a new fixture for each test, so keys are generated afresh and no contact or
// revocation carries over. maitre_b and maitre_b2 stand for two master keys claimed by the same
// account.
class Annuaire : public ::testing::Test {
  protected:
    ClientE2e moi = chiffrement::nouveau_client_avec_cle_maitresse("cpt_a", "app_a1");
    PaireEd25519 maitre_b = PaireEd25519::generer();
    PaireEd25519 maitre_b2 = PaireEd25519::generer();
    Appareil a2{"cpt_a", "app_a2"};
    Appareil b1{"cpt_b", "app_b1"};
    Appareil b2{"cpt_b", "app_b2"};
    JsonE2e json(const Appareil& a, const PaireEd25519& m) {
        return chiffrement::json_appareil_public(attester(a, m));
    }
};

TEST_F(Annuaire, ContactsEtCles) {
    // First sight: stored, unverified, no event; two keys in one answer: one event per switch.
    auto ev = appliquer_annuaire(moi, reponse({compte("cpt_b", {json(b1, maitre_b)}, true)}));
    // The single event comes from the true passed as remplacement, not from the new contact.
    EXPECT_EQ(json_types(ev),
              std::vector<std::string>{R"({"type":"remplacementEnAttente","compte_id":"cpt_b"})"});
    ASSERT_TRUE(moi.carnet.contacts.contains("cpt_b"));
    EXPECT_FALSE(moi.carnet.contacts["cpt_b"].verifie);
    EXPECT_TRUE(moi.annuaire.contains("app_b1"));

    moi.carnet.contacts["cpt_b"].verifie = true;
    // The stored key is maitre_b, so the first b1 changes nothing. b2 switches to maitre_b2 and
    // reports etait_verifie true; the second b1 switches back and reports false, because the first
    // switch already cleared the verification.
    ev = appliquer_annuaire(
        moi, reponse({compte("cpt_b", {json(b1, maitre_b), json(b2, maitre_b2), json(b1, maitre_b)})}));
    EXPECT_EQ(json_types(ev), (std::vector<std::string>{
                                  R"({"type":"cleChangee","compte_id":"cpt_b","etait_verifie":true})",
                                  R"({"type":"cleChangee","compte_id":"cpt_b","etait_verifie":false})"}));
    const auto& entree = moi.carnet.contacts["cpt_b"];
    EXPECT_EQ(entree.cle_maitre, chiffrement::encoder_base64(maitre_b.publique()));
    EXPECT_TRUE(entree.alerte_changement);
    // Each switch appends the key it replaces, so maitre_b is both the current key and the first
    // old one.
    EXPECT_EQ(entree.anciennes,
              (std::vector<std::string>{chiffrement::encoder_base64(maitre_b.publique()),
                                        chiffrement::encoder_base64(maitre_b2.publique())}));
}

TEST_F(Annuaire, EnregistrementsIgnores) {
    PaireEd25519 etranger = PaireEd25519::generer();
    appliquer_annuaire(
        moi, reponse({compte("cpt_b", {json(b1, maitre_b)}), compte("cpt_a", {json(a2, *moi.cle_maitre)})}));
    // A copy, not a reference: the comparison after the second answer needs the state from before
    // it.
    const auto avant = moi.annuaire;
    ASSERT_TRUE(avant.contains("app_a2"));

    JsonE2e mauvaise = json(b2, maitre_b);
    // This is a genuine signature by the right master key, but made over b1's id and key.
    mauvaise["attestation"] = json(b1, maitre_b)["attestation"];
    // Same ids as b1 with a newly generated key. Its attestation is valid, so the changed device
    // key is the one reason to skip it.
    Appareil b1_autre_cle{"cpt_b", "app_b1"};
    JsonE2e tableau = JsonE2e::array();
    const AppareilPublic p = attester(b2, maitre_b);
    for (const std::string* champ :
         {&p.compte_id, &p.appareil_id, &p.cle_signature, &p.cle_maitre, &p.attestation})
        tableau.push_back(*champ);
    JsonE2e court = tableau;
    // Index 4 is the attestation, the last of the five positions.
    court.erase(4);
    Appareil a3{"cpt_a", "app_a3"};
    const auto evenements = appliquer_annuaire(
        moi, reponse({compte("cpt_b", {json(b1, maitre_b), mauvaise, json(b1_autre_cle, maitre_b), court, 7}),
                      compte("cpt_a", {json(a2, *moi.cle_maitre), json(a3, etranger)}), JsonE2e("x")}));
    EXPECT_TRUE(evenements.empty());
    EXPECT_EQ(moi.annuaire, avant) << "bad attestation, changed key, short array, other master key: skipped";
    EXPECT_TRUE(moi.revoques.empty()) << "a listed device is never revoked, even with a bad record";

    // The array form is read; an account listing nothing revokes its known devices, never this one.
    appliquer_annuaire(moi, reponse({compte("cpt_b", {tableau})}));
    EXPECT_TRUE(moi.annuaire.contains("app_b2"));
    // b1 is missing from this answer and becomes revoked; b2, refused earlier, is now stored from
    // its array form.
    EXPECT_EQ(moi.revoques, std::set<std::string>{"app_b1"});
    appliquer_annuaire(moi, reponse({compte("cpt_b", {tableau})}));
    EXPECT_EQ(moi.revoques, std::set<std::string>{"app_b1"}) << "a device listed as an array stays";
    appliquer_annuaire(moi, reponse({JsonE2e{{"compteId", "cpt_a"}}}));
    EXPECT_EQ(moi.revoques, (std::set<std::string>{"app_a2", "app_b1"}));
    EXPECT_TRUE(moi.annuaire.contains("app_a2")) << "the record stays";
}

TEST(JournalE2e, RangsEtCurseurs) {
    struct Cas {
        std::optional<std::string> curseur;
        std::string rang;
        bool applique;
    };
    // Ranks compare as unsigned 64-bit numbers. The largest value equals itself, but one more does
    // not fit and counts as not applied, like any other unreadable rank or cursor.
    const std::vector<Cas> cas{
        {std::nullopt, "1", false},
        {"7", "7", true},
        {"+7", "7", true},
        {"7", "+7", true},
        {"7", "8", false},
        {"7", "abc", false},
        {"abc", "1", false},
        {"18446744073709551615", "18446744073709551615", true},
        {"18446744073709551615", "18446744073709551616", false},
        {"7", "", false},
        {"7", "-1", false},
    };
    for (const Cas& c : cas)
        EXPECT_EQ(deja_applique(c.curseur, c.rang), c.applique)
            << c.curseur.value_or("(aucun)") << " " << c.rang;
}

TEST(CheminsE2e, Encodage) {
    EXPECT_EQ(segment_chemin("conv-1_a.b~"), "conv-1_a.b~");
    // The encoded slash keeps this a single segment, so it is accepted, while a bare ".." is
    // refused below.
    EXPECT_EQ(segment_chemin("../sauvegarde"), "..%2Fsauvegarde");
    EXPECT_EQ(segment_chemin("a?b#c d"), "a%3Fb%23c%20d");
    for (const char* refuse : {"", ".", "..", "a\nb", "a\x7f"})
        EXPECT_FALSE(segment_chemin(refuse)) << refuse;
    // Commas between items stay raw and those items are encoded one by one; "é" becomes its two
    // UTF-8 bytes.
    EXPECT_EQ(liste_requete({"cpt_a", "b&c=d", "é"}), "cpt_a,b%26c%3Dd,%C3%A9");
}

TEST(SauvegardeE2e, TexteDuDocumentSuitLHistorique) {
    EspacePersonnel espace(chiffrement::nouveau_client_avec_cle_maitresse("cpt_a", "app_a1"), ConnexionE2e{});
    // Rebuilds the local part from the current cursors and history, to compare with what
    // json_persiste_espace returns after each change. The client part is copied from that same
    // result, so the comparison says nothing about the client's content.
    auto arbre = [&] {
        nlohmann::json document{{"client", nlohmann::json::parse(*json_persiste_espace(espace))["client"]},
                                {"local", json_persiste(Persiste{espace.curseurs, espace.historique})}};
        return document.dump();
    };
    MessageLocal m;
    m.conversation_id = "c";
    m.contenu = "« guillemets » \"échappés\"\n";
    m.preuve = Preuve{1, "c", "e2e_1", "app_b1", 5, "texte", m.contenu, "n", "s"};
    espace.curseurs["c"] = "+7";
    espace.historique = {m, m};
    EXPECT_EQ(*json_persiste_espace(espace), arbre());
    // A message changed in place, one removed, one added: the kept texts follow.
    espace.historique[0].contenu = "modifié";
    EXPECT_EQ(*json_persiste_espace(espace), arbre());
    espace.historique.pop_back();
    EXPECT_EQ(*json_persiste_espace(espace), arbre());
    espace.historique.push_back(m);
    // The history is back to two messages, so its length alone would not reveal that the first one
    // lost its proof.
    espace.historique.front().preuve.reset();
    EXPECT_EQ(*json_persiste_espace(espace), arbre());
    auto relu = lire_persiste(*json_persiste_espace(espace), ConnexionE2e{});
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->historique, espace.historique);
    EXPECT_EQ(relu->curseurs, espace.curseurs);
}

}  // namespace
}  // namespace tarvenn::e2e
