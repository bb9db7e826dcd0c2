// The device key's four commands over the vault form of the key, with a scripted owner confirmation: state,
// creation, challenge checks, prompt texts, refusals, deterministic signatures checked by OpenSSL.
#include "commun/base64.h"
#include "commun/hex.h"
#include "essai_compte.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace tarvenn::compte {
namespace {

using commun::Json;

// Runs the device key commands against an in-memory vault and a scripted confirmation, reading
// each reply as JSON text, or as an error text after an exclamation mark. A signing request passes
// through the challenge check, the key lookup and the owner's prompt before a signature comes
// back; the recorded prompt reasons show how far each request went. Tests also write the vault
// entry directly, to fix the key or spoil it. Signatures are verified by OpenSSL from the values
// in the replies.
bool verifie_par_openssl(const std::vector<std::uint8_t>& publique, const std::string& message,
                         const std::vector<std::uint8_t>& der) {
    const unsigned char* p = publique.data();
    EVP_PKEY* cle = d2i_PUBKEY(nullptr, &p, static_cast<long>(publique.size()));
    if (!cle) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok =
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, cle) == 1 &&
        EVP_DigestVerify(ctx, der.data(), der.size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(cle);
    return ok;
}

// Text that cannot be decoded becomes an empty vector, which then fails the verification or
// comparison instead of being dereferenced.
std::vector<std::uint8_t> base64(const Json& texte) {
    return commun::decoder_base64(texte.get<std::string>()).value_or(std::vector<std::uint8_t>{});
}

class CleAppareilCommandes : public SocleCompte {
  protected:
    // Leaving out the reason sends JSON null, which is not the same as a blank text: the two lead
    // to different prompt wordings.
    std::string signer(const Json& defi, const Json& raison = nullptr) {
        return executer("cle_appareil_signer", {{"defi", defi}, {"raison", raison}});
    }
    std::vector<std::string> raisons() {
        // The list is copied while the lock is held, since a command may be adding a reason from
        // another thread.
        std::lock_guard garde(systeme->verrou);
        return systeme->raisons;
    }
};

TEST_F(CleAppareilCommandes, SansCle) {
    EXPECT_EQ(executer("cle_appareil_etat"), R"({"cleId":null,"clePublique":null})");
    EXPECT_EQ(signer("abcdefghijklmnop="), "!Aucune clé d'appareil : créez-la d'abord.");
    EXPECT_TRUE(raisons().empty());
    // Erasing when there is no key succeeds as well, so it can be repeated.
    EXPECT_EQ(executer("cle_appareil_effacer"), "null");
}

TEST_F(CleAppareilCommandes, CreerSignerEffacer) {
    auto premiere = Json::parse(executer("cle_appareil_creer"));
    auto seconde = Json::parse(executer("cle_appareil_creer"));
    // Creating again replaces the key: the state below reports the second one, and the first can
    // no longer sign.
    EXPECT_NE(premiere["cleId"], seconde["cleId"]);
    EXPECT_EQ(seconde["protection"], "trousseau");
    // 91 bytes of public key make 31 Base64 groups, so 124 characters.
    EXPECT_EQ(seconde["clePublique"].get<std::string>().size(), 124u);
    EXPECT_EQ(seconde["cleId"].get<std::string>().size(), 32u);
    EXPECT_EQ(Json::parse(executer("cle_appareil_etat")),
              (Json{{"cleId", seconde["cleId"]}, {"clePublique", seconde["clePublique"]}}));

    // Surrounding white space is trimmed; the same challenge gives the same signature.
    auto a = Json::parse(signer(" abcdefghijklmnop=\n"));
    auto b = Json::parse(signer("abcdefghijklmnop=", "   "));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a["cleId"], seconde["cleId"]);
    EXPECT_EQ(a["signatureP1363"].get<std::string>().size(), 88u);
    // The verified message holds the challenge without its surrounding white space, which shows
    // that trimming happens before signing.
    EXPECT_TRUE(verifie_par_openssl(base64(seconde["clePublique"]),
                                    "repondeur-appareil.v1.abcdefghijklmnop=", base64(a["signature"])));
    // An absent reason gives the first text, a reason made of blanks the second.
    EXPECT_EQ(raisons(),
              (std::vector<std::string>{"Se connecter avec cet appareil", "Confirmer votre identité"}));

    EXPECT_EQ(executer("cle_appareil_effacer"), "null");
    EXPECT_EQ(executer("cle_appareil_etat"), R"({"cleId":null,"clePublique":null})");
}

TEST_F(CleAppareilCommandes, CleRangeeConnue) {
    coffre->secrets["cle-appareil-v1"] = "C9A33FD42F18C48941B41A0696DA0F935378B36705BD3DBEF819BBB771F86744\n";
    auto r = Json::parse(signer(" abcdefghijklmnop= ", "Approuver"));
    EXPECT_EQ(commun::encoder_hex(base64(r["signature"])),
              "304402200bba022fa63f3777a7b1de7ab27f3ddd837595e4be5f7a7be4b19eeeef2bd89b022046f217132be3e94dde"
              "1a374e7f085"
              "3c148932632f2192eb7717803cc42bfc02a");
    EXPECT_EQ(r["signatureP1363"],
              "C7oCL6Y/N3ensd56sn893YN1leS+X3p75LGe7u8r2JtG8hcTK+PpTd4aN05/CFPBSJMmMvIZLrdxeAPMQr/AKg==");
    EXPECT_EQ(r["cleId"], "5a7a78cca4a0f420d9bc62bb669c3c27");
    EXPECT_EQ(raisons(), std::vector<std::string>{"Approuver"});

    // The entry is changed behind the commands' back and the next command sees it, so the key is
    // read from the vault again. Spoiled text is an error, distinct from the null fields that mean
    // no key.
    coffre->secrets["cle-appareil-v1"] = "pas de l'hexadécimal";
    EXPECT_EQ(executer("cle_appareil_etat"), "!clé d'appareil illisible");
}

TEST_F(CleAppareilCommandes, DefisEtRefus) {
    ASSERT_NE(executer("cle_appareil_creer").front(), '!');
    // Lengths 15 and 513 sit just outside the accepted 16 to 512; the other four have a valid
    // length but one forbidden character each.
    for (const std::string& defi : {std::string(15, 'a'), std::string(513, 'a'),
                                    std::string("abcdefgh+ijklmnop"), std::string("abcdefgh/ijklmnop"),
                                    std::string("abcdefgh.ijklmnop"), std::string("abcdefgh ijklmnop")})
        EXPECT_EQ(signer(defi), "!Défi illisible : demandez-en un nouveau au service.") << defi;
    EXPECT_NE(signer(std::string(512, 'a')).front(), '!');
    EXPECT_NE(signer(std::string(16, '=')).front(), '!');
    // Only the two accepted challenges reached the owner; the six malformed ones were turned away
    // without a prompt.
    EXPECT_EQ(raisons().size(), 2u);

    // The owner declines: no signature.
    systeme->confirmation = natif::ResultatBiometrie{false, "annule"};
    EXPECT_EQ(signer("abcdefghijklmnop="), "!Confirmation biométrique refusée.");
    systeme->confirmation = natif::ResultatBiometrie{false, "erreur"};
    EXPECT_EQ(signer("abcdefghijklmnop="), "!La confirmation biométrique a échoué.");
    // Without a key the command stops before any prompt; the signing operation itself asks first.
    coffre->secrets.erase("cle-appareil-v1");
    EXPECT_EQ(signer("abcdefghijklmnop="), "!Aucune clé d'appareil : créez-la d'abord.");
    // Two accepted and two declined requests make four prompts; the request without a key added
    // none.
    EXPECT_EQ(raisons().size(), 4u);
    // Confirmation succeeds again, so the error below can come only from the missing key.
    systeme->confirmation = natif::ResultatBiometrie{true, {}};
    EXPECT_EQ(services->signer_avec_cle_appareil({'m'}, "x"),
              std::unexpected(std::string("Aucune clé d'appareil : créez-la d'abord.")));
    EXPECT_EQ(raisons().size(), 5u);
}

}  // namespace
}  // namespace tarvenn::compte
