// Netstrings of the engine's control link: "<length>:<payload>," both ways. The cutter keeps only unconsumed
// bytes and refuses malformed lengths so that a broken peer ends the link instead of filling memory.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::moteur {

inline constexpr std::size_t taille_charge_max = 1'048'576;

// The netstring of `charge`.
std::string encoder_trame(std::string_view charge);

enum class ErreurTrame {
    longueur_invalide,  // not 1 to 9 digits, or over the maximum, or no ":" within the first 10 bytes
    virgule_absente,    // the byte after the payload is not ","
};

class DecoupeurTrames {
  public:
    void ajouter(std::string_view octets) { tampon_.append(octets); }

    // Cuts every complete netstring now buffered, in order. On a framing error the payloads cut by this call
    // are discarded with it and the link must end.
    std::expected<std::vector<std::string>, ErreurTrame> decouper();

    std::size_t octets_en_attente() const { return tampon_.size(); }

  private:
    std::string tampon_;
};

}  // namespace tarvenn::moteur
