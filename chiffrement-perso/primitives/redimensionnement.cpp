// Triangle-filter resampling and grey conversion of decoded pictures. The first pass keeps unrounded
// single-precision values; only the second pass rounds and clamps to 8 bits.
#include <algorithm>
#include <cmath>

#include "chiffrement-perso/primitives/image.h"

namespace tarvenn::chiffrement {
namespace {

// The input samples that feed one output sample, with their normalised weights.
struct Noyau {
    // Weight k applies to source sample `premier` + k; once filled by noyaux, the list holds at
    // least one weight and stays within the source.
    std::uint32_t premier = 0;
    std::vector<float> poids;
};

float triangle(float x) {
    const float a = std::fabs(x);
    return a < 1.0f ? 1.0f - a : 0.0f;
}

// Reducing 4 samples to 2 gives a ratio of 2. Output 0 has its centre at 1.0 and reads samples 0
// to 2, with raw weights 0.75, 0.75 and 0.25; divided by their sum of 1.75, they become about
// 0.43, 0.43 and 0.14. `taille_cible` must not be zero.
std::vector<Noyau> noyaux(std::uint32_t taille_source, std::uint32_t taille_cible) {
    std::vector<Noyau> resultat(taille_cible);
    const float rapport = static_cast<float>(taille_source) / static_cast<float>(taille_cible);
    // When enlarging, the ratio is below 1 but the triangle keeps its width of 1; a narrower one
    // could fall between two samples and weigh nothing.
    const float echelle = std::max(rapport, 1.0f);
    const float support = echelle;  // the triangle's support of 1, widened when reducing
    for (std::uint32_t sortie = 0; sortie < taille_cible; ++sortie) {
        const float centre = (static_cast<float>(sortie) + 0.5f) * rapport;
        // Signed, because the window starts before sample 0 near the first edge: with centre 1.0
        // and support 2 it starts at -1, which the clamp brings to 0.
        const auto gauche = static_cast<std::int64_t>(std::floor(centre - support));
        const std::int64_t premier = std::clamp<std::int64_t>(gauche, 0, std::int64_t{taille_source} - 1);
        const auto droite = static_cast<std::int64_t>(std::ceil(centre + support));
        const std::int64_t fin = std::clamp<std::int64_t>(droite, premier + 1, taille_source);
        Noyau& n = resultat[sortie];
        n.premier = static_cast<std::uint32_t>(premier);
        float somme = 0.0f;
        for (std::int64_t i = premier; i < fin; ++i) {
            // Sample i has its centre at i + 0.5, so 0.5 is taken off `centre` to compare it with
            // a plain index.
            const float w = triangle((static_cast<float>(i) - (centre - 0.5f)) / echelle);
            n.poids.push_back(w);
            somme += w;
        }
        // Windows cut at an edge have a smaller sum; dividing by it keeps a uniform picture at its
        // level right up to the border.
        for (float& w : n.poids)
            w /= somme;
    }
    return resultat;
}

}  // namespace

// The exact byte count is what lets the loops below index `pixels` without bounds checks. The
// widening to size_t comes before the products, so they are not computed in 32 bits.
bool image_valide(const Image& image) {
    return image.largeur > 0 && image.hauteur > 0 && (image.canaux == 1 || image.canaux == 3) &&
           image.pixels.size() == std::size_t{image.largeur} * image.hauteur * image.canaux;
}

// The intermediate picture has the source's width and the target's height. A zero size is refused
// up front because noyaux divides by it.
std::optional<Image> redimensionner(const Image& source, std::uint32_t largeur, std::uint32_t hauteur) {
    if (!image_valide(source) || largeur == 0 || hauteur == 0) return std::nullopt;
    const std::uint32_t c = source.canaux;
    // Rows first: each output row mixes source rows, column by column.
    const auto verticaux = noyaux(source.hauteur, hauteur);
    // Starts at zero because each source row is added to it in turn.
    std::vector<float> intermediaire(static_cast<std::size_t>(source.largeur) * hauteur * c, 0.0f);
    for (std::uint32_t y = 0; y < hauteur; ++y) {
        const Noyau& n = verticaux[y];
        float* ligne = intermediaire.data() + static_cast<std::size_t>(y) * source.largeur * c;
        for (std::size_t k = 0; k < n.poids.size(); ++k) {
            const std::uint8_t* src =
                source.pixels.data() + static_cast<std::size_t>(n.premier + k) * source.largeur * c;
            const float w = n.poids[k];
            // A row is treated as one flat run of width × channels values; equal offsets hold the
            // same channel, so channels never mix.
            for (std::size_t i = 0; i < static_cast<std::size_t>(source.largeur) * c; ++i)
                ligne[i] += static_cast<float>(src[i]) * w;
        }
    }
    // Then columns, rounding to the nearest level (halves away from zero) and clamping.
    const auto horizontaux = noyaux(source.largeur, largeur);
    Image sortie{largeur, hauteur, c,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(largeur) * hauteur * c)};
    for (std::uint32_t y = 0; y < hauteur; ++y) {
        const float* ligne = intermediaire.data() + static_cast<std::size_t>(y) * source.largeur * c;
        for (std::uint32_t x = 0; x < largeur; ++x) {
            const Noyau& n = horizontaux[x];
            for (std::uint32_t canal = 0; canal < c; ++canal) {
                float t = 0.0f;
                for (std::size_t k = 0; k < n.poids.size(); ++k)
                    t += ligne[static_cast<std::size_t>(n.premier + k) * c + canal] * n.poids[k];
                // The clamp must precede the cast, since converting a float beyond the range of a
                // byte is undefined; rounding errors in the weights can carry a sum slightly past
                // 255.
                sortie.pixels[(static_cast<std::size_t>(y) * largeur + x) * c + canal] =
                    static_cast<std::uint8_t>(std::round(std::clamp(t, 0.0f, 255.0f)));
            }
        }
    }
    return sortie;
}

std::optional<Image> en_gris(const Image& source) {
    if (!image_valide(source)) return std::nullopt;
    if (source.canaux == 1) return source;
    Image gris{source.largeur, source.hauteur, 1,
               std::vector<std::uint8_t>(static_cast<std::size_t>(source.largeur) * source.hauteur)};
    for (std::size_t i = 0; i < gris.pixels.size(); ++i) {
        const std::uint8_t* p = source.pixels.data() + i * source.canaux;
        // The weights add up to 10000, so white stays at 255, and the largest sum, 2,550,000, fits
        // in 32 bits. For (10, 20, 30) the sum is 185,960, which gives 18.
        gris.pixels[i] = static_cast<std::uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u);
    }
    return gris;
}

}  // namespace tarvenn::chiffrement
