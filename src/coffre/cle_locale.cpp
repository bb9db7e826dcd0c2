// Making the local key.
#include "coffre/cle_locale.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "commun/base64.h"

namespace tarvenn::coffre {

std::expected<CleScellement, std::string> creer_cle_locale(Coffre& coffre) {
    CleScellement cle{};
    if (RAND_bytes(cle.data(), static_cast<int>(cle.size())) != 1)
        return std::unexpected(std::string("source aléatoire indisponible"));
    std::string texte = commun::encoder_base64(std::span<const std::uint8_t>(cle));
    auto ecrite = coffre.ecrire_secret(nom_cle_locale, texte);
    OPENSSL_cleanse(texte.data(), texte.size());
    if (!ecrite) {
        OPENSSL_cleanse(cle.data(), cle.size());
        return std::unexpected(std::move(ecrite.error()));
    }
    return cle;
}

}  // namespace tarvenn::coffre
