// The table of pages and assets embedded in the program, served under the application scheme.
#include "interface/table_ressources.h"

#include "cadre/schema_application.h"
#include "interface/actifs.h"
#include "interface/configuration.h"
#include "journal/journal.h"

#include <brotli/decode.h>

#include <algorithm>

namespace tarvenn::interface {

std::optional<std::vector<unsigned char>> decompresser(std::string_view flux, std::size_t taille_attendue) {
    BrotliDecoderState* etat = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!etat) return std::nullopt;
    // Initial capacity: the compressed size; the buffer doubles while the decoder asks for room.
    std::vector<unsigned char> sortie(std::max<std::size_t>(flux.size(), 1));
    std::size_t ecrit = 0;
    std::size_t entree_restante = flux.size();
    const auto* entree = reinterpret_cast<const uint8_t*>(flux.data());
    BrotliDecoderResult r;
    for (;;) {
        // Worked out anew on each turn: resize may move the buffer, so the write position is
        // rebuilt from the count of bytes written.
        std::size_t libre = sortie.size() - ecrit;
        auto* suite = sortie.data() + ecrit;
        r = BrotliDecoderDecompressStream(etat, &entree_restante, &entree, &libre, &suite, nullptr);
        ecrit = sortie.size() - libre;
        // The whole input is given at once, so a request for more input means a truncated stream;
        // it leaves the loop and is refused below.
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
        // The starting size is at least 1, so doubling makes room even for an empty stream.
        sortie.resize(sortie.size() * 2);
    }
    sortie.resize(ecrit);
    // Released before the checks, so the refusals below do not leak the decoder.
    BrotliDecoderDestroyInstance(etat);
    // Bytes left over after the end of the stream are refused too.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || entree_restante != 0) return std::nullopt;
    if (taille_attendue != sortie.size()) return std::nullopt;
    return sortie;
}

std::optional<std::vector<unsigned char>> TableEmbarquee::lire(std::string_view cle) const {
    const auto table = actifs_compresses();
    // The binary search relies on the table being sorted by key. For an absent key it stops at the
    // next greater one, hence the equality test that follows.
    const auto it = std::lower_bound(table.begin(), table.end(), cle,
                                     [](const ActifCompresse& a, std::string_view c) { return a.cle < c; });
    if (it == table.end() || it->cle != cle) return std::nullopt;
    return decompresser(it->donnees, it->taille);
}

std::vector<std::string_view> TableEmbarquee::empreintes(std::string_view) const {
    // The page has no inline script or style: only the scripts' hashes.
    const auto e = empreintes_scripts();
    // The key is ignored, so each page gets the same list.
    return {e.begin(), e.end()};
}

std::shared_ptr<const cadre::SourceRessources> table_ressources() {
    return std::make_shared<cadre::SourceActifs>(
        std::make_shared<TableEmbarquee>(), std::string(politique_securite()), [](std::string_view chemin) {
            journal("tarvenn_phone_lib::interface")->error("ressource introuvable : {}", chemin);
        });
}

}  // namespace tarvenn::interface
