// PNG through libpng's sequential reader and JPEG through libjpeg, both with their error exits caught by
// setjmp; every refusal, truncated data included, is "does not decode", and so is a picture whose library
// cannot be loaded. Each library is loaded at the first picture of its kind, not at start.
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
#include "commun/bibliotheque_chargee.h"

namespace tarvenn::chiffrement {
namespace {

// The libraries by their run-time names (the build finds them).
constexpr const char* bibliotheque_png = TARVENN_BIBLIOTHEQUE_PNG;
constexpr const char* bibliotheque_jpeg = TARVENN_BIBLIOTHEQUE_JPEG;

// The callers pass 32-bit dimensions, so the 64-bit product cannot overflow. The bound is on the
// total of pixels, and an empty picture is refused.
bool dans_la_borne(std::uint64_t largeur, std::uint64_t hauteur) {
    return largeur > 0 && hauteur > 0 && largeur * hauteur <= pixels_max_image;
}

// ---- PNG ----

struct FonctionsPng {
    // Taking the types from the library's own header lets the compiler check each call, while
    // decltype evaluates nothing and so needs no link to the library.
    decltype(&png_create_read_struct) creer_lecture;
    decltype(&png_create_info_struct) creer_info;
    decltype(&png_destroy_read_struct) detruire_lecture;
    decltype(&png_set_longjmp_fn) saut;
    decltype(&png_longjmp) sauter;
    decltype(&png_error) erreur;
    decltype(&png_get_io_ptr) lecteur;
    decltype(&png_set_read_fn) poser_lecteur;
    decltype(&png_set_user_limits) poser_limites;
    decltype(&png_read_info) lire_info;
    decltype(&png_get_image_width) largeur;
    decltype(&png_get_image_height) hauteur;
    decltype(&png_get_color_type) type_couleur;
    decltype(&png_get_bit_depth) profondeur;
    decltype(&png_set_palette_to_rgb) palette_en_rgb;
    decltype(&png_set_expand_gray_1_2_4_to_8) gris_en_8;
    decltype(&png_set_scale_16) reduire_16;
    decltype(&png_set_strip_alpha) sans_alpha;
    decltype(&png_set_interlace_handling) entrelacement;
    decltype(&png_read_update_info) relire_info;
    decltype(&png_get_channels) canaux;
    decltype(&png_get_rowbytes) octets_ligne;
    decltype(&png_read_image) lire_image;
    decltype(&png_read_end) lire_fin;
};

// libpng, loaded once for every later picture; null when it cannot be.
const FonctionsPng* fonctions_png() {
    // The static is initialised once, even with several threads asking. A failed load is
    // remembered too, so later pictures get null without another attempt.
    static const auto fonctions =
        commun::charger_bibliotheque<FonctionsPng>(bibliotheque_png, [](FonctionsPng& f, commun::Liaison& l) {
            l(f.creer_lecture, "png_create_read_struct");
            l(f.creer_info, "png_create_info_struct");
            l(f.detruire_lecture, "png_destroy_read_struct");
            l(f.saut, "png_set_longjmp_fn");
            l(f.sauter, "png_longjmp");
            l(f.erreur, "png_error");
            l(f.lecteur, "png_get_io_ptr");
            l(f.poser_lecteur, "png_set_read_fn");
            l(f.poser_limites, "png_set_user_limits");
            l(f.lire_info, "png_read_info");
            l(f.largeur, "png_get_image_width");
            l(f.hauteur, "png_get_image_height");
            l(f.type_couleur, "png_get_color_type");
            l(f.profondeur, "png_get_bit_depth");
            l(f.palette_en_rgb, "png_set_palette_to_rgb");
            l(f.gris_en_8, "png_set_expand_gray_1_2_4_to_8");
            l(f.reduire_16, "png_set_scale_16");
            l(f.sans_alpha, "png_set_strip_alpha");
            l(f.entrelacement, "png_set_interlace_handling");
            l(f.relire_info, "png_read_update_info");
            l(f.canaux, "png_get_channels");
            l(f.octets_ligne, "png_get_rowbytes");
            l(f.lire_image, "png_read_image");
            l(f.lire_fin, "png_read_end");
        });
    return fonctions ? &*fonctions : nullptr;
}

// The picture's bytes, which must outlive the decoding, and how many were consumed. position never
// passes the size, because lire_png checks before it advances; its subtraction therefore cannot
// wrap.
struct LecturePng {
    std::span<const std::uint8_t> octets;
    std::size_t position = 0;
};

// The callbacks run only inside a decoding, once the library is loaded.
void lire_png(png_structp png, png_bytep sortie, png_size_t taille) {
    const FonctionsPng& f = *fonctions_png();
    auto* lecture = static_cast<LecturePng*>(f.lecteur(png));
    // The error call does not return: it ends in erreur_png, which jumps back to decoder_png_dans.
    // The copy below is thus reached only when enough bytes remain.
    if (lecture->octets.size() - lecture->position < taille) f.erreur(png, "fin des données");
    std::memcpy(sortie, lecture->octets.data() + lecture->position, taille);
    lecture->position += taille;
}

// Replaces libpng's default handler, which would write warnings to stderr.
void avertissement_png_muet(png_structp, png_const_charp) {}
// libpng requires that an error handler never return. The jump lands on the setjmp of
// decoder_png_dans, which then answers false.
void erreur_png(png_structp png, png_const_charp) {
    fonctions_png()->sauter(png, 1);
}

// Everything that must survive a longjmp lives behind this pointer, not in the registers of the frame.
struct EtatPng {
    png_structp png = nullptr;
    png_infop info = nullptr;
    LecturePng lecture;
    Image image;
    // Pointers into image.pixels, one per row; pixels must not be resized once they are filled in.
    std::vector<png_bytep> lignes;
};

// Reads the header, checks the size, asks for 8-bit grey or RGB output, then reads all rows.
// longjmp runs no destructors, so locals here must stay plain values, and anything that owns
// memory belongs in EtatPng.
bool decoder_png_dans(const FonctionsPng& f, EtatPng& e) {
    // What png_jmpbuf() does, through the loaded library.
    if (setjmp(*f.saut(e.png, longjmp, sizeof(std::jmp_buf)))) return false;
    f.poser_lecteur(e.png, &e.lecture, lire_png);
    // A side over one million makes lire_info fail. The pixel total is checked separately, just
    // after the header.
    f.poser_limites(e.png, 1'000'000, 1'000'000);
    f.lire_info(e.png, e.info);
    const png_uint_32 largeur = f.largeur(e.png, e.info);
    const png_uint_32 hauteur = f.hauteur(e.png, e.info);
    // Must come before the buffers are sized, since these dimensions are merely what the header
    // claims.
    if (!dans_la_borne(largeur, hauteur)) return false;
    const int type = f.type_couleur(e.png, e.info);
    const int profondeur = f.profondeur(e.png, e.info);
    // The conversions are only registered here and take effect as rows are read, so all of them
    // must precede relire_info. A 4-bit palette becomes 8-bit RGB, and 16-bit RGBA becomes 8-bit
    // RGB.
    if (type == PNG_COLOR_TYPE_PALETTE) f.palette_en_rgb(e.png);
    if ((type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) && profondeur < 8)
        f.gris_en_8(e.png);
    if (profondeur == 16) f.reduire_16(e.png);
    // Also for a palette with transparent entries, which its expansion would turn into RGBA.
    f.sans_alpha(e.png);
    // Makes the library combine the passes of an interlaced picture, so that lire_image delivers
    // whole rows.
    f.entrelacement(e.png);
    // From here on the info structure describes the converted rows instead of the file's own,
    // which is what the channel and row-size checks below need.
    f.relire_info(e.png, e.info);
    const png_byte canaux = f.canaux(e.png, e.info);
    if ((canaux != 1 && canaux != 3) || f.profondeur(e.png, e.info) != 8) return false;
    // lire_image writes this many bytes through each row pointer without knowing the buffer's
    // size. A longer row would run into the next one, and the last would pass the end of pixels.
    if (f.octets_ligne(e.png, e.info) != static_cast<png_size_t>(largeur) * canaux) return false;
    e.image.largeur = largeur;
    e.image.hauteur = hauteur;
    e.image.canaux = canaux;
    e.image.pixels.resize(static_cast<std::size_t>(largeur) * hauteur * canaux);
    e.lignes.resize(hauteur);
    // Rows are packed without padding: in an RGB picture 100 pixels wide, row 2 starts at byte
    // 600.
    for (png_uint_32 y = 0; y < hauteur; ++y)
        e.lignes[y] = e.image.pixels.data() + static_cast<std::size_t>(y) * largeur * canaux;
    f.lire_image(e.png, e.lignes.data());
    // Reads the chunks after the pixels up to the end marker, so a file cut off after its last row
    // is refused as well.
    f.lire_fin(e.png, nullptr);
    return true;
}

std::optional<Image> decoder_png(std::span<const std::uint8_t> octets) {
    const FonctionsPng* f = fonctions_png();
    if (!f) return std::nullopt;
    auto e = std::make_unique<EtatPng>();
    e->lecture.octets = octets;
    // The version string is the header's; libpng returns null when the loaded library is not
    // compatible with it.
    e->png = f->creer_lecture(PNG_LIBPNG_VER_STRING, nullptr, erreur_png, avertissement_png_muet);
    if (!e->png) return std::nullopt;
    e->info = f->creer_info(e->png);
    const bool ok = e->info && decoder_png_dans(*f, *e);
    // Runs after success and failure alike. The pixels belong to e->image, not to libpng, so they
    // outlive this call.
    f->detruire_lecture(&e->png, e->info ? &e->info : nullptr, nullptr);
    if (!ok) return std::nullopt;
    return std::move(e->image);
}

// ---- JPEG ----

struct FonctionsJpeg {
    decltype(&jpeg_std_error) erreurs_standard;
    decltype(&jpeg_CreateDecompress) creer;
    decltype(&jpeg_mem_src) source_memoire;
    decltype(&jpeg_read_header) lire_entete;
    decltype(&jpeg_start_decompress) commencer;
    decltype(&jpeg_read_scanlines) lire_lignes;
    decltype(&jpeg_finish_decompress) finir;
    decltype(&jpeg_destroy_decompress) detruire;
};

// libjpeg, loaded once for every later picture; null when it cannot be.
const FonctionsJpeg* fonctions_jpeg() {
    static const auto fonctions = commun::charger_bibliotheque<FonctionsJpeg>(
        bibliotheque_jpeg, [](FonctionsJpeg& f, commun::Liaison& l) {
            l(f.erreurs_standard, "jpeg_std_error");
            l(f.creer, "jpeg_CreateDecompress");
            l(f.source_memoire, "jpeg_mem_src");
            l(f.lire_entete, "jpeg_read_header");
            l(f.commencer, "jpeg_start_decompress");
            l(f.lire_lignes, "jpeg_read_scanlines");
            l(f.finir, "jpeg_finish_decompress");
            l(f.detruire, "jpeg_destroy_decompress");
        });
    return fonctions ? &*fonctions : nullptr;
}

// base has to stay the first member: libjpeg hands back a pointer to it, and the handlers cast
// that pointer to ErreurJpeg to reach saut.
struct ErreurJpeg {
    jpeg_error_mgr base;
    std::jmp_buf saut;
};

// libjpeg's default handler ends the process; this one jumps back to decoder_jpeg_dans instead.
void sortie_jpeg(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErreurJpeg*>(info->err)->saut, 1);
}
void message_jpeg_muet(j_common_ptr) {}

// Warnings are tolerated (real pictures often carry stray bytes), except the end of the data coming before
// the end of the picture: the library would fill the rest with grey and call it decoded.
void avertissement_jpeg(j_common_ptr info, int niveau) {
    // A negative level is a warning, while zero and above are trace messages, which are dropped.
    if (niveau < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        std::longjmp(reinterpret_cast<ErreurJpeg*>(info->err)->saut, 1);
}

struct EtatJpeg {
    jpeg_decompress_struct info{};
    ErreurJpeg erreur{};
    Image image;
    std::vector<std::uint8_t> ligne;
};

// Needs info.err and its handlers already set by decoder_jpeg, because even the creation call can
// report an error. As with PNG, a jump skips destructors, so the buffers live in EtatJpeg.
bool decoder_jpeg_dans(const FonctionsJpeg& f, EtatJpeg& e, std::span<const std::uint8_t> octets) {
    if (setjmp(e.erreur.saut)) return false;
    // What jpeg_create_decompress() does, through the loaded library.
    f.creer(&e.info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    // The source keeps a pointer to these bytes and does not copy them.
    f.source_memoire(&e.info, octets.data(), static_cast<unsigned long>(octets.size()));
    if (f.lire_entete(&e.info, TRUE) != JPEG_HEADER_OK) return false;
    if (!dans_la_borne(e.info.image_width, e.info.image_height)) return false;
    // libjpeg turns YCCK into CMYK but does not turn CMYK into RGB, so both kinds are requested as
    // CMYK and converted by hand below. Grey stays on one channel and everything else is requested
    // as RGB.
    const bool cmjn = e.info.jpeg_color_space == JCS_CMYK || e.info.jpeg_color_space == JCS_YCCK;
    if (cmjn)
        e.info.out_color_space = JCS_CMYK;
    else if (e.info.jpeg_color_space == JCS_GRAYSCALE)
        e.info.out_color_space = JCS_GRAYSCALE;
    else
        e.info.out_color_space = JCS_RGB;
    f.commencer(&e.info);
    const std::uint32_t largeur = e.info.output_width;
    const std::uint32_t hauteur = e.info.output_height;
    const std::uint32_t canaux_lus = static_cast<std::uint32_t>(e.info.output_components);
    // The buffers are sized from the output values, so these are checked again after the start,
    // and the channel count must be the one requested.
    if (!dans_la_borne(largeur, hauteur) || canaux_lus != (cmjn                                      ? 4u
                                                           : e.info.out_color_space == JCS_GRAYSCALE ? 1u
                                                                                                     : 3u))
        return false;
    // A CMYK row is read with four channels and stored with three, hence the separate counts for
    // ligne and pixels.
    const std::uint32_t canaux = cmjn ? 3 : canaux_lus;
    e.image.largeur = largeur;
    e.image.hauteur = hauteur;
    e.image.canaux = canaux;
    e.image.pixels.resize(static_cast<std::size_t>(largeur) * hauteur * canaux);
    e.ligne.resize(static_cast<std::size_t>(largeur) * canaux_lus);
    while (e.info.output_scanline < hauteur) {
        // Taken before the read, because lire_lignes advances output_scanline.
        const std::uint32_t y = e.info.output_scanline;
        JSAMPROW rangee = e.ligne.data();
        if (f.lire_lignes(&e.info, &rangee, 1) != 1) return false;
        std::uint8_t* dest = e.image.pixels.data() + static_cast<std::size_t>(y) * largeur * canaux;
        if (!cmjn) {
            std::memcpy(dest, e.ligne.data(), e.ligne.size());
            continue;
        }
        // Adobe files store CMYK inverted; either way the colour is the ink's complement scaled by black.
        const bool inverse = e.info.saw_Adobe_marker;
        for (std::uint32_t x = 0; x < largeur; ++x) {
            const std::uint8_t* p = e.ligne.data() + static_cast<std::size_t>(x) * 4;
            // k is what the black ink lets through: 255 where there is none, 0 where it is full.
            const unsigned k = inverse ? p[3] : 255u - p[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned encre = inverse ? p[c] : 255u - p[c];
                // Adding 127 rounds to the nearest value. With inverted storage, a channel of 128
                // and k of 128 give (16384 + 127) / 255 = 64; a channel of 255 gives k back
                // unchanged.
                dest[x * 3 + c] = static_cast<std::uint8_t>((encre * k + 127) / 255);
            }
        }
    }
    f.finir(&e.info);
    return true;
}

std::optional<Image> decoder_jpeg(std::span<const std::uint8_t> octets) {
    const FonctionsJpeg* f = fonctions_jpeg();
    if (!f) return std::nullopt;
    auto e = std::make_unique<EtatJpeg>();
    // Fills base with the default handlers and returns its address, so the three replacements must
    // come after it or they would be overwritten.
    e->info.err = f->erreurs_standard(&e->erreur.base);
    e->erreur.base.error_exit = sortie_jpeg;
    e->erreur.base.output_message = message_jpeg_muet;
    e->erreur.base.emit_message = avertissement_jpeg;
    const bool ok = decoder_jpeg_dans(*f, *e, octets);
    // Safe also when the error came from the creation itself: an uncreated object holds no memory.
    f->detruire(&e->info);
    if (!ok) return std::nullopt;
    return std::move(e->image);
}

}  // namespace

// The first bytes alone choose the decoder. Each size test precedes the reads it protects, so
// empty or very short input falls through to none, like any other format.
std::optional<Image> decoder_image(std::span<const std::uint8_t> octets) {
    static constexpr std::uint8_t signature_png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (octets.size() >= 8 && std::memcmp(octets.data(), signature_png, 8) == 0) return decoder_png(octets);
    if (octets.size() >= 3 && octets[0] == 0xFF && octets[1] == 0xD8 && octets[2] == 0xFF)
        return decoder_jpeg(octets);
    return std::nullopt;
}

}  // namespace tarvenn::chiffrement
