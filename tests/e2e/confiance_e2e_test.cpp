// Trust commands and call keys on installed spaces: the safety number against the independent vector, both
// sides of a comparison, key changes, and call keys equal on every device of a conversation.
#include "e2e/confiance_e2e.h"

#include <gtest/gtest.h>

#include "chiffrement-perso/reseau_e2e.h"
#include "e2e/banc_service_e2e.h"
#include "e2e/cles_appel_e2e.h"

namespace tarvenn::e2e {
namespace {

using chiffrement::ErreurService;
namespace test = chiffrement::test;

// Checks the trust commands and the call keys on devices living in this process, each with a space
// installed from a prepared client. A test looks at a command's effect in its JSON result, in the
// space reread through relire, or in the loaded space through sur_espace. Directory refreshes and
// catch-ups are passed in as lambdas, so each test decides what they change or refuse. Refusals
// are compared as text: erreur puts a prefix before a success, so a command that should have
// failed shows its value in the failure message.
std::string erreur(const std::expected<JsonE2e, std::string>& r) {
    return r ? "réussite : " + r->dump() : r.error();
}

// Runs `f` on the device's loaded space (pauses and other in-memory state included).
template <class F>
void sur_espace(essai::AppareilEssai& a, F f) {
    // A failed assertion returns from this helper alone: the failure is recorded, but the calling
    // test goes on. The empty JSON is there because avec_espace expects a result, and f has none
    // to give.
    ASSERT_TRUE(a.etat->avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        f(espace);
        return JsonE2e();
    }));
}

struct Confiance : ::testing::Test {
    fakes::ServiceE2eFactice service;
};

TEST_F(Confiance, NumeroEtQrDuVecteur) {
    essai::AppareilEssai a(service);
    // The client is fixed rather than generated, since the expected digits and payload below
    // depend on its keys.
    auto client = test::client_fixe();
    // The fields are the contact's master key, the verified mark, the change alert and the list of
    // former keys.
    client.carnet.contacts["cpt_2"] = {"_FHNjmIYoaONpH7QAjDwWAgW7RO6MwOsXeuRFUiQgCU", false, false, {}};
    a.installer(std::move(client));
    auto r = code_securite(*a.etat, "cpt_2", {});
    ASSERT_TRUE(r) << r.error();
    // Comparing the dumped text pins the order of the keys too: alerteChangement comes last
    // although it would sort first, so the JSON type has to keep insertion order. The code is
    // twelve groups of five digits, 60 in all.
    EXPECT_EQ(r->dump(),
              R"({"code":"08192 11302 95155 56693 12827 92046 19829 51362 10355 77381 87235 66113",)"
              R"("qr":"AbIGzCE1fyINa0K-Yk0ps9PSZamlGzc-6uPdAq0GAdHTYOeg7-OQ84YE1LBVU1UjfB1VsZ3SPlsyuxnBLg",)"
              R"("verifie":false,"alerteChangement":false})");
}

TEST_F(Confiance, DeuxCotesPuisChangementDeCle) {
    test::Reseau reseau;
    essai::AppareilEssai a(service), b(service);
    a.installer(reseau.a1);
    b.installer(reseau.b1);
    const auto chez_a = code_securite(*a.etat, "cpt_2", {}).value();
    const auto chez_b = code_securite(*b.etat, "cpt_1", {}).value();
    // The digits are the same for both people, so they can be read aloud and compared. The payload
    // depends on the side that shows it, which is why a device refuses its own.
    EXPECT_EQ(chez_a["code"], chez_b["code"]);
    EXPECT_NE(chez_a["qr"], chez_b["qr"]);

    // Each payload matches on the other side only.
    EXPECT_EQ(scanner_code(*a.etat, "cpt_2", chez_a["qr"].get<std::string>())->dump(), "false");
    // Text that is no payload at all gives false like a mismatch, not an error.
    EXPECT_EQ(scanner_code(*a.etat, "cpt_2", "pas un QR")->dump(), "false");
    EXPECT_FALSE(a.relire().client.carnet.contacts.at("cpt_2").verifie);
    // Plants a pause in B's loaded space, so that the check after the scan can show a successful
    // match clears it.
    sur_espace(b, [](EspacePersonnel& e) { e.marques_conversations["conv-1"] = 5; });
    EXPECT_EQ(scanner_code(*b.etat, "cpt_1", chez_a["qr"].get<std::string>())->dump(), "true");
    sur_espace(b, [](EspacePersonnel& e) { EXPECT_TRUE(e.marques_conversations.empty()); });
    EXPECT_TRUE(b.relire().client.carnet.contacts.at("cpt_1").verifie);

    // The directory shows B with a new key: the old payload no longer matches, the alert shows.
    const std::string nouvelle =
        *chiffrement::nouveau_client_avec_cle_maitresse("cpt_2", "x").cle_maitre_publique;
    RafraichirAnnuaire changement = [&](EspacePersonnel& e, const std::vector<std::string>& comptes) {
        // The refresh has to be asked about this one contact and no other.
        EXPECT_EQ(comptes, std::vector<std::string>{"cpt_2"});
        auto& entree = e.client.carnet.contacts.at("cpt_2");
        // The condition makes the refresh repeatable. On the first call the old key moves to the
        // former keys and the alert goes up; on the second, after the acknowledgement, the key is
        // already the new one and the entry stays as it is. Without the test, that second call
        // would raise the alert again.
        if (entree.cle_maitre != nouvelle) entree = {nouvelle, false, true, {entree.cle_maitre}};
        return chiffrement::ResultatService<void>{};
    };
    // Marked as verified beforehand, so the false read after the refresh shows that the new key
    // took the mark away.
    ASSERT_TRUE(marquer_verifie(*a.etat, "cpt_2"));
    const auto change = code_securite(*a.etat, "cpt_2", changement).value();
    EXPECT_NE(change["code"], chez_a["code"]);
    EXPECT_FALSE(change["verifie"].get<bool>());
    EXPECT_TRUE(change["alerteChangement"].get<bool>());
    EXPECT_EQ(scanner_code(*a.etat, "cpt_2", chez_b["qr"].get<std::string>())->dump(), "false");

    // Acknowledged: no alert, still not verified; then the manual mark verifies it.
    sur_espace(a, [](EspacePersonnel& e) { e.marques_conversations["conv-1"] = 5; });
    // Acknowledging clears the alert and the pause planted above, but does not count as
    // verification; the next reads check each of these separately.
    EXPECT_EQ(accepter_nouvelle_cle(*a.etat, "cpt_2")->dump(), "null");
    auto apres = code_securite(*a.etat, "cpt_2", changement).value();
    EXPECT_FALSE(apres["verifie"].get<bool>());
    EXPECT_FALSE(apres["alerteChangement"].get<bool>());
    sur_espace(a, [](EspacePersonnel& e) { EXPECT_TRUE(e.marques_conversations.empty()); });
    EXPECT_EQ(marquer_verifie(*a.etat, "cpt_2")->dump(), "true");
    EXPECT_TRUE(a.relire().client.carnet.contacts.at("cpt_2").verifie);

    // An unknown contact is no error for the acknowledgement, which still forgets every pause.
    sur_espace(a, [](EspacePersonnel& e) { e.marques_conversations["conv-2"] = 5; });
    EXPECT_EQ(accepter_nouvelle_cle(*a.etat, "cpt_9")->dump(), "null");
    sur_espace(a, [](EspacePersonnel& e) { EXPECT_TRUE(e.marques_conversations.empty()); });
}

TEST_F(Confiance, Refus) {
    test::Reseau reseau;
    essai::AppareilEssai a(service), sans_cle(service);
    auto client = reseau.a1;
    // This key cannot be decoded: it has 13 characters, and a base64 text one character longer
    // than a multiple of four leaves 6 bits over, less than a byte.
    client.carnet.contacts["cpt_3"] = {"pas+du+base64", false, false, {}};
    a.installer(client);
    auto non_relie = reseau.a2;
    // Removes the device's own public master key and nothing else of its identity. The contacts
    // are kept, so the refusals for cpt_2 come from the missing key and not from an unknown
    // contact.
    non_relie.cle_maitre_publique.reset();
    non_relie.carnet = client.carnet;
    sans_cle.installer(non_relie);

    // Changes the contacts first and fails afterwards, so the last check of the test can tell
    // whether a failed refresh loses its partial work.
    const RafraichirAnnuaire en_panne = [](EspacePersonnel& e, const std::vector<std::string>&) {
        e.client.carnet.contacts["cpt_4"] = {"vu avant la panne", false, false, {}};
        return chiffrement::ResultatService<void>(
            std::unexpected(ErreurService{ErreurService::Statut{500, "x"}}));
    };
    // The service's 404 for an account that published no identity.
    const RafraichirAnnuaire sans_identite = [](EspacePersonnel&, const std::vector<std::string>&) {
        return chiffrement::ResultatService<void>(
            std::unexpected(ErreurService{ErreurService::Statut{404, "identite"}}));
    };
    // The commands run while this table is being built, from top to bottom, so the loop merely
    // compares their results. A 500 from the directory is reported with its status and text,
    // whereas a 404 ends as the same message as an unknown contact.
    const struct {
        const char* nom;
        std::expected<JsonE2e, std::string> r;
        std::string attendu;
    } cas[] = {
        {"code, inconnu", code_securite(*a.etat, "cpt_9", {}), "Clés du contact inconnues."},
        {"scan, inconnu", scanner_code(*a.etat, "cpt_9", "x"), "Clés du contact inconnues."},
        {"marque, inconnu", marquer_verifie(*a.etat, "cpt_9"), "Clés du contact inconnues."},
        {"code, non relié", code_securite(*sans_cle.etat, "cpt_2", {}), "Appareil non relié."},
        {"scan, non relié", scanner_code(*sans_cle.etat, "cpt_2", "x"), "Appareil non relié."},
        {"clé illisible", code_securite(*a.etat, "cpt_3", {}), "format invalide : base64"},
        {"annuaire en panne", code_securite(*a.etat, "cpt_2", en_panne), "Refusé par le service (500 x)."},
        {"sans identité publiée", code_securite(*a.etat, "cpt_9", sans_identite), "Clés du contact inconnues."},
    };
    for (const auto& c : cas)
        EXPECT_EQ(erreur(c.r), c.attendu) << c.nom;
    // What the refresh changed before it failed is kept.
    EXPECT_TRUE(a.relire().client.carnet.contacts.contains("cpt_4"));
}

TEST_F(Confiance, ClesDAppelEgalesSurLesTroisAppareils) {
    test::Reseau reseau;
    // The conversation is set up before the clients are installed, so that each of the three
    // spaces starts with conv-1 in it.
    reseau.conversation_a_trois("conv-1");
    essai::AppareilEssai a1(service), a2(service), b1(service);
    a1.installer(reseau.a1);
    a2.installer(reseau.a2);
    b1.installer(reseau.b1);

    const std::string appel = "0123456789abcdef0123456789abcdef";
    const auto cle = cle_appel(*a1.etat, "conv-1", appel).value();
    // 43 characters is what a 32-byte key takes in base64 without padding: 256 bits at 6 bits a
    // character, rounded up.
    EXPECT_EQ(cle.get<std::string>().size(), 43u);
    EXPECT_EQ(cle_appel(*a2.etat, "conv-1", appel).value(), cle);
    EXPECT_EQ(cle_appel(*b1.etat, "conv-1", appel).value(), cle);
    // The same hexadecimal digits in capitals give another key: the call identifier counts as
    // written, so devices have to agree on its case.
    EXPECT_NE(cle_appel(*b1.etat, "conv-1", "0123456789ABCDEF0123456789ABCDEF").value(), cle);
    EXPECT_EQ(erreur(cle_appel(*b1.etat, "conv-9", appel)), "conversation inconnue sur cet appareil");
    // Any text serves as context for the plain key.
    EXPECT_TRUE(cle_appel(*b1.etat, "conv-1", "appel-court"));

    int rattrapages = 0, synchronisations = 0;
    // The first callback stands for the full synchronisation, the second for the catch-up of one
    // conversation. Each counts its calls and returns its own event type, so both the counters and
    // the "nouveaux" list show which one ran.
    SynchronisationAppel upkeep{
        [&](EspacePersonnel&) {
            ++synchronisations;
            return chiffrement::ResultatService<JsonE2e>(JsonE2e::array({{{"type", "groupe"}}}));
        },
        [&](EspacePersonnel&, std::string_view) {
            ++rattrapages;
            return chiffrement::ResultatService<JsonE2e>(JsonE2e::array({{{"type", "message"}}}));
        }};
    // Epoch 1 is already reached on this device. One catch-up still runs, and its event comes back
    // beside the key; no full synchronisation is needed.
    auto sync = cle_appel_synchronisee(*b1.etat, "conv-1", appel, 1, upkeep);
    ASSERT_TRUE(sync) << sync.error();
    EXPECT_EQ(sync->dump(), R"({"cle":)" + cle.dump() + R"(,"epoque":1,"nouveaux":[{"type":"message"}]})");
    EXPECT_EQ(rattrapages, 1);
    EXPECT_EQ(synchronisations, 0);

    // An epoch still ahead after the second catch-up fails with the one text.
    EXPECT_EQ(erreur(cle_appel_synchronisee(*b1.etat, "conv-1", appel, 2, upkeep)),
              "Connexion chiffrée impossible, réessayez.");
    // The counter goes from 1 to 3: the call asking for epoch 2 caught up twice before giving up.
    EXPECT_EQ(rattrapages, 3);
    // A conversation this device is not in is synchronised first.
    EXPECT_EQ(erreur(cle_appel_synchronisee(*b1.etat, "conv-9", appel, std::nullopt, upkeep)),
              "Connexion chiffrée impossible, réessayez.");
    EXPECT_EQ(synchronisations, 1);

    // Each value breaks one rule: 31 characters, 33 characters, a letter that is not hexadecimal,
    // and a dash. The plain cle_appel above accepts any text, so this check belongs to the
    // synchronised form.
    for (const std::string mauvais : {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                                      "0123456789abcdeg0123456789abcdef", "0123456789abcdef-123456789abcdef"})
        EXPECT_EQ(erreur(cle_appel_synchronisee(*b1.etat, "conv-1", mauvais, std::nullopt, upkeep)),
                  "Connexion chiffrée impossible, réessayez.")
            << mauvais;
    EXPECT_EQ(erreur(cle_appel_synchronisee(*b1.etat, "", appel, std::nullopt, upkeep)),
              "Connexion chiffrée impossible, réessayez.");
    // The four are one for the first call, two for the epoch ahead and one for conv-9. The four
    // malformed identifiers and the empty conversation name add none.
    EXPECT_EQ(rattrapages, 4) << "a malformed argument is refused before any upkeep";
}

}  // namespace
}  // namespace tarvenn::e2e
