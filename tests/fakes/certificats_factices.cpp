/*
 * Builds in memory a throwaway authority and a server certificate signed by it, and returns them
 * as PEM text with the server's private key and a fingerprint of its public key. The authority
 * comes first because the server certificate copies its name and key identifier and is signed with
 * its key. A failed OpenSSL step throws, and the owning pointers free what was already built.
 */
#include "fakes/certificats_factices.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvenn::fakes {

namespace {

// Taking the release function as a template argument keeps the deleter stateless and accepts
// functions of different signatures, such as BIO_free, whose result is ignored.
template <auto liberer>
struct Liberateur {
    template <class T>
    void operator()(T* p) const {
        liberer(p);
    }
};
using Cle = std::unique_ptr<EVP_PKEY, Liberateur<EVP_PKEY_free>>;
using Certificat = std::unique_ptr<X509, Liberateur<X509_free>>;
using Bio = std::unique_ptr<BIO, Liberateur<BIO_free>>;

void verifier(bool ok, const char* quoi) {
    if (!ok) throw std::runtime_error(std::string("certificats factices : ") + quoi);
}

void ajouter_extension(X509* certificat, X509* emetteur, int nid, const char* valeur) {
    X509V3_CTX contexte;
    X509V3_set_ctx_nodb(&contexte);
    // The subject supplies the key that "hash" digests and the issuer the identifier that "keyid"
    // copies, so the public key must be set before extensions are added.
    X509V3_set_ctx(&contexte, emetteur, certificat, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &contexte, nid, valeur);
    verifier(extension != nullptr, "extension");
    const int ok = X509_add_ext(certificat, extension, -1);
    // X509_add_ext stores a copy, so this one is freed at once, before the check that may throw.
    X509_EXTENSION_free(extension);
    verifier(ok == 1, "ajout d'extension");
}

Certificat creer_certificat(EVP_PKEY* cle, const char* nom_commun, X509* emetteur, EVP_PKEY* cle_emetteur) {
    Certificat c(X509_new());
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    verifier(c != nullptr && X509_set_version(c.get(), 2) == 1, "version");
    std::unique_ptr<BIGNUM, Liberateur<BN_free>> serie(BN_new());
    verifier(serie && BN_rand(serie.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
                 BN_to_ASN1_INTEGER(serie.get(), X509_get_serialNumber(c.get())) != nullptr,
             "numéro de série");
    // Valid from one hour ago, which tolerates a slightly late clock, until 7 * 24 * 3600 = 604800
    // seconds from now, seven days.
    verifier(X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600) != nullptr &&
                 X509_gmtime_adj(X509_getm_notAfter(c.get()), 7 * 24 * 3600) != nullptr,
             "validité");
    X509_NAME* nom = X509_get_subject_name(c.get());
    verifier(X509_NAME_add_entry_by_txt(nom, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(nom_commun), -1, -1, 0) == 1,
             "nom");
    // Without an issuer the certificate names itself, which is why its subject is filled in first.
    X509* signataire = emetteur != nullptr ? emetteur : c.get();
    verifier(X509_set_issuer_name(c.get(), X509_get_subject_name(signataire)) == 1, "émetteur");
    verifier(X509_set_pubkey(c.get(), cle) == 1, "clé publique");
    ajouter_extension(c.get(), signataire, NID_subject_key_identifier, "hash");
    if (emetteur == nullptr) {
        ajouter_extension(c.get(), signataire, NID_basic_constraints, "critical,CA:TRUE");
        ajouter_extension(c.get(), signataire, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // "always" makes this fail if the issuer has no subject key identifier; the authority
        // received one through the same function.
        ajouter_extension(c.get(), signataire, NID_authority_key_identifier, "keyid:always");
        ajouter_extension(c.get(), signataire, NID_basic_constraints, "critical,CA:FALSE");
        ajouter_extension(c.get(), signataire, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        ajouter_extension(c.get(), signataire, NID_ext_key_usage, "serverAuth");
        // Both the name and the address are listed, so a client may connect by either and still
        // match the certificate.
        ajouter_extension(c.get(), signataire, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    }
    // Signed last, since the signature covers everything set above. X509_sign returns the
    // signature's size, hence the test against zero rather than for 1.
    verifier(X509_sign(c.get(), cle_emetteur != nullptr ? cle_emetteur : cle, EVP_sha256()) > 0, "signature");
    return c;
}

std::string texte_bio(BIO* bio) {
    BUF_MEM* memoire = nullptr;
    BIO_get_mem_ptr(bio, &memoire);
    // The buffer belongs to the BIO and has no terminating zero, so it is copied by length while
    // the BIO is alive.
    return std::string(memoire->data, memoire->length);
}

std::string pem(X509* c) {
    Bio bio(BIO_new(BIO_s_mem()));
    verifier(bio && PEM_write_bio_X509(bio.get(), c) == 1, "PEM");
    return texte_bio(bio.get());
}

std::string pem_cle_privee(EVP_PKEY* cle) {
    Bio bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and can be loaded without a
    // passphrase.
    verifier(bio && PEM_write_bio_PrivateKey(bio.get(), cle, nullptr, nullptr, 0, nullptr, nullptr) == 1,
             "PEM");
    return texte_bio(bio.get());
}

std::string empreinte(EVP_PKEY* cle) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself, which is why it is released
    // with OPENSSL_free.
    const int n = i2d_PUBKEY(cle, &der);
    verifier(n > 0, "clé publique DER");
    unsigned char condense[EVP_MAX_MD_SIZE];
    unsigned int taille = 0;
    const int ok = EVP_Digest(der, static_cast<size_t>(n), condense, &taille, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    verifier(ok == 1, "SHA-256");
    // Four characters for each started group of three bytes, plus the final zero EVP_EncodeBlock
    // writes: 32 bytes give 4 * 11 + 1 = 45. The returned length, 44, leaves that zero out.
    std::vector<unsigned char> base64(4 * ((taille + 2) / 3) + 1);
    const int longueur = EVP_EncodeBlock(base64.data(), condense, static_cast<int>(taille));
    return "sha256//" +
           std::string(reinterpret_cast<const char*>(base64.data()), static_cast<size_t>(longueur));
}

}  // namespace

CertificatsFactices generer_certificats_factices() {
    Cle cle_autorite(EVP_EC_gen("P-256"));
    Cle cle_serveur(EVP_EC_gen("P-256"));
    verifier(cle_autorite && cle_serveur, "clés");
    Certificat autorite = creer_certificat(cle_autorite.get(), "Autorite factice", nullptr, nullptr);
    Certificat serveur = creer_certificat(cle_serveur.get(), "127.0.0.1", autorite.get(), cle_autorite.get());
    return CertificatsFactices{pem(autorite.get()), pem(serveur.get()), pem_cle_privee(cle_serveur.get()),
                               empreinte(cle_serveur.get())};
}

}  // namespace tarvenn::fakes
