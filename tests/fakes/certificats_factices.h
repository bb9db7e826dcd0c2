// Certificates made at test time for the fake services: an authority and a server certificate it signs for
// 127.0.0.1 and localhost. Nothing is stored in the tree: every run draws new keys.
#pragma once

#include <string>

namespace tarvenn::fakes {

struct CertificatsFactices {
    std::string autorite_pem;    // the authority's certificate, to trust
    std::string certificat_pem;  // the server certificate, signed by the authority
    std::string cle_privee_pem;  // the server's private key
    std::string empreinte_cle;   // "sha256//" + Base64 of the SHA-256 of the server's public key (DER)
};

// Throws std::runtime_error if OpenSSL fails (tests only).
CertificatsFactices generer_certificats_factices();

}  // namespace tarvenn::fakes
