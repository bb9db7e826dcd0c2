/*
 * Checks how trusted authorities become OpenSSL stores shared between connections. An Autorites
 * object takes the path of a system bundle, then returns a store for the PEM text of a request's
 * own authorities, or null when the set cannot be read whole. The tests install such a store into
 * a bare SSL_CTX and ask OpenSSL directly what it trusts, with no network involved. Three
 * generated authorities play the system's, the request's own and an unrelated one.
 */
#include "execution/http/autorites.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "fakes/certificats_factices.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn::execution::http {
namespace {

// Stands in for a connection's TLS context. It owns one reference to the SSL_CTX, so copying is
// deleted: a copy would release a reference it never took.
struct Contexte {
    Contexte() : ssl(SSL_CTX_new(TLS_client_method())) {}
    ~Contexte() { SSL_CTX_free(ssl); }
    Contexte(const Contexte&) = delete;
    Contexte& operator=(const Contexte&) = delete;
    // The pointer is borrowed from the context and must not be freed. It is fetched anew on each
    // call because installer() replaces the store.
    X509_STORE* magasin() const { return SSL_CTX_get_cert_store(ssl); }
    SSL_CTX* ssl;
};

// Whether `magasin` trusts the server certificate of `c` (its authority alone in the chain).
bool fait_confiance(X509_STORE* magasin, const fakes::CertificatsFactices& c) {
    // The BIO reads the PEM text in place, so the text must outlive it; the parsed certificate is
    // independent and the BIO can go at once.
    BIO* bio = BIO_new_mem_buf(c.certificat_pem.data(), static_cast<int>(c.certificat_pem.size()));
    X509* certificat = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509_STORE_CTX* verification = X509_STORE_CTX_new();
    // The null test comes first so that an unreadable certificate ends as false. No intermediates
    // are passed, so the issuer must be in the store itself.
    const bool ok = certificat != nullptr &&
                    X509_STORE_CTX_init(verification, magasin, certificat, nullptr) == 1 &&
                    X509_verify_cert(verification) == 1;
    X509_STORE_CTX_free(verification);
    X509_free(certificat);
    return ok;
}

class AutoritesTest : public ::testing::Test {
  protected:
    // Dereferences without checking, which is why the tests assert that fonctions_curl() has a
    // value first.
    const commun::FonctionsCurl& curl() const { return *commun::fonctions_curl(); }

    const fakes::CertificatsFactices systeme = fakes::generer_certificats_factices();
    const fakes::CertificatsFactices propre = fakes::generer_certificats_factices();
    const fakes::CertificatsFactices autre = fakes::generer_certificats_factices();
    fakes::DossierTemporaire dossier;
};

// One ready store per trusted set, whatever the number of connections: the system's alone, and the system's
// with each request's own authorities; each trusts its set and nothing more.
TEST_F(AutoritesTest, UnMagasinParEnsembleDAutorites) {
    ASSERT_TRUE(commun::fonctions_curl().has_value());
    // The system's authorities are given as a file path and a request's own as PEM text, hence the
    // temporary file for the first only.
    Autorites autorites(ConfianceSysteme{dossier.ecrire("paquet.pem", systeme.autorite_pem), std::nullopt});
    const auto seul = autorites.magasin(curl(), {});
    ASSERT_NE(seul, nullptr);
    // Equal pointers show that the store was kept, not rebuilt with the same content.
    EXPECT_EQ(autorites.magasin(curl(), {}), seul);
    const auto avec_propre = autorites.magasin(curl(), propre.autorite_pem);
    ASSERT_NE(avec_propre, nullptr);
    EXPECT_NE(avec_propre, seul);
    EXPECT_EQ(autorites.magasin(curl(), propre.autorite_pem), avec_propre);
    const auto avec_autre = autorites.magasin(curl(), autre.autorite_pem);
    EXPECT_NE(avec_autre, avec_propre);

    struct Cas {
        const char* nom;
        std::shared_ptr<const MagasinAutorites> magasin;
        bool systeme, propre, autre;
    };
    const std::vector<Cas> cas = {
        {"système seul", seul, true, false, false},
        {"système et propres", avec_propre, true, true, false},
        {"système et autres", avec_autre, true, false, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // A fresh context for each case, so trust installed by the previous one cannot help this
        // one.
        Contexte contexte;
        ASSERT_TRUE(c.magasin->installer(contexte.ssl));
        EXPECT_EQ(fait_confiance(contexte.magasin(), systeme), c.systeme);
        EXPECT_EQ(fait_confiance(contexte.magasin(), propre), c.propre);
        EXPECT_EQ(fait_confiance(contexte.magasin(), autre), c.autre);
    }
}

// Connections share the store without changing it: the checks curl set on the store it filled go to the
// connection, not to the store every other connection holds.
TEST_F(AutoritesTest, LesConnexionsPartagentLeMagasinSansLeChanger) {
    ASSERT_TRUE(commun::fonctions_curl().has_value());
    Autorites autorites(ConfianceSysteme{dossier.ecrire("paquet.pem", systeme.autorite_pem), std::nullopt});
    const auto magasin = autorites.magasin(curl(), propre.autorite_pem);
    ASSERT_NE(magasin, nullptr);

    Contexte premier, second;
    const unsigned long drapeaux = X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST;
    // Set on the store the context was created with, before installer() replaces it: these flags
    // must move to the connection and not be lost with the old store.
    X509_STORE_set_flags(premier.magasin(), drapeaux);
    ASSERT_TRUE(magasin->installer(premier.ssl));
    ASSERT_TRUE(magasin->installer(second.ssl));

    EXPECT_EQ(premier.magasin(), second.magasin());
    EXPECT_EQ(X509_VERIFY_PARAM_get_flags(SSL_CTX_get0_param(premier.ssl)) & drapeaux, drapeaux);
    // Flags left on the shared store would change verification for the second connection too.
    EXPECT_EQ(X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(premier.magasin())), 0u);
    EXPECT_EQ(X509_VERIFY_PARAM_get_flags(SSL_CTX_get0_param(second.ssl)) & drapeaux, 0u);
    // One object from the bundle and one from the request's authorities; installing the store
    // twice added none.
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(second.magasin())), 2);
}

// No store where curl must read the authorities itself and report what it finds: a bundle or a request's
// own authorities that do not read whole, or no bundle at all.
TEST_F(AutoritesTest, SansMagasinQuandLesAutoritesNeSeLisentPasEntieres) {
    ASSERT_TRUE(commun::fonctions_curl().has_value());
    // The markers are well formed but "!" is not base64, so the block is found and then fails to
    // decode. It follows a good certificate, so a reader that stopped at the damage would still
    // hold one authority.
    const std::string abime = "-----BEGIN CERTIFICATE-----\nMIIB!!!!\n-----END CERTIFICATE-----\n";
    struct Cas {
        const char* nom;
        std::optional<std::string> paquet;
        std::string propres;
        bool magasin;
    };
    const std::vector<Cas> cas = {
        {"paquet abîmé", systeme.autorite_pem + abime, "", false},
        {"paquet abîmé, propres saines", systeme.autorite_pem + abime, propre.autorite_pem, false},
        {"propres abîmées", systeme.autorite_pem, propre.autorite_pem + abime, false},
        {"sans paquet", std::nullopt, propre.autorite_pem, false},
        {"paquet absent", "", propre.autorite_pem, false},
        {"tout sain", systeme.autorite_pem, propre.autorite_pem, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        std::optional<std::string> fichier;
        // Three situations: no bundle configured, a path where nothing was written, and a real
        // file.
        if (c.paquet)
            fichier = c.paquet->empty() ? (dossier.chemin() / "absent.pem").string()
                                        : dossier.ecrire("paquet.pem", *c.paquet);
        // A new object for each case, because the bundle is rewritten under the same path and
        // stores are kept once built.
        Autorites autorites(ConfianceSysteme{fichier, std::nullopt});
        EXPECT_EQ(autorites.magasin(curl(), c.propres) != nullptr, c.magasin);
    }
}

}  // namespace
}  // namespace tarvenn::execution::http
