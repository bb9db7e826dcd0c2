// The engine's recording file notices: each file is attached to its call by the peer named in the file name,
// else to the most recently answered call lacking a file of that direction. Only paths that resolve inside
// the recordings folder are used; any other notice is ignored.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "coeur/effet.h"
#include "coeur/evenements_appel.h"
#include "coeur/numero.h"
#include "coffre/fichiers_locaux.h"
#include "commun/texte.h"

namespace tarvenn::coeur {
namespace {

namespace fs = std::filesystem;

// Decides which call a sound file from the engine belongs to, then notes when that file is closed.
// On opening, the ending of the path gives the channel and its name may give the peer; the open
// answered calls are narrowed to one, whose `fichiers` receives the file. On closing, the path is
// looked up in those lists and verifier_fin_enregistrement decides what follows. Both entry points
// change the table they are given and take no lock themselves.
std::string nom_de_fichier(std::string_view chemin) {
    auto pos = chemin.rfind('/');
    return std::string(pos == std::string_view::npos ? chemin : chemin.substr(pos + 1));
}

// The peer named in a file name "…=>peer-y-m-d-h-m-s-suffix", reduced for comparison.
std::optional<std::string> pair_du_nom(std::string_view nom) {
    auto fleche = nom.find("=>");
    if (fleche == std::string_view::npos) return std::nullopt;
    std::string_view reste = nom.substr(fleche + 2);
    std::vector<std::string_view> pieces;
    // Cut from the right, because the peer may itself contain hyphens. "a-b-1-2-3-4-5-6-enc.wav"
    // loses seven pieces and leaves "a-b"; a name with fewer hyphens fails the count below.
    while (pieces.size() < 7) {
        auto tiret = reste.rfind('-');
        if (tiret == std::string_view::npos) break;
        pieces.push_back(reste.substr(tiret + 1));
        reste = reste.substr(0, tiret);
    }
    pieces.push_back(reste);
    if (pieces.size() != 8) return std::nullopt;
    // pieces[0] is the last one; pieces[1..6] must hold digits only.
    for (std::size_t i = 1; i <= 6; ++i)
        for (char c : pieces[i])
            if (c < '0' || c > '9') return std::nullopt;
    return normaliser_uri_pair(pieces[7]);
}

// Path comparison goes element by element, so "a//b" and "a/b" match, without reading the disk.
bool memes_chemins(std::string_view a, std::string_view b) {
    return a == b || fs::path(a) == fs::path(b);
}

}  // namespace

Effets traiter_enregistrement_ouvert(TableAppels& t, const std::string& chemin) {
    // Lower case serves only to test the ending; the path is stored and compared as received.
    const auto bas = commun::minuscules_ascii(chemin);
    int voie = 0;
    if (bas.ends_with("-enc.wav"))
        voie = 0;
    else if (bas.ends_with("-dec.wav"))
        voie = 1;
    else
        return {};
    // Must precede everything that uses the path, since a file without a call is deleted further
    // down.
    if (!coffre::chemin_dans_dossier(t.dossier_enregistrements, chemin)) return {};
    // A repeated notice for a file already attached changes nothing.
    for (const auto& a : t.appels)
        for (const auto& f : a.fichiers)
            if (f.chemin == chemin) return {};
    // Decoded first, so that an escaped "=%3E" is still recognised as the arrow before the peer.
    const auto pair = pair_du_nom(commun::decoder_pourcent_avec_remplacement(nom_de_fichier(chemin)));
    std::vector<Appel*> candidats, correspondants;
    for (auto& a : t.appels)
        if (a.ouvert() && a.decroche()) {
            candidats.push_back(&a);
            if (pair && normaliser_uri_pair(a.uri_distante) == *pair) correspondants.push_back(&a);
        }
    Appel* choisi = nullptr;
    // A single matching peer settles it, even if that call already has a file of this channel.
    if (correspondants.size() == 1) {
        choisi = correspondants.front();
    } else {
        const auto& reserve = correspondants.empty() ? candidats : correspondants;
        // Among equal answer times the later call in the table wins, because of the >=. An empty
        // list gives null.
        auto plus_recent = [](const std::vector<Appel*>& liste) -> Appel* {
            Appel* meilleur = nullptr;
            for (auto* a : liste)
                if (!meilleur || *a->vue.decroche_le >= *meilleur->vue.decroche_le) meilleur = a;
            return meilleur;
        };
        std::vector<Appel*> sans_voie;
        for (auto* a : reserve)
            if (std::none_of(a->fichiers.begin(), a->fichiers.end(),
                             [&](const auto& f) { return f.voie == voie; }))
                sans_voie.push_back(a);
        choisi = sans_voie.empty() ? plus_recent(reserve) : plus_recent(sans_voie);
    }
    if (!choisi) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing.
        fs::remove(chemin, ec);
        return {effets::Message{"Un fichier audio sans appel a été effacé."}};
    }
    choisi->fichiers.push_back({chemin, voie});
    return {};
}

Effets traiter_enregistrement_ferme(TableAppels& t, const std::string& chemin, int64_t maintenant) {
    const auto decode = commun::decoder_pourcent_avec_remplacement(chemin);
    if (!coffre::chemin_dans_dossier(t.dossier_enregistrements, decode)) return {};
    // Ended calls are searched too, as a file can be closed after its call is over.
    for (std::size_t i = 0; i < t.appels.size(); ++i)
        for (const auto& f : t.appels[i].fichiers)
            if (memes_chemins(f.chemin, decode)) {
                t.appels[i].fichiers_fermes.insert(decode);
                return verifier_fin_enregistrement(t, i, maintenant);
            }
    return {};
}

}  // namespace tarvenn::coeur
