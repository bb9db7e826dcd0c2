// minisign signatures on OpenSSL: the key file's second line is "Ed" + key id (8) + key (32); the signature
// file's second line is the algorithm ("Ed" plain, "ED" BLAKE2b-512 prehash) + key id + signature (64), its
// third the trusted comment and its fourth the Ed25519 signature of signature ‖ trusted comment.
#include "maj/signature_minisign.h"

#include "commun/base64.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tarvenn {
namespace {

constexpr std::string_view prefixe_commentaire = "untrusted comment:";
constexpr std::string_view prefixe_confiance = "trusted comment: ";

// Returns views into `texte`, which must outlive them. Windows line ends are accepted, and a final
// line break adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lignes(std::string_view texte) {
    std::vector<std::string_view> l;
    while (!texte.empty()) {
        const auto fin = texte.find('\n');
        std::string_view ligne = texte.substr(0, fin);
        if (ligne.ends_with('\r')) ligne.remove_suffix(1);
        l.push_back(ligne);
        if (fin == std::string_view::npos) break;
        texte.remove_prefix(fin + 1);
    }
    return l;
}

// Drops the decoder's reason for failing, since callers report their own error for the text they
// were reading.
std::optional<std::vector<std::uint8_t>> base64(std::string_view texte) {
    auto d = commun::decoder_base64(texte);
    if (!d) return std::nullopt;
    return std::move(*d);
}

bool verifier_ed25519(std::span<const std::uint8_t> cle, std::span<const std::uint8_t> signature,
                      std::span<const std::uint8_t> message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, cle.data(), cle.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL also takes the message in
    // one call for it, without partial updates.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Compared with 1 and not tested as a boolean: a wrong signature gives 0, but other errors may
    // give a negative value, which would count as true.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) ==
           1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> contenu) {
    std::array<std::uint8_t, 64> condensat{};
    unsigned int taille = 0;
    if (EVP_Digest(contenu.data(), contenu.size(), condensat.data(), &taille, EVP_blake2b512(), nullptr) !=
            1 ||
        taille != condensat.size())
        return std::nullopt;
    return condensat;
}

}  // namespace

// The switch has no default, so a compiler can point out a newly added error that has no text; the
// last return serves values outside the enumeration.
const char* texte_erreur_signature(ErreurSignature e) {
    switch (e) {
        case ErreurSignature::cle_illisible:
            return "clé de vérification des mises à jour illisible";
        case ErreurSignature::signature_illisible:
            return "signature de la mise à jour illisible";
        case ErreurSignature::autre_cle:
            return "mise à jour signée par une autre clé";
        case ErreurSignature::invalide:
            return "signature de la mise à jour invalide";
    }
    return "signature de la mise à jour invalide";
}

// Reads the key, then the signature, then compares key identifiers, and only then computes
// anything on the content. Both signatures must hold: the one over the file and the one over the
// trusted comment, which is returned only after that.
std::expected<std::string, ErreurSignature> verifier_minisign(std::string_view cle_base64,
                                                              std::string_view signature,
                                                              std::span<const std::uint8_t> contenu) {
    const auto fichier_cle = base64(cle_base64);
    if (!fichier_cle) return std::unexpected(ErreurSignature::cle_illisible);
    const auto l_cle =
        lignes(std::string_view(reinterpret_cast<const char*>(fichier_cle->data()), fichier_cle->size()));
    if (l_cle.size() < 2 || !l_cle[0].starts_with(prefixe_commentaire))
        return std::unexpected(ErreurSignature::cle_illisible);
    // Decoded twice: the whole key file is Base64, and so is its second line. That line must give
    // 42 bytes, 2 for the algorithm, 8 for the identifier and 32 for the key.
    const auto cle = base64(l_cle[1]);
    if (!cle || cle->size() != 42 || (*cle)[0] != 'E' || (*cle)[1] != 'd')
        return std::unexpected(ErreurSignature::cle_illisible);

    std::string texte_signature(signature);
    // Text that begins with the comment prefix is the signature file itself; anything else has to
    // be Base64 of it. `texte_signature` owns the text that the views in `l_sig` point into.
    if (!signature.starts_with(prefixe_commentaire)) {
        const auto decodee = base64(signature);
        if (!decodee) return std::unexpected(ErreurSignature::signature_illisible);
        texte_signature.assign(decodee->begin(), decodee->end());
    }
    const auto l_sig = lignes(texte_signature);
    if (l_sig.size() < 4 || !l_sig[0].starts_with(prefixe_commentaire) ||
        !l_sig[2].starts_with(prefixe_confiance))
        return std::unexpected(ErreurSignature::signature_illisible);
    const auto sig = base64(l_sig[1]);
    const auto globale = base64(l_sig[3]);
    // 74 bytes are 2 for the algorithm, 8 for the identifier and 64 for the signature. The fourth
    // line has no header, hence 64 alone.
    if (!sig || sig->size() != 74 || !globale || globale->size() != 64 || (*sig)[0] != 'E' ||
        ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
        return std::unexpected(ErreurSignature::signature_illisible);
    // Bytes 2 to 9 hold the identifier on both sides. Comparing them first lets a change of key be
    // reported as such; it proves nothing by itself, as the signature is still checked below.
    if (!std::equal(sig->begin() + 2, sig->begin() + 10, cle->begin() + 2))
        return std::unexpected(ErreurSignature::autre_cle);

    const std::span<const std::uint8_t> publique(cle->data() + 10, 32);
    const std::span<const std::uint8_t> signature_fichier(sig->data() + 10, 64);
    bool ok = false;
    // With "ED" the signed message is the 64-byte digest, with "Ed" the file's own bytes. Mixing
    // up the two makes a genuine signature fail.
    if ((*sig)[1] == 'D') {
        const auto condensat = blake2b512(contenu);
        ok = condensat && verifier_ed25519(publique, signature_fichier, *condensat);
    } else {
        ok = verifier_ed25519(publique, signature_fichier, contenu);
    }
    if (!ok) return std::unexpected(ErreurSignature::invalide);

    // The signed message is the 64 raw signature bytes followed by the comment without its
    // "trusted comment: " prefix or line end. This ties the comment to this one signature, so it
    // cannot be moved to another file.
    const std::string_view commentaire = l_sig[2].substr(prefixe_confiance.size());
    std::vector<std::uint8_t> message(signature_fichier.begin(), signature_fichier.end());
    message.insert(message.end(), commentaire.begin(), commentaire.end());
    if (!verifier_ed25519(publique, *globale, message)) return std::unexpected(ErreurSignature::invalide);
    return std::string(commentaire);
}

}  // namespace tarvenn
