/*
 * Computes fingerprints of a message's content: a perceptual hash for its picture and an
 * identifier for each distinct link, up to a shared limit. The picture is decoded, reduced to a
 * small grey square and run through a cosine transform, whose low frequencies are compared with
 * their median to give 64 bits in hexadecimal. The picture's entry comes first, then the links in
 * the order they are found.
 */
#include "chiffrement-perso/primitives/empreintes_contenu.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "chiffrement-perso/primitives/liens.h"
#include "commun/hex.h"

namespace tarvenn::chiffrement {
namespace {

constexpr std::uint32_t cote_hachage = 32;
constexpr std::size_t frequences = 8;

}  // namespace

std::optional<std::string> hachage_perceptuel(const Image& image) {
    // A fixed 32 × 32 grid makes the hash independent of the original dimensions; proportions are
    // not kept.
    const auto reduite = redimensionner(image, cote_hachage, cote_hachage);
    if (!reduite) return std::nullopt;
    const Image gris = *en_gris(*reduite);
    // cosinus[f][i] = cos(f·(2i+1)·π/64)
    std::array<std::array<double, cote_hachage>, frequences> cosinus{};
    for (std::size_t f = 0; f < frequences; ++f)
        for (std::size_t i = 0; i < cote_hachage; ++i)
            cosinus[f][i] = std::cos(static_cast<double>(f * (2 * i + 1)) * std::numbers::pi / 64.0);

    std::array<double, frequences * frequences> coefficients{};
    for (std::size_t u = 0; u < frequences; ++u) {
        for (std::size_t v = 0; v < frequences; ++v) {
            double somme = 0.0;
            for (std::size_t y = 0; y < cote_hachage; ++y)
                for (std::size_t x = 0; x < cote_hachage; ++x)
                    somme += cosinus[u][x] * cosinus[v][y] *
                             static_cast<double>(gris.pixels[y * cote_hachage + x]);
            // u is the horizontal frequency and v the vertical one. Index 0 is the plain sum of
            // the pixels, the overall brightness.
            coefficients[u * frequences + v] = somme;
        }
    }
    std::array<double, 63> tries{};
    // Index 0 is left out, as its size would say nothing about shapes. That leaves 63 values,
    // whose median after sorting is at index 31, with 31 on each side.
    std::copy(coefficients.begin() + 1, coefficients.end(), tries.begin());
    std::sort(tries.begin(), tries.end());
    const double mediane = tries[31];

    std::uint64_t bits = 0;
    // Index 1 goes to bit 62 and index 63 to bit 0, so bit 63 stays zero. A value equal to the
    // median gives 0.
    for (std::size_t k = 1; k < coefficients.size(); ++k)
        if (coefficients[k] > mediane) bits |= std::uint64_t{1} << (63 - k);

    std::array<std::uint8_t, 8> octets{};
    for (std::size_t i = 0; i < octets.size(); ++i)
        octets[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    return commun::encoder_hex(std::span<const std::uint8_t>(octets));
}

std::optional<std::string> hachage_perceptuel_octets(std::span<const std::uint8_t> octets) {
    auto image = decoder_image(octets);
    if (!image) return std::nullopt;
    return hachage_perceptuel(*image);
}

std::vector<EntreeEmpreinte> empreintes_contenu(bool actif, std::string_view texte,
                                                std::optional<std::span<const std::uint8_t>> image) {
    std::vector<EntreeEmpreinte> entrees;
    if (!actif) return entrees;
    if (image) {
        // A picture that does not decode adds no entry, and the links are still collected.
        if (auto hachage = hachage_perceptuel_octets(*image))
            entrees.push_back({"image", std::move(*hachage)});
    }
    CurseurLiens curseur{texte};
    while (entrees.size() < empreintes_max) {
        auto lien = lien_suivant(curseur);
        if (!lien) break;
        EntreeEmpreinte entree{"lien", identifiant_lien(*lien)};
        // A repeated link is skipped and does not use up a place under the limit.
        if (std::find(entrees.begin(), entrees.end(), entree) == entrees.end())
            entrees.push_back(std::move(entree));
    }
    return entrees;
}

}  // namespace tarvenn::chiffrement
