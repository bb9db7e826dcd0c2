// The switch's encryption policy: block reading and writing, fingerprints and PEM certificates, the refusal
// reasons, trust modes and texts, the system authorities, and adoption with its file, restart and deferral.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "banc_supervision.h"
#include "coeur/acces_coeur.h"
#include "commun/json_analyse.h"
#include "fakes/certificats_factices.h"
#include "supervision/acces_supervision.h"
#include "supervision/confiance_tls.h"
#include "supervision/module_supervision.h"

namespace tarvenn::supervision::test {
namespace {

// A certificate made at test time with its fingerprint, upper case with colons as `openssl x509 -fingerprint`
// prints it.
struct Certificat {
    std::string pem;
    // The form the code under test returns: 64 lower-case hexadecimal digits without separators.
    std::string empreinte;
    std::string empreinte_openssl;
};

// Callers that need two distinct certificates call this twice, so each call has to produce a new
// one with its own fingerprint.
Certificat certificat() {
    Certificat c;
    c.pem = fakes::generer_certificats_factices().certificat_pem;
    const auto der = pem_certificat(c.pem);
    EXPECT_TRUE(der);
    unsigned char h[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The digest is taken over the decoded DER bytes, not the PEM text, so line breaks and blanks
    // in the PEM don't change the fingerprint.
    EVP_Digest(der->data(), der->size(), h, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    static const char* HEX = "0123456789ABCDEF";
    // Each byte gives two digits, high half first: 0xAB becomes "ab" in one form and "AB" in the
    // other. The colon goes in front of every byte but the first, so none is left at the end.
    for (unsigned int i = 0; i < n; ++i) {
        c.empreinte += {hex[h[i] >> 4], hex[h[i] & 15]};
        if (i) c.empreinte_openssl += ':';
        c.empreinte_openssl += {HEX[h[i] >> 4], HEX[h[i] & 15]};
    }
    return c;
}

// A block that is accepted for server pbx.example:5070 and user p-12. It relies on the authorities
// and so carries no certificate or fingerprint. Tests change a copy of it, which ties a refusal to
// the field they changed.
BlocChiffrement bloc_autorite() {
    return {
        1,           "tls", "pbx.example:5070", "sip:p-12@pbx.example:5070;transport=tls", "autorite", "", "",
        "srtp-mand", false};
}

TEST(Chiffrement, LectureEtEcritureDuBloc) {
    // The result is dereferenced unchecked, so the texts passed here must be valid JSON; the
    // faults under test lie in the structure.
    const auto doc = [](std::string_view texte) { return *commun::analyser_json_strict(texte); };
    // The keys come in another order than the written form, with an unknown one among them. The
    // absent certificate and fingerprint are read as empty, and the absent "obligatoire" as false.
    const auto lu = lire_bloc_chiffrement(
        doc(R"({"chiffrement":{"mediaenc":"srtp-mand","version":1,"transport":"tls","serveur":"s","uri":"u",)"
            R"("verification":"autorite","inconnu":[1]}})"));
    ASSERT_TRUE(lu);
    EXPECT_EQ(*lu, (BlocChiffrement{1, "tls", "s", "u", "autorite", "", "", "srtp-mand", false}));
    // Writing puts out every field in a fixed order, including those that were absent when read.
    EXPECT_EQ(json_bloc_chiffrement(*lu).dump(),
              R"({"version":1,"transport":"tls","serveur":"s","uri":"u","verification":"autorite",)"
              R"("certificat":"","empreinte":"","mediaenc":"srtp-mand","obligatoire":false})");
    // In order: "mediaenc" missing, a negative version, a text where a boolean is expected, a
    // block that isn't an object, and a document whose root is an array.
    for (
        const char* illisible :
        {R"({"chiffrement":{"version":1,"transport":"tls","serveur":"s","uri":"u","verification":"a"}})",
         R"({"chiffrement":{"version":-1,"transport":"tls","serveur":"s","uri":"u","verification":"a","mediaenc":"m"}})",
         R"({"chiffrement":{"version":1,"transport":"tls","serveur":"s","uri":"u","verification":"a","mediaenc":"m","obligatoire":"oui"}})",
         R"({"chiffrement":"non"})", R"([1])"})
        EXPECT_FALSE(lire_bloc_chiffrement(doc(illisible))) << illisible;
}

TEST(Chiffrement, EmpreintesEtCertificats) {
    const auto c = certificat();
    // Reading trims the blanks, drops the colons and lowers the case, so the form printed by
    // openssl and the plain one compare equal.
    EXPECT_EQ(lire_empreinte_sha256(" " + c.empreinte_openssl + "\n"), c.empreinte);
    // Two digits short: 62 instead of 64.
    EXPECT_FALSE(lire_empreinte_sha256(c.empreinte.substr(2)));
    // The length is right, 63 digits and one letter, but "g" isn't hexadecimal.
    EXPECT_FALSE(lire_empreinte_sha256(c.empreinte.substr(1) + "g"));

    const auto der = pem_certificat("\n" + c.pem + "  \n");
    ASSERT_TRUE(der);
    // Going from DER to PEM and back must give the same bytes, because the normalised PEM replaces
    // the text received.
    EXPECT_EQ(pem_certificat(pem_depuis_der(*der)), der);
    // One certificate exactly: a second one, or any text after the end marker, makes the whole
    // unreadable, while blanks around it are accepted.
    EXPECT_FALSE(pem_certificat(c.pem + c.pem));
    EXPECT_FALSE(pem_certificat(c.pem + "x"));
    // Markers around Base64 aren't enough; the decoded bytes have to form a certificate.
    EXPECT_FALSE(pem_certificat("-----BEGIN CERTIFICATE-----\nMAAAAA==\n-----END CERTIFICATE-----\n"));
    const auto lignes = pem_depuis_der(*der);
    EXPECT_TRUE(lignes.starts_with("-----BEGIN CERTIFICATE-----\n"));
    // The opening line takes 28 characters with its line break, so the search starts on the first
    // data line and the difference is that line's length, 64.
    EXPECT_EQ(lignes.find('\n', 28) - 28, 64u);
}

TEST(Chiffrement, RaisonsDeRefus) {
    const auto c = certificat();
    struct Cas {
        // Applied to a fresh copy of the reference block, so cases don't influence one another.
        std::function<void(BlocChiffrement&)> modifier;
        std::string serveur;
        std::optional<std::string> raison;
    };
    // Server and address are compared without regard to case, and the station's server is trimmed
    // first. The "transport" field, in contrast, must be exactly "tls". A blank station server
    // matches no block. A certificate that comes with a block is checked against its fingerprint
    // even when the verification relies on the authorities.
    const std::vector<Cas> cas = {
        {[](auto&) {}, " PBX.example:5070 ", std::nullopt},
        {[](auto& b) { b.uri = "SIP:P-12@PBX.EXAMPLE:5070;transport=TLS"; }, "pbx.example:5070",
         std::nullopt},
        {[](auto& b) { b.version = 2; }, "pbx.example:5070", "version inconnue"},
        {[](auto& b) { b.transport = "TLS"; }, "pbx.example:5070", "transport autre que tls"},
        {[](auto& b) { b.mediaenc = "srtp"; }, "pbx.example:5070", "chiffrement de la voix inconnu"},
        {[](auto&) {}, "  ", "serveur différent de celui du poste"},
        {[](auto&) {}, "autre.example:5070", "serveur différent de celui du poste"},
        {[](auto& b) { b.uri = "sip:p-12@pbx.example:5070"; }, "pbx.example:5070",
         "adresse du compte inattendue"},
        {[](auto& b) { b.verification = "aucune"; }, "pbx.example:5070", "vérification inconnue"},
        {[&](auto& b) { b.certificat = c.pem, b.empreinte = std::string(64, '0'); }, "pbx.example:5070",
         "empreinte différente du certificat"},
        {[&](auto& b) {
             // Pinning accepts the fingerprint in the colon form printed by openssl.
             b.verification = "epinglage", b.certificat = c.pem, b.empreinte = c.empreinte_openssl;
         },
         "pbx.example:5070", std::nullopt},
        {[&](auto& b) { b.verification = "epinglage", b.certificat = c.pem + c.pem; }, "pbx.example:5070",
         "certificat illisible"},
        {[&](auto& b) { b.verification = "epinglage", b.certificat = c.pem, b.empreinte = "xyz"; },
         "pbx.example:5070", "empreinte illisible"},
    };
    for (const auto& k : cas) {
        auto b = bloc_autorite();
        k.modifier(b);
        // The user is passed with blanks around it and must still match the one in the block's
        // address.
        EXPECT_EQ(raison_refus_bloc(b, k.serveur, " p-12 "), k.raison) << k.raison.value_or("accepté");
    }
}

TEST(Chiffrement, ModesEtTextesDeConfiance) {
    const auto c = certificat();
    auto epingle = bloc_autorite();
    epingle.verification = "epinglage";
    epingle.certificat = c.pem;
    epingle.empreinte = c.empreinte;
    // The expected text is the PEM rebuilt from the DER bytes, since the trust carries that form
    // and not the text as received.
    const auto pem = pem_depuis_der(*pem_certificat(c.pem));
    // Without a block there is no trust at all, whatever the second argument.
    EXPECT_EQ(verification_bloc(std::nullopt, true), std::nullopt);
    EXPECT_EQ(verification_bloc(bloc_autorite(), true), (Confiance{ModeConfiance::Autorites, std::nullopt}));
    // For a pinned block, the second argument decides whether the authorities are accepted beside
    // the pinned certificate.
    EXPECT_EQ(verification_bloc(epingle, false), (Confiance{ModeConfiance::Epingle, pem}));
    EXPECT_EQ(verification_bloc(epingle, true), (Confiance{ModeConfiance::AutoritesEtEpingle, pem}));
    // The fingerprint no longer matches the certificate, so the block gives no trust; it doesn't
    // fall back to the authorities even though they are allowed here.
    epingle.empreinte = std::string(64, 'f');
    EXPECT_EQ(verification_bloc(epingle, true), std::nullopt);

    // In the mixed mode the pinned certificate comes first and one blank line separates the two
    // texts. A line break already at the head of the authorities isn't doubled, and blank
    // authorities add nothing, not even the separator.
    const Confiance mixte{ModeConfiance::AutoritesEtEpingle, "P\n"};
    EXPECT_EQ(texte_de_confiance(mixte, "A\n"), "P\n\nA\n");
    EXPECT_EQ(texte_de_confiance(mixte, "\nA\n"), "P\n\nA\n");
    EXPECT_EQ(texte_de_confiance(mixte, " \n"), "P\n");
    // The pinned mode leaves the authorities out even when their text is available.
    EXPECT_EQ(texte_de_confiance(Confiance{ModeConfiance::Epingle, "P\n"}, "A\n"), "P\n");
    EXPECT_EQ(texte_de_confiance(Confiance{ModeConfiance::Autorites, std::nullopt}, "A\n"), "A\n");
    EXPECT_EQ(texte_de_confiance(std::nullopt, "A\n"), std::nullopt);
}

TEST(Chiffrement, AutoritesDuSysteme) {
    fakes::DossierTemporaire dossier;
    const auto a = certificat().pem;
    const auto b = certificat().pem;
    // The heading and the text between the certificates must be skipped, as authority files often
    // carry such lines.
    const auto fichier = dossier.ecrire("deux.pem", "en-tête\n" + a + "texte\n" + b);
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once the environment changes.
    const char* dossiers = std::getenv("SSL_CERT_DIR");
    const std::optional<std::string> dossiers_avant =
        dossiers ? std::optional<std::string>(dossiers) : std::nullopt;
    // With the folder variable removed, the authorities come from the test's file alone and the
    // result can be compared exactly.
    unsetenv("SSL_CERT_DIR");
    setenv("SSL_CERT_FILE", fichier.c_str(), 1);
    const auto texte = autorites_systeme();
    unsetenv("SSL_CERT_FILE");
    if (dossiers_avant) setenv("SSL_CERT_DIR", dossiers_avant->c_str(), 1);
    // Both certificates are found, in file order and each in normalised form, and the surrounding
    // text is gone.
    EXPECT_EQ(texte, pem_depuis_der(*pem_certificat(a)) + pem_depuis_der(*pem_certificat(b)));
}

// An engine that only counts stop requests.
class MoteurCompteur final : public moteur::MoteurSip {
  public:
    moteur::ReceptionReponse envoyer_commande(const moteur::CommandeMoteur&) override { return {}; }
    void arreter_moteur() override { ++arrets; }
    // Both ways of stopping count alike, so the test doesn't depend on which one a restart uses.
    void arreter_moteur_avant(std::chrono::nanoseconds) override { ++arrets; }
    bool refaire_connexions(const std::optional<std::string>&) override { return false; }
    bool garder_appel_qui_sonne(const std::optional<std::string>&) override { return false; }
    bool sonder_flux_sip(std::string_view, std::string_view) override { return false; }
    int etat_sonde_reseau() override { return 0; }
    bool reinscrire_connexions_neuves(const std::optional<std::string>&) override { return false; }
    // Atomic because the stop may be requested from another thread while the test polls the count.
    std::atomic<int> arrets{0};
};

TEST(Chiffrement, AdoptionFichierRedemarrageEtReport) {
    BancSupervision banc("/nulle/part/baresip");
    banc.comptes(moteur::CompteStandard{"pbx.example:5070", "p-12", "s"});
    auto engin = std::make_shared<MoteurCompteur>();
    // The restart at the end needs an engine in place, since its stop is what the counter sees.
    tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->moteur = engin;
    const auto fichier = banc.donnees() / "chiffrement-standard.json";
    // The adopted blocks as saved, once the core's pending saves are done.
    auto sur_disque = [&] {
        banc.c->ecrivain.vider();
        return charger_blocs_adoptes(banc.donnees());
    };

    auto bloc = bloc_autorite();
    // A first block is saved but doesn't restart the engine when the last argument is false.
    adopter_chiffrement_standard(*banc.c, bloc, "pbx.example:5070", "p-12", false);
    EXPECT_EQ(sur_disque(), std::vector<BlocChiffrement>{bloc});
    EXPECT_EQ(banc.generation(), 0u);
    // With the file deleted, its absence after the next adoption proves that nothing was written.
    std::filesystem::remove(fichier);
    // The same block again: nothing is written.
    adopter_chiffrement_standard(*banc.c, bloc, "pbx.example:5070", "p-12", true);
    // Pending saves are completed first; otherwise a late write could go unnoticed.
    banc.c->ecrivain.vider();
    EXPECT_FALSE(std::filesystem::exists(fichier));
    // Only `uri` or `obligatoire` changed: rewritten, no restart.
    bloc.obligatoire = true;
    adopter_chiffrement_standard(*banc.c, bloc, "PBX.example:5070", "p-12", true);
    EXPECT_EQ(sur_disque(), std::vector<BlocChiffrement>{bloc});
    EXPECT_EQ(banc.generation(), 0u);

    // A new verification while a call is open: the restart waits.
    const auto c = certificat();
    // The verification, certificate and fingerprint change together, because a pinned block is
    // only valid when the last two match.
    bloc.verification = "epinglage";
    bloc.certificat = c.pem;
    bloc.empreinte = c.empreinte_openssl;
    {
        // The lock ends with this block, before the adoption below, which has to look at the open
        // calls.
        auto e = tarvenn::coeur::etat_coeur(*banc.c).verrouiller();
        coeur::creer_appel(e->appels, coeur::Sens::entrant, "sip:1@x", std::nullopt, std::nullopt, 0);
    }
    adopter_chiffrement_standard(*banc.c, bloc, "pbx.example:5070", "p-12", true);
    // The restart is remembered in the supervision's state and the generation doesn't move while
    // the call lasts.
    EXPECT_TRUE(supervision::etat_supervision(*banc.c).verrouiller()->redemarrage_differe);
    EXPECT_EQ(banc.generation(), 0u);

    // Without an open call, a new fingerprint restarts the engine at once.
    {
        // The call is removed directly from the state, without an end-of-call event, so the
        // adoption below is what triggers the restart. The engine is put back for its stop to be
        // counted.
        auto e = tarvenn::coeur::etat_coeur(*banc.c).verrouiller();
        e->appels.appels.clear();
        e->moteur = engin;
    }
    const auto autre = certificat();
    bloc.certificat = autre.pem;
    bloc.empreinte = autre.empreinte;
    adopter_chiffrement_standard(*banc.c, bloc, "pbx.example:5070", "p-12", true);
    // The restart goes on in the background, so the new generation and the single stop are awaited
    // rather than read at once.
    ASSERT_TRUE(essai::attendre_que([&] { return banc.generation() == 1u; }));
    ASSERT_TRUE(essai::attendre_que([&] { return engin->arrets == 1; }));
    // Called on the spot: the whole file is read as text to check its layout, which a parsed
    // comparison wouldn't show.
    const auto texte = [&] {
        std::ifstream f(fichier);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }();
    // The file holds an array of blocks, indented by two spaces, with the version as the first
    // key.
    EXPECT_TRUE(texte.starts_with("[\n  {\n    \"version\": 1,\n"));
}

}  // namespace
}  // namespace tarvenn::supervision::test
