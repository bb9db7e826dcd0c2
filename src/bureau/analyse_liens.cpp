// Reading of deep links: https links on the maker's hosts, then the scheme branch on the percent-decoded
// rest.
#include "bureau/analyse_liens.h"

#include "coeur/numero.h"
#include "commun/texte.h"
#include "commun/url.h"
#include "interface/configuration.h"

#include <vector>

namespace tarvenn::bureau {
namespace {

using namespace actions;

// Turns the text of one link into an action, or into nothing. The scheme before the first ":"
// picks the reader: an https link goes whole to the URL parser, while the telephone, SIP and
// application schemes are first percent-decoded and lose their leading slashes. Tokens from both
// paths pass the same check before they enter an action. The helpers cut string views out of the
// caller's text, so that text must outlive the pieces; the actions own their strings.
std::vector<std::string_view> couper(std::string_view texte, char separateur) {
    std::vector<std::string_view> morceaux;
    std::size_t debut = 0;
    while (true) {
        const auto pos = texte.find(separateur, debut);
        // Empty pieces are kept: "i//x" gives three pieces and an empty text gives one. A caller
        // that counts the pieces therefore also refuses doubled slashes.
        morceaux.push_back(texte.substr(debut, pos == std::string_view::npos ? pos : pos - debut));
        if (pos == std::string_view::npos) return morceaux;
        debut = pos + 1;
    }
}

std::string_view avant_point_virgule_ou_requete(std::string_view texte) {
    // Without either sign the search gives npos and the whole text is kept; "0123;ext=4" becomes
    // "0123".
    return texte.substr(0, texte.find_first_of(";?"));
}

std::string_view sans_barres_finales(std::string_view texte) {
    while (!texte.empty() && texte.back() == '/')
        texte.remove_suffix(1);
    return texte;
}

std::string_view sans_barres_initiales(std::string_view texte) {
    while (!texte.empty() && texte.front() == '/')
        texte.remove_prefix(1);
    return texte;
}

std::optional<ActionLien> lien_https(std::string_view texte) {
    auto url = commun::analyser_url(texte);
    if (!url || url->schema != "https" || url->port) return std::nullopt;
    // The host test compares bytes, hence the lower-case form of the host.
    if (!hote_web_du_fabricant(url->hote_minuscule())) return std::nullopt;
    // The segments are views into `url`, which lives until the return. With the outer slashes
    // gone, "/i/TOKEN/" gives "i" and "TOKEN"; a missing or extra segment fails the count below.
    const auto segments = couper(sans_barres_initiales(sans_barres_finales(url->chemin)), '/');
    if (segments.size() != 2 || segments[0].size() != 1) return std::nullopt;
    GenreLien genre;
    switch (segments[0][0]) {
        case 'i':
            genre = GenreLien::invitation;
            break;
        case 'm':
            genre = GenreLien::message;
            break;
        case 'g':
            genre = GenreLien::groupe;
            break;
        default:
            return std::nullopt;
    }
    auto jeton = valider_jeton_lien(segments[1]);
    if (!jeton) return std::nullopt;
    return Jeton{std::move(*jeton), genre};
}

std::optional<ActionLien> appeler_numero(std::string_view texte) {
    auto numero = coeur::nettoyer_numero(texte);
    if (!numero) return std::nullopt;
    return Appeler{std::move(*numero)};
}

bool caracteres_de_numerotation(std::string_view texte) {
    for (char c : texte) {
        const bool chiffre = c >= '0' && c <= '9';
        if (!chiffre && std::string_view("+*# .-()").find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Counts scalars, not bytes, and a scalar that cannot be read counts as non-blank. The loop has no
// step of its own: it relies on `lire_scalaire` to move `pos` forward.
std::size_t caracteres_non_blancs(std::string_view texte) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < texte.size();) {
        auto c = commun::lire_scalaire(texte, pos);
        if (!c || !commun::est_espace_blanc(*c)) ++n;
    }
    return n;
}

// Tries the part before "@" as a plain number first, and only then keeps the whole address for a
// SIP call. Parameters after ";" or "?" are dropped in both cases.
std::optional<ActionLien> lien_sip(std::string_view reste) {
    const std::string_view adresse = avant_point_virgule_ou_requete(reste);
    const std::string_view utilisateur = adresse.substr(0, adresse.find('@'));
    if (auto numero = coeur::nettoyer_numero(utilisateur)) {
        // The user part is dialled as a number only if cleaning lost nothing that matters: either
        // just blanks went, so the counts agree, or the text holds dialling characters and
        // separators alone. Should "alice42" clean to "42", the counts are 2 and 7 and the letters
        // fail the second test, so it stays a SIP user name.
        if (numero->size() == caracteres_non_blancs(utilisateur) || caracteres_de_numerotation(utilisateur))
            return Appeler{std::move(*numero)};
    }
    // A name that is not a number cannot be called without a host.
    if (adresse.find('@') == std::string_view::npos) return std::nullopt;
    if (adresse.find_first_of("<>\" ") != std::string_view::npos) return std::nullopt;
    // Nothing that could split or bend a SIP address reaches the engine.
    if (commun::contient_controle_ou_espace(adresse)) return std::nullopt;
    return Appeler{"sip:" + std::string(adresse)};
}

// The order of the tests decides: a token word first, then a "numero=" parameter, then the path
// itself. With "message?jeton=abc" the path is "message" and the query "jeton=abc", and the token
// check then refuses "abc" as too short.
std::optional<ActionLien> lien_application(std::string_view reste) {
    std::string_view chemin = reste;
    std::optional<std::string_view> requete;
    if (auto parties = couper_au_point_d_interrogation(reste)) {
        chemin = parties->first;
        requete = parties->second;
    }
    // Done after the query is cut off, so that "message/?jeton=..." still matches "message".
    chemin = sans_barres_finales(chemin);
    const std::pair<std::string_view, GenreLien> genres[] = {{"invitation", GenreLien::invitation},
                                                             {"message", GenreLien::message},
                                                             {"groupe", GenreLien::groupe}};
    for (const auto& [nom, genre] : genres) {
        if (chemin != nom) continue;
        // Once a token word has matched, a missing or refused token ends the reading with nothing;
        // it does not fall back to a call or to opening the window.
        if (!requete) return std::nullopt;
        auto brut = extraire_jeton(*requete);
        if (!brut) return std::nullopt;
        auto jeton = valider_jeton_lien(*brut);
        if (!jeton) return std::nullopt;
        return Jeton{std::move(*jeton), genre};
    }
    if (requete) {
        for (std::string_view morceau : couper(*requete, '&')) {
            // The first "numero=" piece settles the answer and wins over the path. If its number
            // is refused the link gives nothing, and later pieces are not tried.
            if (morceau.size() >= 7 && morceau.starts_with("numero="))
                return appeler_numero(morceau.substr(7));
        }
    }
    if (chemin.empty() || chemin == "ouvrir") return Ouvrir{};
    // Both "appeler/0123" and a bare "0123" are accepted: the 8 bytes of "appeler/" are dropped
    // when present, and the rest is read as a number.
    if (chemin.size() >= 8 && chemin.starts_with("appeler/")) chemin.remove_prefix(8);
    if (auto appel = appeler_numero(chemin)) return appel;
    // An unknown path still brings the window forward, unlike the other schemes, where an
    // unreadable link gives nothing.
    return Ouvrir{};
}

}  // namespace

std::string_view mot(GenreLien genre) {
    switch (genre) {
        case GenreLien::invitation:
            return "invitation";
        case GenreLien::message:
            return "message";
        case GenreLien::groupe:
            return "groupe";
    }
    return "invitation";
}

bool hote_web_du_fabricant(std::string_view hote) {
    const std::string_view domaine = interface::hote_web;
    return hote == domaine ||
           (hote.size() == domaine.size() + 4 && hote.starts_with("www.") && hote.substr(4) == domaine);
}

std::optional<ActionLien> analyser_lien(std::string_view texte) {
    // Blanks go first, then the double quotes around the link; blanks inside the quotes stay.
    texte = commun::rogner(texte);
    while (!texte.empty() && texte.front() == '"')
        texte.remove_prefix(1);
    while (!texte.empty() && texte.back() == '"')
        texte.remove_suffix(1);
    const auto deux_points = texte.find(':');
    if (deux_points == std::string_view::npos) return std::nullopt;
    const std::string schema = commun::minuscules_ascii(texte.substr(0, deux_points));
    if (schema == "https") return lien_https(texte);

    // `decode` owns the text that `reste` and the readers' views point into, so it must live until
    // they return. Decoding comes before the cuts, so an encoded "?" or "@" acts as a separator
    // too.
    const std::string decode = coeur::decoder_pourcent(texte.substr(deux_points + 1));
    const std::string_view reste = sans_barres_initiales(decode);
    if (schema == "tel" || schema == "callto") return appeler_numero(avant_point_virgule_ou_requete(reste));
    if (schema == "sip" || schema == "sips") return lien_sip(reste);
    if (schema == "tarvenn") return lien_application(reste);
    return std::nullopt;
}

std::optional<std::string> valider_jeton_lien(std::string_view texte) {
    texte = commun::rogner(texte);
    // Measured after trimming, so surrounding blanks neither help a short token nor spoil a long
    // one.
    if (texte.size() < 20 || texte.size() > 128) return std::nullopt;
    for (char c : texte) {
        const bool permis = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_';
        if (!permis) return std::nullopt;
    }
    return std::string(texte);
}

std::optional<std::string> extraire_jeton(std::string_view requete) {
    for (std::string_view morceau : couper(requete, '&')) {
        // The value may be empty, as in "jeton=&a=1"; its length then makes `valider_jeton_lien`
        // refuse it.
        if (morceau.starts_with("jeton=")) return std::string(morceau.substr(6));
    }
    return std::nullopt;
}

std::optional<std::pair<std::string_view, std::string_view>> couper_au_point_d_interrogation(
    std::string_view texte) {
    const auto pos = texte.find('?');
    if (pos == std::string_view::npos) return std::nullopt;
    return std::pair{texte.substr(0, pos), texte.substr(pos + 1)};
}

commun::Json json_lien(const actions::Jeton& lien) {
    commun::Json j = commun::Json::object();
    j["genre"] = std::string(mot(lien.genre));
    j["jeton"] = lien.jeton;
    return j;
}

// The leading word differs for each variant and the genre words hold no ":", so keys of different
// actions cannot meet: a message token gives "jeton:message:" and the token, a call "appeler:" and
// the number.
std::string cle_action(const ActionLien& action) {
    if (const auto* j = std::get_if<Jeton>(&action))
        return "jeton:" + std::string(mot(j->genre)) + ":" + j->jeton;
    if (const auto* a = std::get_if<Appeler>(&action)) return "appeler:" + a->numero;
    return "ouvrir";
}

}  // namespace tarvenn::bureau
