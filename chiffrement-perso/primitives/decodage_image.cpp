// PNG through libpng's sequential reader and JPEG through libjpeg, both with their error exits caught by
// setjmp; every refusal, truncated data included, is "does not decode".
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

// After the standard headers: jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include "chiffrement-perso/primitives/image.h"

namespace tarvenn::chiffrement {
namespace {

bool dans_la_borne(std::uint64_t largeur, std::uint64_t hauteur) {
    return largeur > 0 && hauteur > 0 && largeur * hauteur <= pixels_max_image;
}

// ---- PNG ----

struct LecturePng {
    std::span<const std::uint8_t> octets;
    std::size_t position = 0;
};

void lire_png(png_structp png, png_bytep sortie, png_size_t taille) {
    auto* lecture = static_cast<LecturePng*>(png_get_io_ptr(png));
    if (lecture->octets.size() - lecture->position < taille) png_error(png, "fin des données");
    std::memcpy(sortie, lecture->octets.data() + lecture->position, taille);
    lecture->position += taille;
}

void avertissement_png_muet(png_structp, png_const_charp) {}
void erreur_png(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Everything that must survive a longjmp lives behind this pointer, not in the registers of the frame.
struct EtatPng {
    png_structp png = nullptr;
    png_infop info = nullptr;
    LecturePng lecture;
    Image image;
    std::vector<png_bytep> lignes;
};

bool decoder_png_dans(EtatPng& e) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_set_read_fn(e.png, &e.lecture, lire_png);
    png_set_user_limits(e.png, 1'000'000, 1'000'000);
    png_read_info(e.png, e.info);
    const png_uint_32 largeur = png_get_image_width(e.png, e.info);
    const png_uint_32 hauteur = png_get_image_height(e.png, e.info);
    if (!dans_la_borne(largeur, hauteur)) return false;
    const int type = png_get_color_type(e.png, e.info);
    const int profondeur = png_get_bit_depth(e.png, e.info);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(e.png);
    if ((type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) && profondeur < 8)
        png_set_expand_gray_1_2_4_to_8(e.png);
    if (profondeur == 16) png_set_scale_16(e.png);
    // Also for a palette with transparent entries, which its expansion would turn into RGBA.
    png_set_strip_alpha(e.png);
    png_set_interlace_handling(e.png);
    png_read_update_info(e.png, e.info);
    const png_byte canaux = png_get_channels(e.png, e.info);
    if ((canaux != 1 && canaux != 3) || png_get_bit_depth(e.png, e.info) != 8) return false;
    if (png_get_rowbytes(e.png, e.info) != static_cast<png_size_t>(largeur) * canaux) return false;
    e.image.largeur = largeur;
    e.image.hauteur = hauteur;
    e.image.canaux = canaux;
    e.image.pixels.resize(static_cast<std::size_t>(largeur) * hauteur * canaux);
    e.lignes.resize(hauteur);
    for (png_uint_32 y = 0; y < hauteur; ++y)
        e.lignes[y] = e.image.pixels.data() + static_cast<std::size_t>(y) * largeur * canaux;
    png_read_image(e.png, e.lignes.data());
    png_read_end(e.png, nullptr);
    return true;
}

std::optional<Image> decoder_png(std::span<const std::uint8_t> octets) {
    auto e = std::make_unique<EtatPng>();
    e->lecture.octets = octets;
    e->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, erreur_png, avertissement_png_muet);
    if (!e->png) return std::nullopt;
    e->info = png_create_info_struct(e->png);
    const bool ok = e->info && decoder_png_dans(*e);
    png_destroy_read_struct(&e->png, e->info ? &e->info : nullptr, nullptr);
    if (!ok) return std::nullopt;
    return std::move(e->image);
}

// ---- JPEG ----

struct ErreurJpeg {
    jpeg_error_mgr base;
    std::jmp_buf saut;
};

void sortie_jpeg(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErreurJpeg*>(info->err)->saut, 1);
}
void message_jpeg_muet(j_common_ptr) {}

// Warnings are tolerated (real pictures often carry stray bytes), except the end of the data coming before
// the end of the picture: the library would fill the rest with grey and call it decoded.
void avertissement_jpeg(j_common_ptr info, int niveau) {
    if (niveau < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        std::longjmp(reinterpret_cast<ErreurJpeg*>(info->err)->saut, 1);
}

struct EtatJpeg {
    jpeg_decompress_struct info{};
    ErreurJpeg erreur{};
    Image image;
    std::vector<std::uint8_t> ligne;
};

bool decoder_jpeg_dans(EtatJpeg& e, std::span<const std::uint8_t> octets) {
    if (setjmp(e.erreur.saut)) return false;
    jpeg_create_decompress(&e.info);
    jpeg_mem_src(&e.info, octets.data(), static_cast<unsigned long>(octets.size()));
    if (jpeg_read_header(&e.info, TRUE) != JPEG_HEADER_OK) return false;
    if (!dans_la_borne(e.info.image_width, e.info.image_height)) return false;
    const bool cmjn = e.info.jpeg_color_space == JCS_CMYK || e.info.jpeg_color_space == JCS_YCCK;
    if (cmjn)
        e.info.out_color_space = JCS_CMYK;
    else if (e.info.jpeg_color_space == JCS_GRAYSCALE)
        e.info.out_color_space = JCS_GRAYSCALE;
    else
        e.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&e.info);
    const std::uint32_t largeur = e.info.output_width;
    const std::uint32_t hauteur = e.info.output_height;
    const std::uint32_t canaux_lus = static_cast<std::uint32_t>(e.info.output_components);
    if (!dans_la_borne(largeur, hauteur) || canaux_lus != (cmjn                                      ? 4u
                                                           : e.info.out_color_space == JCS_GRAYSCALE ? 1u
                                                                                                     : 3u))
        return false;
    const std::uint32_t canaux = cmjn ? 3 : canaux_lus;
    e.image.largeur = largeur;
    e.image.hauteur = hauteur;
    e.image.canaux = canaux;
    e.image.pixels.resize(static_cast<std::size_t>(largeur) * hauteur * canaux);
    e.ligne.resize(static_cast<std::size_t>(largeur) * canaux_lus);
    while (e.info.output_scanline < hauteur) {
        const std::uint32_t y = e.info.output_scanline;
        JSAMPROW rangee = e.ligne.data();
        if (jpeg_read_scanlines(&e.info, &rangee, 1) != 1) return false;
        std::uint8_t* dest = e.image.pixels.data() + static_cast<std::size_t>(y) * largeur * canaux;
        if (!cmjn) {
            std::memcpy(dest, e.ligne.data(), e.ligne.size());
            continue;
        }
        // Adobe files store CMYK inverted; either way the colour is the ink's complement scaled by black.
        const bool inverse = e.info.saw_Adobe_marker;
        for (std::uint32_t x = 0; x < largeur; ++x) {
            const std::uint8_t* p = e.ligne.data() + static_cast<std::size_t>(x) * 4;
            const unsigned k = inverse ? p[3] : 255u - p[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned encre = inverse ? p[c] : 255u - p[c];
                dest[x * 3 + c] = static_cast<std::uint8_t>((encre * k + 127) / 255);
            }
        }
    }
    jpeg_finish_decompress(&e.info);
    return true;
}

std::optional<Image> decoder_jpeg(std::span<const std::uint8_t> octets) {
    auto e = std::make_unique<EtatJpeg>();
    e->info.err = jpeg_std_error(&e->erreur.base);
    e->erreur.base.error_exit = sortie_jpeg;
    e->erreur.base.output_message = message_jpeg_muet;
    e->erreur.base.emit_message = avertissement_jpeg;
    const bool ok = decoder_jpeg_dans(*e, octets);
    // Safe also when the error came from the creation itself: an uncreated object holds no memory.
    jpeg_destroy_decompress(&e->info);
    if (!ok) return std::nullopt;
    return std::move(e->image);
}

}  // namespace

std::optional<Image> decoder_image(std::span<const std::uint8_t> octets) {
    static constexpr std::uint8_t signature_png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (octets.size() >= 8 && std::memcmp(octets.data(), signature_png, 8) == 0) return decoder_png(octets);
    if (octets.size() >= 3 && octets[0] == 0xFF && octets[1] == 0xD8 && octets[2] == 0xFF)
        return decoder_jpeg(octets);
    return std::nullopt;
}

}  // namespace tarvenn::chiffrement
