/*
 * Collects the proofs of chosen messages for a report and estimates how much of a picture is
 * skin-coloured. The proofs are filtered from the history by a pure function, which the command
 * wraps in the space's frame and turns into JSON. A picture goes from Base64 to bytes to pixels,
 * is fitted to a small size so the cost stays bounded, then each pixel is classified; any failure
 * on that path answers false.
 */
#include "e2e/signalement_e2e.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "chiffrement-perso/primitives/image.h"
#include "commun/base64.h"
#include "e2e/espace_personnel.h"

namespace tarvenn::e2e {

namespace {

// Each side times the ratio, rounded half away from zero, at least 1.
std::uint32_t cote_ajuste(std::uint32_t cote, double ratio) {
    // A 1000 × 5 picture has the ratio 0.064: its sides become 64 and, from 0.32 rounded to 0, 1.
    // Without that floor a thin picture would lose a whole dimension.
    const double v = std::round(static_cast<double>(cote) * ratio);
    return v < 1.0 ? 1u : static_cast<std::uint32_t>(v);
}

// Converts to YCbCr and tests the two colour components, after dropping dark pixels whose hue says
// little. For (224, 172, 105), y is about 180, cb 86 and cr 159: skin.
bool pixel_peau(double r, double g, double b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    if (y <= 60.0) return false;
    const double cr = 0.5 * r + 128.0 - 0.418688 * g - 0.081312 * b;
    const double cb = -0.168736 * r + 128.0 - 0.331264 * g + 0.5 * b;
    return cb >= 77.0 && cb <= 127.0 && cr >= 133.0 && cr <= 173.0;
}

}  // namespace

std::vector<Preuve> preuves_signalement(const std::vector<MessageLocal>& historique,
                                        std::string_view conversation_id,
                                        const std::vector<std::string>& messages) {
    // The set borrows the strings of `messages` and merges repeated ids, so asking twice for one
    // message still gives one proof.
    const std::set<std::string_view> voulus(messages.begin(), messages.end());
    std::vector<Preuve> preuves;
    for (const auto& m : historique)
        if (m.preuve && m.conversation_id == conversation_id && voulus.contains(m.id_client))
            preuves.push_back(*m.preuve);
    return preuves;
}

std::expected<JsonE2e, std::string> preuves_signalement(EtatE2e& e, std::string_view conversation_id,
                                                        const std::vector<std::string>& messages) {
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        // Built as a sorted JSON value: each proof's members come out in byte order of their names.
        nlohmann::json resultat = nlohmann::json::array();
        for (const auto& preuve : preuves_signalement(espace.historique, conversation_id, messages))
            resultat.push_back(json_preuve(preuve));
        return JsonE2e(resultat);
    });
}

bool image_sensible_octets(std::span<const std::uint8_t> octets) {
    auto image = chiffrement::decoder_image(octets);
    if (!image) return false;
    if (image->largeur != cote_image_sensible || image->hauteur != cote_image_sensible) {
        // The smaller ratio keeps the proportions and fits both sides: 200 × 100 becomes 64 × 32.
        // Smaller pictures are enlarged the same way.
        const double ratio = std::min(static_cast<double>(cote_image_sensible) / image->largeur,
                                      static_cast<double>(cote_image_sensible) / image->hauteur);
        image = chiffrement::redimensionner(*image, cote_ajuste(image->largeur, ratio),
                                            cote_ajuste(image->hauteur, ratio));
        if (!image) return false;
    }
    const std::size_t pixels = static_cast<std::size_t>(image->largeur) * image->hauteur;
    std::size_t peau = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = image->pixels.data() + i * image->canaux;
        // Grey pictures are converted to RGB by repeating the level.
        const double r = p[0];
        // Equal levels give cb and cr of about 128, outside both ranges, so a grey picture never
        // counts as skin.
        const double g = image->canaux == 3 ? p[1] : p[0];
        const double b = image->canaux == 3 ? p[2] : p[0];
        if (pixel_peau(r, g, b)) ++peau;
    }
    // Integer division rounds down: of 2048 pixels, 921 give 44 and 922 give 45, the first to
    // reach the threshold. The max avoids dividing by zero.
    return peau * 100 / std::max<std::size_t>(pixels, 1) >= seuil_image_sensible;
}

bool image_sensible(std::string_view contenu_base64) {
    auto octets = commun::decoder_base64(contenu_base64, commun::AlphabetBase64::standard,
                                         commun::RemplissageLu::obligatoire);
    if (!octets) return false;
    return image_sensible_octets(*octets);
}

}  // namespace tarvenn::e2e
