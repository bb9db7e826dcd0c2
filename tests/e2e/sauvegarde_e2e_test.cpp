// The encrypted backup: the blob against the independent vector, refused blobs, a restore from the fake
// service, and a backup made on one device restored on another (and opened by an independent reader).
#include "e2e/sauvegarde_e2e.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "chiffrement-perso/enveloppe.h"
#include "chiffrement-perso/textes_signes.h"
#include "commun/hex.h"
#include "e2e/banc_service_e2e.h"
#include "e2e/enregistrement_appareil.h"

namespace tarvenn::e2e {
namespace {

using chiffrement::ErreurChiffrement;
using chiffrement::GenreErreur;
using chiffrement::Octets;

// Seals backups with a fixed salt, nonce and code so that their bytes can be compared, then
// damages them one part at a time to pin the error for each. The later tests run the whole path:
// sauvegarder_e2e sends a blob to the scripted service, and restaurer_e2e fetches one, opens it,
// registers a new device and writes the state file. Two rules run through them: a refused restore
// leaves no state file, and a refused backup sends nothing. SetUp scripts the ordinary answers,
// and servir supplies the blob to restore.
const Octets graine_maitre =
    commun::decoder_hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb").value();
// The expected text, compared byte for byte: members in byte order, no spaces, and the 32-byte
// seed as 43 characters of unpadded URL-alphabet base64.
const std::string clair_vecteur =
    R"({"carnet":{"contacts":{}},"cleMaitre":"TM0Imyj_ltqdtsNG7BFOD1uKMZ81q6Yk2oz27U-4pvs","compteId":"cpt_1","historique":[],"v":1})";
// The typed form below reaches this one by dropping the hyphens, raising the case and reading o as
// 0 and i as 1.
const std::string code_vecteur = "0123456789ABCDEFGHJKMNPQ";
const std::string code_tape = "oi23-4567-89ab-cdef-ghjk-mnpq";  // the same code as a person types it
// Memory, then passes, at the lowest values that ouvrir_sauvegarde accepts, which keeps the many
// key derivations here short.
constexpr chiffrement::ParametresSauvegarde couts_bas{8192, 1};

SelSauvegarde sel_vecteur() {
    // These 16 characters fill bytes 16 to 31 of the blob. std::copy checks no bounds, so a longer
    // text would write past the array.
    const std::string texte = "sel-de-test-0001";
    SelSauvegarde sel{};
    std::copy(texte.begin(), texte.end(), sel.begin());
    return sel;
}

NonceSauvegarde nonce_vecteur() {
    NonceSauvegarde nonce{};
    for (std::size_t i = 0; i < nonce.size(); ++i)
        nonce[i] = static_cast<std::uint8_t>(i);
    return nonce;
}

// With salt and nonce fixed, the same text gives the same bytes. Sealing does not look at the
// content, which lets the tests seal malformed text; value() throws if the sealing itself fails.
Octets sceller(const std::string& clair, chiffrement::ParametresSauvegarde couts = couts_bas) {
    return sceller_sauvegarde(clair, code_vecteur, sel_vecteur(), nonce_vecteur(), couts).value();
}

std::string sha256_hex(const Octets& octets) {
    return commun::encoder_hex(chiffrement::sha256_parties({chiffrement::Vue(octets)}));
}

// Turns success into a word as well, so a blob that opens when it should be refused shows up as a
// plain mismatch.
std::string texte_erreur(const chiffrement::ResultatChiffrement<ContenuSauvegarde>& r) {
    return r ? std::string("ouverte") : chiffrement::afficher_erreur_chiffrement(r.error());
}

TEST(Sauvegarde, VecteurIndependant) {
    const auto maitre = chiffrement::PaireEd25519::depuis_graine(graine_maitre, "clé").value();
    EXPECT_EQ(std::string(*json_contenu_sauvegarde("cpt_1", maitre, {}, {})), clair_vecteur);

    const Octets blob = sceller(clair_vecteur);
    // A 44-byte header, 125 bytes of text and a 16-byte tag make 185.
    EXPECT_EQ(blob.size(), 185u);
    EXPECT_EQ(sha256_hex(blob), "17ba708bdc766ba3dda4b2e919f4f33be027369c8fcb42cf19b03abdd351f4df");

    auto ouvert = ouvrir_sauvegarde(blob, code_tape);
    ASSERT_TRUE(ouvert) << texte_erreur(ouvert);
    EXPECT_EQ(ouvert->compte_id, "cpt_1");
    EXPECT_EQ(ouvert->cle_maitre, maitre);
    EXPECT_TRUE(ouvert->carnet.contacts.empty());
    EXPECT_TRUE(ouvert->historique.empty());
}

TEST(Sauvegarde, BlobsRefuses) {
    const Octets blob = sceller(clair_vecteur);
    // Overwrites the two costs in the header, big-endian, without sealing again: 8191 becomes 00
    // 00 1F FF in bytes 8 to 11, and the passes go in bytes 12 to 15. Out-of-range costs must give
    // their own error, not the wrong-code one, so they are checked apart from the decryption.
    auto couts = [&](std::uint32_t m, std::uint32_t t) {
        Octets b = blob;
        for (int i = 0; i < 4; ++i) {
            b[8 + i] = static_cast<std::uint8_t>(m >> (24 - 8 * i));
            b[12 + i] = static_cast<std::uint8_t>(t >> (24 - 8 * i));
        }
        return b;
    };
    // Flips one bit. The positions used below follow the layout: magic up to byte 7, salt from 16,
    // nonce from 32, encrypted text from 44, tag at the end.
    auto change = [&](std::size_t position) {
        Octets b = blob;
        b[position] ^= 0x01;
        return b;
    };
    // Shared by a wrong code, a malformed code and altered bytes from the salt onwards, so the
    // message does not tell these apart.
    const std::string incorrect = "code de récupération incorrect";
    const std::string illisible = "format invalide : sauvegarde";
    const std::string parametres = "format invalide : paramètres de sauvegarde";
    // The cases follow the order of the checks. 59 bytes is one short of the header and tag
    // together, 44 + 16. Once decrypted, the text must be JSON, then hold a text compteId, then a
    // key: {"compteId":7} lacks the key as well, yet the account is what gets reported. A key of
    // 42 characters decodes to 31 bytes, so it passes as base64 and fails as a key.
    const struct {
        const char* nom;
        Octets blob;
        std::string code;
        std::string attendu;
    } cas[] = {
        {"mémoire 8191", couts(8191, 1), code_vecteur, parametres},
        {"mémoire 262145", couts(262145, 1), code_vecteur, parametres},
        {"0 passe", couts(8192, 0), code_vecteur, parametres},
        {"11 passes", couts(8192, 11), code_vecteur, parametres},
        {"tronqué à 59", Octets(blob.begin(), blob.begin() + 59), code_vecteur, illisible},
        {"autre magie", change(7), code_vecteur, illisible},
        {"sel", change(16), code_vecteur, incorrect},
        {"nonce", change(32), code_vecteur, incorrect},
        {"chiffré", change(44), code_vecteur, incorrect},
        {"étiquette", change(blob.size() - 1), code_vecteur, incorrect},
        {"autre code", blob, "1123456789ABCDEFGHJKMNPQ", incorrect},
        {"code mal formé", blob, "0123-4567", incorrect},
        {"clair vide", sceller(""), code_vecteur, illisible},
        {"clair non JSON", sceller("{\"compteId\":"), code_vecteur, illisible},
        {"compte absent", sceller(R"({"cleMaitre":"TM0Imyj_ltqdtsNG7BFOD1uKMZ81q6Yk2oz27U-4pvs"})"),
         code_vecteur, "format invalide : compte"},
        {"compte non texte", sceller(R"({"compteId":7})"), code_vecteur, "format invalide : compte"},
        {"clé absente", sceller(R"({"compteId":"cpt_1"})"), code_vecteur, "format invalide : clé maîtresse"},
        {"clé non base64", sceller(R"({"compteId":"cpt_1","cleMaitre":"TM0I+"})"), code_vecteur,
         "format invalide : base64"},
        {"clé de 31 octets",
         sceller(R"({"compteId":"cpt_1","cleMaitre":"TM0Imyj_ltqdtsNG7BFOD1uKMZ81q6Yk2oz27U-4pg"})"),
         code_vecteur, "format invalide : clé maîtresse"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(texte_erreur(ouvrir_sauvegarde(c.blob, c.code)), c.attendu) << c.nom;
    // The lowest accepted costs open.
    EXPECT_TRUE(ouvrir_sauvegarde(couts(8192, 1), code_vecteur));
}

TEST(Sauvegarde, CarnetEtHistoriqueIllisibles) {
    const std::string cle = R"("cleMaitre":"TM0Imyj_ltqdtsNG7BFOD1uKMZ81q6Yk2oz27U-4pvs","compteId":"cpt_1")";
    const std::string message =
        R"({"appareilId":"app_b","compteId":"cpt_2","contenu":"salut","conversationId":"c","genre":"texte","horodatage":5,"idClient":"e2e_1","preuve":null})";
    // Unlike compteId and cleMaitre, the key book and the history may be missing; both then read
    // as empty.
    auto ouvert = ouvrir_sauvegarde(sceller("{" + cle + "}"), code_vecteur);
    ASSERT_TRUE(ouvert);
    EXPECT_TRUE(ouvert->carnet.contacts.empty() && ouvert->historique.empty());

    // An unreadable key book is an empty one; one malformed message is skipped, the others are kept.
    ouvert = ouvrir_sauvegarde(
        sceller("{\"carnet\":5," + cle + ",\"historique\":[{\"genre\":1}," + message + "]}"), code_vecteur);
    ASSERT_TRUE(ouvert);
    EXPECT_TRUE(ouvert->carnet.contacts.empty());
    ASSERT_EQ(ouvert->historique.size(), 1u);
    EXPECT_EQ(ouvert->historique[0].contenu, "salut");
}

// Returns what the command prints on its standard output, or an empty text if it cannot be
// started. The exit status is dropped, so a caller sees a failure through the text alone.
std::string executer(const std::string& commande) {
    std::string texte;
    FILE* f = ::popen(commande.c_str(), "r");
    if (f == nullptr) return texte;
    char tampon[4096];
    std::size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, f)) > 0)
        texte.append(tampon, n);
    ::pclose(f);
    return texte;
}

class Restauration : public ::testing::Test {
  protected:
    // These are the answers that a successful registration and backup rely on. GET /sauvegarde is
    // left to servir, because its content changes from test to test.
    void SetUp() override {
        service.scripter("PUT", "/identite", {200, ""});
        service.scripter("POST", "/appareils", {200, ""});
        service.scripter("GET", "/keypackages/*", {200, R"({"enStock":0})"});
        service.scripter("POST", "/keypackages", {200, ""});
        service.scripter("PUT", "/sauvegarde", {200, ""});
    }
    void servir(const std::string& contenu) {
        service.scripter("GET", "/sauvegarde", {200, nlohmann::json{{"contenu", contenu}}.dump()});
    }
    std::size_t publications() {
        return std::ranges::count_if(service.requetes(),
                                     [](const auto& q) { return q.chemin == "/appareils"; });
    }

    fakes::ServiceE2eFactice service;
};

TEST_F(Restauration, DepuisLeServiceEtRefusSansTrace) {
    essai::AppareilEssai appareil(service);
    appareil.ouvrir_session("cpt_1");
    const Octets blob = sceller(clair_vecteur);
    Octets altere = blob;
    // Byte 50 lies in the encrypted text, past the 44-byte header, so the header still reads well
    // and the decryption is what fails.
    altere[50] ^= 0x80;
    const struct {
        std::string contenu, code, attendu;
    } refus[] = {
        {chiffrement::encoder_base64(chiffrement::Vue(altere)), code_tape, "code de récupération incorrect"},
        {chiffrement::encoder_base64(chiffrement::Vue(blob)), "0123-4567", "code de récupération incorrect"},
        {chiffrement::encoder_base64(chiffrement::Vue(blob).first(40)), code_tape,
         "format invalide : sauvegarde"},
        {"AAAA=", code_tape, "format invalide : base64"},
        // Another account's backup, even with its right code, does not become this session's device.
        {chiffrement::encoder_base64(
             chiffrement::Vue(sceller(std::regex_replace(clair_vecteur, std::regex("cpt_1"), "cpt_9")))),
         code_tape, "format invalide : compte"},
    };
    for (const auto& r : refus) {
        servir(r.contenu);
        auto resultat = restaurer_e2e(*appareil.etat, r.code, enregistrer_appareil_maintenant);
        ASSERT_FALSE(resultat);
        EXPECT_EQ(resultat.error(), r.attendu);
        // Checked after each refusal: neither a state file nor a registration request may exist,
        // so the blob has to be opened and its account compared before the service is told of a
        // device.
        EXPECT_FALSE(std::filesystem::exists(appareil.dossier / "etat.bin"));
        EXPECT_EQ(publications(), 0u);
    }

    // A registration the service refuses leaves nothing either.
    servir(chiffrement::encoder_base64(chiffrement::Vue(blob)));
    // Holds for one request; the retry below gets the ordinary 200 again. The file must still be
    // absent after the 500, so the state is not left on disk before the service has accepted the
    // device.
    service.scripter_une_fois("POST", "/appareils", {500, R"({"erreur":"plein"})"});
    EXPECT_EQ(restaurer_e2e(*appareil.etat, code_tape, enregistrer_appareil_maintenant).error(),
              "Refusé par le service (500 plein).");
    EXPECT_FALSE(std::filesystem::exists(appareil.dossier / "etat.bin"));

    auto resultat = restaurer_e2e(*appareil.etat, code_tape, enregistrer_appareil_maintenant);
    ASSERT_TRUE(resultat) << resultat.error();
    EXPECT_EQ(json_ouverture(*resultat).dump(),
              R"({"etat":"pret","appareilId":")" + resultat->appareil_id + "\"}");
    EXPECT_TRUE(std::regex_match(resultat->appareil_id, std::regex("app_[0-9a-f]{24}")));
    // Kept in a local copy because the iterator found next points into it. The search runs from
    // the end, since the refused attempt has already posted to /appareils once.
    const auto requetes = service.requetes();
    const auto publication = std::find_if(requetes.rbegin(), requetes.rend(),
                                          [](const auto& q) { return q.chemin == "/appareils"; });
    const auto corps = nlohmann::json::parse(publication->corps)["appareil"];
    // This is not the cleMaitre of the backup text: there the member carries the seed, and here it
    // must not.
    EXPECT_EQ(corps["cleMaitre"], "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zgw");
    EXPECT_EQ(corps["appareilId"], resultat->appareil_id);

    const auto espace = appareil.relire();
    EXPECT_EQ(espace.client.appareil_id, resultat->appareil_id);
    EXPECT_EQ(espace.client.cle_maitre->graine(), graine_maitre);
    // The new device has to be in its own directory, with an attestation that verifies under the
    // restored key.
    const auto propre = espace.client.annuaire.at(resultat->appareil_id);
    EXPECT_TRUE(chiffrement::verifier_attestation(propre));
}

TEST_F(Restauration, SauvegardeDUnAppareilRestaureeSurUnAutre) {
    essai::AppareilEssai a1(service);
    auto client = chiffrement::nouveau_client_avec_cle_maitresse("cpt_1", "app_a1");
    client.carnet.contacts["cpt_2"] = {"cle-de-b", true, false, {"ancienne"}};
    MessageLocal recu{"conv-1", "e2e_01", "cpt_2", "app_b1", "texte", "Bonjour l’équipe", 1700000000123, {}};
    recu.preuve =
        Preuve{1, "conv-1", "e2e_01", "app_b1", 1700000000123, "texte", "Bonjour l’équipe", "n", "s"};
    MessageLocal envoye{"conv-1", "e2e_02", "cpt_1", "app_a1", "texte", "Merci", 1700000000456, {}};
    a1.installer(client, {recu, envoye});

    const std::string code = nouveau_code_secours();
    // Two backups with the same code and the same state, so any difference between the blobs comes
    // from the sealing.
    ASSERT_TRUE(sauvegarder_e2e(*a1.etat, code));
    ASSERT_TRUE(sauvegarder_e2e(*a1.etat, code));
    std::vector<std::string> blobs;
    for (const auto& q : service.requetes())
        if (q.methode == "PUT" && q.chemin == "/sauvegarde")
            blobs.push_back(nlohmann::json::parse(q.corps)["contenu"].get<std::string>());
    ASSERT_EQ(blobs.size(), 2u);
    // 80 base64 characters cover 60 bytes: the header and the first 16 bytes of encrypted text.
    // The magic and the costs are the same in both, so a difference has to come from what follows
    // them.
    EXPECT_NE(blobs[0].substr(0, 80), blobs[1].substr(0, 80)) << "a fresh salt and nonce for every backup";

    // An independent reader opens what the program sealed, with the written costs.
    const auto normalise = chiffrement::normaliser_code(code).value();
    // The arguments go to the shell unquoted, which relies on the code and the blob holding no
    // character special to it. Error output is merged in, so a failing script makes the parse
    // below throw.
    const std::string clair =
        executer("/usr/bin/python3 " SCRIPT_SAUVEGARDE " " + normalise + " " + blobs[0] + " 2>&1");
    const auto document = nlohmann::json::parse(clair);
    EXPECT_EQ(document["compteId"], "cpt_1");
    EXPECT_EQ(document["historique"].size(), 2u);
    EXPECT_EQ(document["carnet"]["contacts"]["cpt_2"]["anciennes"][0], "ancienne");
    // One character is taken off because the script's output ends with one that was not sealed;
    // the 44 and 16 are the header and the tag.
    EXPECT_EQ(chiffrement::decoder_base64(blobs[0])->size(), 44 + (clair.size() - 1) + 16);

    essai::AppareilEssai a3(service);
    a3.ouvrir_session("cpt_1");
    servir(blobs[1]);
    auto resultat = restaurer_e2e(*a3.etat, code, enregistrer_appareil_maintenant);
    ASSERT_TRUE(resultat) << resultat.error();
    // A restore makes a new device instead of reviving the old one; the key book, the history with
    // its proof and the public master key carry over unchanged.
    EXPECT_NE(resultat->appareil_id, "app_a1");
    const auto espace = a3.relire();
    EXPECT_EQ(espace.client.carnet, client.carnet);
    EXPECT_EQ(espace.historique, (std::vector<MessageLocal>{recu, envoye}));
    EXPECT_EQ(espace.client.cle_maitre_publique, client.cle_maitre_publique);
}

TEST_F(Restauration, SansCleMaitresseRienNEstEnvoye) {
    essai::AppareilEssai appareil(service);
    appareil.installer(chiffrement::nouveau_client("cpt_1", "app_x").client);
    // This client has no master key, so the backup is refused even though the code is well formed.
    EXPECT_EQ(sauvegarder_e2e(*appareil.etat, code_vecteur).error(),
              "appareil non attesté par la clé maîtresse de son compte");
    // This one has its master key, which leaves the code as the reason for the refusal: IIII reads
    // as 1111 and is far short of 24 characters.
    auto client = chiffrement::nouveau_client_avec_cle_maitresse("cpt_1", "app_y");
    essai::AppareilEssai autre(service);
    autre.installer(client);
    EXPECT_EQ(sauvegarder_e2e(*autre.etat, "IIII").error(), "code de récupération incorrect");
    EXPECT_TRUE(
        std::ranges::none_of(service.requetes(), [](const auto& q) { return q.chemin == "/sauvegarde"; }));
}

}  // namespace
}  // namespace tarvenn::e2e
