// The FLAC form of a recorded call: two channels of 16-bit samples with fixed blocks of 4096 samples, encoded
// as the samples come; the stream header is rewritten at the end, so its totals and MD5 signature are right.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarvenn::suivi {

inline constexpr std::uint32_t taille_bloc_flac = 4096;
// "fLaC" and the STREAMINFO block: the bytes the encoder rewrites once the stream is complete.
inline constexpr std::size_t taille_entete_flac = 42;

// Where the encoded bytes go: appended in order, then the header rewritten in place, always within the first
// taille_entete_flac bytes. False stops the encoding.
class SortieFlac {
  public:
    virtual ~SortieFlac() = default;
    virtual bool ajouter(std::span<const std::uint8_t> octets) = 0;
    virtual bool reecrire(std::uint64_t position, std::span<const std::uint8_t> octets) = 0;
};

// A two-channel encoder at `frequence` Hz writing to `sortie` (which must outlive it). Errors are the
// encoder's state text.
class EncodeurFlac {
  public:
    static std::expected<EncodeurFlac, std::string> ouvrir(std::uint32_t frequence, SortieFlac& sortie);
    EncodeurFlac(EncodeurFlac&&) noexcept;
    ~EncodeurFlac();

    // Frames (gauche[k], droite[k]): both channels hold the same number of samples.
    std::expected<void, std::string> ajouter(std::span<const std::int16_t> gauche,
                                             std::span<const std::int16_t> droite);
    // Encodes the last frames and rewrites the header.
    std::expected<void, std::string> terminer();

    struct Etat;  // what the encoder's callbacks reach (defined with them)

  private:
    explicit EncodeurFlac(std::unique_ptr<Etat> etat);
    std::unique_ptr<Etat> etat_;  // a fixed address: the encoder's callbacks hold it
};

// The whole encoding into memory. Frame k is (gauche[k], droite[k]); the shorter channel is padded with
// silence.
std::expected<std::vector<std::uint8_t>, std::string> encoder_flac_stereo(
    std::span<const std::int16_t> gauche, std::span<const std::int16_t> droite, std::uint32_t frequence);

}  // namespace tarvenn::suivi
