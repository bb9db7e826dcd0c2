// A call's two streams encoded to FLAC and sealed as the FLAC comes.
#include "suivi/scellement_flac.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "commun/hex.h"
#include "suivi/encodage_flac.h"

namespace tarvenn::suivi {
namespace {

// The FLAC's bytes on their way to the sealed file: its size is capped, and the first write failure is kept
// to tell it from the encoder's own failures.
class SortieFlacScellee final : public SortieFlac {
  public:
    // Only a reference is kept: the `EcritureScellee` must outlive this object.
    SortieFlacScellee(EcritureScellee& ecriture, std::uint64_t taille_max)
        : ecriture_(ecriture), taille_max_(taille_max) {}

    bool ajouter(std::span<const std::uint8_t> octets) override {
        // Written as a subtraction so that adding the sizes cannot overflow; it relies on
        // `taille()` staying within `taille_max_`. With a cap of 1000 and 900 written, 100 bytes
        // pass and 101 are refused.
        if (octets.size() > taille_max_ - ecriture_.taille()) {
            depassement_ = true;
            return false;
        }
        auto r = ecriture_.ajouter(octets);
        if (!r) echec_ = std::move(r.error());
        return r.has_value();
    }
    bool reecrire(std::uint64_t position, std::span<const std::uint8_t> octets) override {
        return ecriture_.reecrire_debut(position, octets);
    }
    // The cause of an encoder failure.
    std::string cause(std::string texte_encodeur) const {
        // The encoder only sees a refused write, so the causes noted here take precedence over its
        // own text.
        if (depassement_) return "FLAC au-delà de " + std::to_string(taille_max_) + " octets";
        if (!echec_.empty()) return "non écrit : " + echec_;
        return texte_encodeur;
    }

  private:
    EcritureScellee& ecriture_;
    std::uint64_t taille_max_;
    bool depassement_ = false;
    std::string echec_;
};

struct LibererCondensat {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::expected<FlacScelle, std::string> sceller_flac_appel(LectureFlux envoi, LectureFlux reception,
                                                          const FichierScelle& cible,
                                                          std::uint64_t taille_max) {
    // Rates of 8000 and 16000 give 16000. Both streams must share one rate, or the same sample
    // index would mean different moments in the two channels.
    const auto frequence = std::max(envoi.frequence(), reception.frequence());
    if (frequence == 0) return std::unexpected(std::string("aucun son à encoder"));
    envoi.convertir_vers(frequence);
    reception.convertir_vers(frequence);
    auto ecriture = EcritureScellee::commencer(cible, taille_entete_flac);
    if (!ecriture) return std::unexpected("non écrit : " + ecriture.error());
    // Declared before the encoder that writes into it, hence destroyed after it.
    SortieFlacScellee sortie(*ecriture, taille_max);
    auto encodeur = EncodeurFlac::ouvrir(frequence, sortie);
    if (!encodeur) return std::unexpected(sortie.cause(encodeur.error()));

    std::vector<std::int16_t> gauche, droite;
    gauche.reserve(taille_bloc_flac);
    droite.reserve(taille_bloc_flac);
    for (;;) {
        gauche.clear();
        droite.clear();
        reception.lire(gauche, taille_bloc_flac);
        envoi.lire(droite, taille_bloc_flac);
        // The longer stream sets the block: 500 samples against 300 give n = 500 and 200 zeros.
        // The loop ends only when both streams give nothing.
        const auto n = std::max(gauche.size(), droite.size());
        if (n == 0) break;
        // Past the end of the shorter stream, silence.
        gauche.resize(n, 0);
        droite.resize(n, 0);
        if (auto r = encodeur->ajouter(gauche, droite); !r) return std::unexpected(sortie.cause(r.error()));
    }
    // The encoder must finish before the size is read and the file completed, since it may still
    // write its last bytes or rewrite earlier ones.
    if (auto r = encodeur->terminer(); !r) return std::unexpected(sortie.cause(r.error()));

    // Prepared before `ecriture->terminer`, so that a digest that cannot start is reported before
    // the file is completed.
    std::unique_ptr<EVP_MD_CTX, LibererCondensat> condensat(EVP_MD_CTX_new());
    if (!condensat || EVP_DigestInit_ex(condensat.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::string("empreinte SHA-256 indisponible"));
    const auto taille = ecriture->taille();
    // The digest is taken from the bytes handed over at the end, not as they are appended: the
    // encoder can rewrite the start through `reecrire`, and a running digest would have covered
    // the old bytes.
    auto r = ecriture->terminer([&](std::span<const std::uint8_t> clair) {
        EVP_DigestUpdate(condensat.get(), clair.data(), clair.size());
    });
    if (!r) return std::unexpected("non écrit : " + r.error());
    // Sized for the largest digest, then cut to the real length: 32 bytes for SHA-256, so 64
    // hexadecimal characters.
    std::vector<std::uint8_t> empreinte(EVP_MAX_MD_SIZE);
    unsigned int longueur = 0;
    if (EVP_DigestFinal_ex(condensat.get(), empreinte.data(), &longueur) != 1)
        return std::unexpected(std::string("empreinte SHA-256 indisponible"));
    empreinte.resize(longueur);
    return FlacScelle{taille, commun::encoder_hex(empreinte)};
}

}  // namespace tarvenn::suivi
