// Address-book numbers in E.164 form with their fingerprints, entry names, and the three commands through
// the dispatcher on a scripted stand-in for the services.
#include "natif/commandes_natives.h"
#include "natif/contacts_eds.h"
#include "natif/contacts_numeros.h"
#include "natif/etat_natif.h"
#include "services_factices.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarvenn::natif {
namespace {

// Checks how raw address-book numbers become E.164 strings, fingerprints and display names, first
// through the plain functions and then through the dispatcher. The CarnetAbsent tests call
// lire_carnet_adresses with a session bus or a client library that cannot serve it, and expect a
// refusal held in a successful result. The last test sends commands on a fixture where
// ServicesFactices returns raw entries, so the JSON shows what the command layer itself
// normalises, drops and records.
TEST(NumerosE164, TableDesNumerosStockes) {
    // National numbers lose their leading 0 and take a prefix chosen by the next digits: "0262 12
    // 34 56" gives +262 followed by 262123456, while "06..." gives +33. Bracketed "(0)" after +33
    // is dropped, and no-break spaces count as separators, but a tab, a letter, a second plus or a
    // 0 right after the plus refuses the whole number.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cas = {
        {"+33 (0)6 12 34 56 78", "+33612345678"},
        {"0033 6 12 34 56 78", "+33612345678"},
        {"06.12.34.56.78", "+33612345678"},
        {"06-12-34-56-78", "+33612345678"},
        {"  (06) 12/34/56/78 ", "+33612345678"},
        {"06\u00a012\u202f34 56 78", "+33612345678"},
        {"0262 12 34 56", "+262262123456"},
        {"0692 12 34 56", "+262692123456"},
        {"0639 12 34 56", "+262639123456"},
        {"0594 12 34 56", "+594594123456"},
        {"0696 12 34 56", "+596696123456"},
        {"0508 12 34 56", "+508508123456"},
        {"00 12 34 56 78 90", "+1234567890"},
        {"+1 555 0100", "+15550100"},         // 9 characters
        {"+1 555 010", std::nullopt},         // 8 characters
        {"+1234567890123456", std::nullopt},  // 17 characters
        {"3631", std::nullopt},
        {"612345678", std::nullopt},
        {"0012345678", "+12345678"},  // "00" becomes "+" before the national rule
        {"+06 12 34 56 78", std::nullopt},
        {"06 12 34 56 78 poste 12", std::nullopt},
        {"+33 6 12+34", std::nullopt},
        {"06\t12 34 56 78", std::nullopt},
        {"(0)", std::nullopt},
        {"", std::nullopt},
        {"\xff", std::nullopt},
    };
    for (const auto& [stocke, attendu] : cas)
        EXPECT_EQ(normaliser_e164(stocke), attendu) << stocke;
}

TEST(NumerosE164, EmpreinteEtNoms) {
    EXPECT_EQ(empreinte_numero("+33612345678"),
              "cfd9dfecfea4f4985bcb4236eade611cf71831f535b299cfca9d7d3fad7ca181");
    // The organisation serves only when both name parts are empty, and a missing part leaves no
    // stray space.
    EXPECT_EQ(nom_carnet("Anne", "Le Goff", "Cabinet"), "Anne Le Goff");
    EXPECT_EQ(nom_carnet("", "Le Goff", "Cabinet"), "Le Goff");
    EXPECT_EQ(nom_carnet("Anne", "", ""), "Anne");
    EXPECT_EQ(nom_carnet("", "", "Cabinet Kerouac"), "Cabinet Kerouac");
}

TEST(NumerosE164, EntreesGardeesDedoublonneesEtNommees) {
    // The first two numbers of the first entry both normalise to +33612345678, so one is kept, and
    // "3631" has no E.164 form. The second entry has no usable number left and disappears. The
    // third has a blank name, so its first normalised number becomes the name.
    const std::vector<ContactCarnet> carnet = {
        {" Anne Le Goff ", {"06 12 34 56 78", "+33 (0)6 12 34 56 78", "3631", "0262 12 34 56"}},
        {"Rien d'utile", {"3631", "12"}},
        {"  ", {"0033 7 00 00 00 01"}},
    };
    const auto contacts = contacts_telephone(carnet);
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].nom, "Anne Le Goff");
    EXPECT_EQ(contacts[0].numeros, (std::vector<std::string>{"+33612345678", "+262262123456"}));
    // Fingerprints run parallel to the numbers: index 0 of one belongs to index 0 of the other.
    ASSERT_EQ(contacts[0].empreintes.size(), 2u);
    EXPECT_EQ(contacts[0].empreintes[0], empreinte_numero("+33612345678"));
    EXPECT_EQ(contacts[1].nom, "+33700000001");
}

// No session bus answers: the address book reads as refused, in every mode, without an error.
TEST(CarnetAbsent, SansServiceLaReponseEstUnRefus) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvenn-bus", 1);
    // The bus address set above points to a socket that does not exist, and it stays in the
    // environment of this process after the test.
    for (auto mode : {ModeContacts::etat, ModeContacts::demander, ModeContacts::lire}) {
        const auto acces = lire_carnet_adresses(mode);
        ASSERT_TRUE(acces) << acces.error();
        EXPECT_EQ(acces->autorisation, "refusee");
        EXPECT_TRUE(acces->contacts.empty());
    }
}

// The client library cannot be loaded, or lacks a function: the same refusal, whatever the session bus.
TEST(CarnetAbsent, SansBibliothequeLaReponseEstUnRefus) {
    // The first name is one the loader should not find; the second loads but exports no
    // address-book functions.
    for (const char* bibliotheque : {"libtarvenn-carnet-absent.so.0", "libc.so.6"}) {
        for (auto mode : {ModeContacts::etat, ModeContacts::lire}) {
            const auto acces = lire_carnet_adresses(mode, bibliotheque);
            ASSERT_TRUE(acces) << bibliotheque << " : " << acces.error();
            EXPECT_EQ(acces->autorisation, "refusee") << bibliotheque;
            EXPECT_TRUE(acces->contacts.empty()) << bibliotheque;
        }
    }
}

// The constructor places no EtatNatif, so a test can first see how commands answer without
// services.
struct CommandesContacts : testing::Test {
    execution::Runtime runtime;
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    commandes::Repartiteur repartiteur{etats, runtime};
    std::shared_ptr<ServicesFactices> services = std::make_shared<ServicesFactices>();

    CommandesContacts() { enregistrer_commandes_natives(repartiteur); }
    // The runtime stops in the destructor body, while the dispatcher, states and services are
    // still alive.
    ~CommandesContacts() override { runtime.arreter(); }
    std::string executer(const std::string& commande) {
        auto f = envoyer(repartiteur, commande);
        return texte(reponse(f));
    }
};

TEST_F(CommandesContacts, LesTroisModes) {
    // This has to come before EtatNatif is placed below, since it expects the answer given when
    // the state is absent.
    EXPECT_EQ(executer("contacts_etat"), "erreur: Services du téléphone indisponibles.");
    ASSERT_TRUE(etats->placer(std::make_shared<EtatNatif>(services)));
    services->acces =
        AccesContacts{"accordee", {{"Anne", {"06 12 34 56 78"}}, {"Sans numéro utile", {"3631"}}}};
    // The service returned two entries, yet this mode answers with the authorisation and an empty
    // list.
    EXPECT_EQ(executer("contacts_etat"), R"({"autorisation":"accordee","contacts":[]})");
    const std::string attendu =
        R"({"autorisation":"accordee","contacts":[{"nom":"Anne","numeros":["+33612345678"],"empreintes":["cfd9dfecfea4f4985bcb4236eade611cf71831f535b299cfca9d7d3fad7ca181"]}]})";
    EXPECT_EQ(executer("contacts_demander"), attendu);
    EXPECT_EQ(executer("contacts_telephone"), attendu);
    // The first contacts_etat failed before reaching the services, so only the three later calls
    // are recorded.
    EXPECT_EQ(services->modes,
              (std::vector<ModeContacts>{ModeContacts::etat, ModeContacts::demander, ModeContacts::lire}));

    // A refusal is an ordinary answer with its own authorisation value; only a service failure
    // becomes an error.
    services->acces = AccesContacts{"refusee", {}};
    EXPECT_EQ(executer("contacts_telephone"), R"({"autorisation":"refusee","contacts":[]})");
    services->acces = std::unexpected(std::string("Les contacts de l'ordinateur sont illisibles."));
    EXPECT_EQ(executer("contacts_telephone"), "erreur: Les contacts de l'ordinateur sont illisibles.");
}

}  // namespace
}  // namespace tarvenn::natif
