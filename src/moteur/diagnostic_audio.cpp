/*
 * Turns the engine's multi-line audio report into one reading. The text is split into lines, the
 * first member line is the anchor, and the labelled numbers are looked up on it and on the line
 * after it. The search for seq_put then runs over the whole text, independent of that anchor.
 */
#include "moteur/diagnostic_audio.h"

#include <vector>

#include "moteur/commande_moteur.h"

namespace tarvenn::moteur {

namespace {

// The lines of a text ending at LF or CRLF.
std::vector<std::string_view> lignes(std::string_view texte) {
    // These views point into `texte`, so they are valid only as long as its buffer.
    std::vector<std::string_view> sortie;
    while (!texte.empty()) {
        auto fin = texte.find('\n');
        auto ligne = texte.substr(0, fin);
        if (ligne.ends_with('\r')) ligne.remove_suffix(1);
        sortie.push_back(ligne);
        if (fin == std::string_view::npos) break;
        texte.remove_prefix(fin + 1);
    }
    return sortie;
}

std::string_view sans_blanc_initial(std::string_view ligne) {
    auto pos = ligne.find_first_not_of(" \t\v\f\r");
    return pos == std::string_view::npos ? std::string_view{} : ligne.substr(pos);
}

}  // namespace

std::optional<ReleveAudio> lire_diagnostic_audio(std::string_view texte) {
    const auto l = lignes(texte);
    // The line count stands for "not found", since no index can equal it.
    std::size_t membre = l.size();
    for (std::size_t i = 0; i < l.size(); ++i)
        if (sans_blanc_initial(l[i]).starts_with("member ")) {
            membre = i;
            break;
        }
    if (membre == l.size()) return std::nullopt;
    auto lost = lire_nombre_apres(l[membre], "lost=");
    auto jitter = lire_nombre_apres(l[membre], "Jitter=");
    // When the member line is the last one, an empty view replaces the next line, so the vector is
    // not indexed past its end.
    auto recus = lire_nombre_apres(membre + 1 < l.size() ? l[membre + 1] : std::string_view{}, "rcvd=");
    if (!lost || !jitter || !recus) return std::nullopt;
    ReleveAudio r{*lost, *jitter, lire_nombre_apres(l[membre], "RTT=").value_or(0), *recus, std::nullopt};
    for (auto ligne : l) {
        auto s = sans_blanc_initial(ligne);
        if (s.starts_with("seq_put=")) {
            r.seq_put = lire_nombre_apres(s, "seq_put=");
            break;
        }
    }
    return r;
}

}  // namespace tarvenn::moteur
