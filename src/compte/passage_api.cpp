/*
 * Vets requests bound for the account and phone APIs and works out the addresses they use, without
 * any network call of its own. Keys are appended unescaped by joindre_parametres_requete, so it
 * counts on pairs that verifier_demande_v2 has accepted. The base comes alone from
 * adresse_api_application, while jeton_permis judges a full address. The other functions read
 * answers back and check attachment and export addresses. No state is kept between calls.
 */
#include "compte/passage_api.h"

#include "commun/json_analyse.h"
#include "commun/texte.h"
#include "commun/url.h"

#include <ctime>

namespace tarvenn::compte {
namespace {

using commun::Json;

std::unexpected<std::string> refus(const char* texte) {
    return std::unexpected(std::string(texte));
}

bool lettre_ou_chiffre(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool reste_valide(std::string_view r) {
    if (r.size() > 120 || r.find("//") != std::string_view::npos || r.find("..") != std::string_view::npos)
        return false;
    for (char c : r)
        if (!lettre_ou_chiffre(c) && c != '_' && c != '-' && c != '/') return false;
    return true;
}

// The narrow alphabet is what lets a key go into the query string without encoding.
bool cle_valide(std::string_view cle) {
    if (cle.empty() || cle.size() > 32) return false;
    for (char c : cle)
        if (!lettre_ou_chiffre(c) && c != '_') return false;
    return true;
}

// The limit counts Unicode scalars, not bytes: 512 "é" take 1024 bytes and pass, a 513th character
// is refused. An empty value passes and is left out later, when the address is built.
bool valeur_valide(std::string_view valeur) {
    if (!commun::est_utf8_valide(valeur)) return false;
    std::size_t pos = 0, n = 0;
    while (pos < valeur.size()) {
        auto c = commun::lire_scalaire(valeur, pos);
        if (!c || commun::est_controle(*c)) return false;
        if (++n > 512) return false;
    }
    return true;
}

std::string sans_barre_finale(std::string_view base) {
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return std::string(base);
}

// The dot put before the domain keeps look-alikes out: for "exemple.fr", "api.exemple.fr" matches
// but "autreexemple.fr" does not.
bool dans_domaine(std::string_view hote, std::string_view domaine) {
    const std::string h = commun::minuscules_ascii(hote);
    const std::string d = commun::minuscules_ascii(domaine);
    return h == d || (h.size() > d.size() && h.ends_with("." + d));
}

}  // namespace

std::expected<DemandeV2, std::string> verifier_demande_v2(std::string espace, std::string methode,
                                                          std::string chemin, commandes::Paires paires,
                                                          const std::optional<commun::Json>& corps) {
    // Stays empty when the space is unknown or the path does not belong to it, which is the
    // refusal tested below.
    std::string_view prefixe;
    if (espace == "poste") {
        if (chemin.starts_with("/postes/v2/")) prefixe = "/postes/v2/";
    } else if (espace == "compte") {
        if (chemin.starts_with("/comptes/v2/"))
            prefixe = "/comptes/v2/";
        else if (chemin.starts_with("/api/v1/app/"))
            prefixe = "/api/v1/app/";
    }
    if (prefixe.empty()) return refus(texte_demande_non_prevue);
    // The slice starts at the prefix's last slash, so "/comptes/v2//x" is checked as "//x" and
    // refused. That slash counts towards the 120 characters.
    if (!reste_valide(std::string_view(chemin).substr(prefixe.size() - 1)))
        return refus(texte_demande_non_prevue);

    if (paires.size() > 16) return refus(texte_demande_non_prevue);
    for (const auto& [cle, valeur] : paires)
        if (!cle_valide(cle) || !valeur_valide(valeur)) return refus(texte_demande_non_prevue);

    std::optional<std::string> texte_corps;
    // A body given with GET is dropped, not refused, and a JSON null counts as no body.
    if (corps && !corps->is_null() && (methode == "POST" || methode == "DELETE")) {
        try {
            texte_corps = corps->dump();
        } catch (const std::exception&) {
            return refus(texte_demande_non_prevue);
        }
        // Measured on the compact text, so spacing in the caller's JSON does not count; exactly
        // 1,048,576 bytes still passes.
        if (texte_corps->size() > taille_max_corps_v2) return refus(texte_contenu_trop_lourd);
    }
    if (methode != "GET" && methode != "POST" && methode != "DELETE") return refus(texte_demande_non_prevue);
    return DemandeV2{std::move(espace), std::move(methode), std::move(chemin), std::move(paires),
                     std::move(texte_corps)};
}

std::string joindre_parametres_requete(std::string_view base, std::string_view chemin,
                                       const commandes::Paires& paires) {
    std::string adresse = std::string(base) + std::string(chemin);
    char separateur = '?';
    for (const auto& [cle, valeur] : paires) {
        // The separator changes only once a pair is written: a="" then b="1" gives "?b=1", and
        // pairs that are all empty add no "?".
        if (valeur.empty()) continue;
        adresse.push_back(separateur);
        adresse += cle + "=" + commun::encoder_formulaire(valeur);
        separateur = '&';
    }
    return adresse;
}

// Returns the base without the path. Trailing slashes go because the path brings its own leading
// one. A base that cannot be parsed, or lies outside the domain, serves the application paths
// itself.
std::string adresse_api_application(const ConfigurationCompte& configuration, std::string_view chemin) {
    std::string base = sans_barre_finale(configuration.base_api);
    if (!chemin.starts_with("/api/v1/app/")) return base;
    auto url = commun::analyser_url(base);
    if (url && commun::hote_dans_domaine(*url, configuration.domaine))
        return sans_barre_finale(configuration.origine_application);
    return base;
}

bool jeton_permis(const ConfigurationCompte& configuration, std::string_view adresse) {
    auto url = commun::analyser_url(adresse);
    // An address carrying a user part is refused even on the right domain.
    return url && url->schema == "https" && !url->utilisateur &&
           commun::hote_dans_domaine(*url, configuration.domaine);
}

bool erreur_codee_v2(std::string_view corps) {
    Json j = commun::analyser_json_borne<Json>(corps);
    if (j.is_discarded() || !j.is_object()) return false;
    for (const char* cle : {"motif", "code", "erreur"}) {
        auto it = j.find(cle);
        // The first member present decides alone: {"motif":"autre","code":"CODE_X"} gives false
        // without "code" being read, and so does a "motif" that is null.
        if (it == j.end()) continue;
        if (!it->is_string()) return false;
        const auto& texte = it->get_ref<const std::string&>();
        return texte.size() >= 5 && texte.starts_with("CODE_");
    }
    return false;
}

commun::Json corps_json(std::string_view corps) {
    if (corps.empty()) return nullptr;
    Json j = commun::analyser_json_borne<Json>(corps);
    if (j.is_discarded()) return nullptr;
    return j;
}

bool url_piece_valide(std::string_view url) {
    constexpr std::string_view prefixe = "/v2/piece/";
    if (!url.starts_with(prefixe)) return false;
    const auto reste = url.substr(prefixe.size());
    if (reste.size() < 8 || reste.size() > 512) return false;
    for (char c : reste)
        if (!lettre_ou_chiffre(c) && c != '-' && c != '_' && c != '.') return false;
    return true;
}

std::string type_media(const std::optional<std::string>& en_tete) {
    const std::string defaut = "application/octet-stream";
    if (!en_tete) return defaut;
    // The whole header is checked, parameters included, so one accented byte after the ";" is
    // enough to give the default type.
    for (unsigned char c : *en_tete)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return defaut;
    std::string_view type(*en_tete);
    // Without a ";" find returns npos and the whole text is kept; " text/html ; charset=utf-8"
    // ends as "text/html".
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t'))
        type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    return type.empty() ? defaut : std::string(type);
}

std::expected<std::string, std::string> chemin_export(const ConfigurationCompte& configuration,
                                                      std::string_view chemin) {
    if (chemin.empty()) return refus(texte_adresse_refusee);
    std::string_view p = chemin;
    if (chemin.starts_with("https://")) {
        const auto reste = chemin.substr(8);
        const auto barre = reste.find('/');
        if (barre == std::string_view::npos) return refus(texte_adresse_refusee);
        const auto hote = reste.substr(0, barre);
        // A user part or an explicit port is refused, which leaves a bare host name to compare
        // with the domain.
        if (hote.find('@') != std::string_view::npos || hote.find(':') != std::string_view::npos ||
            !dans_domaine(hote, configuration.domaine))
            return refus(texte_adresse_refusee);
        p = reste.substr(barre);
    }
    if (!p.starts_with("/comptes/v2/compte/export/telecharger?jeton=") ||
        p.find("..") != std::string_view::npos || p.find('#') != std::string_view::npos ||
        commun::contient_controle_ou_espace(p))
        return refus(texte_adresse_refusee);
    return std::string(p);
}

std::string nom_export(std::int64_t mur_ms) {
    // Rounds down where C++ division truncates towards zero: -1500 ms gives -1 - 1 = -2 seconds,
    // while -1000 ms stays at -1.
    std::time_t secondes = static_cast<std::time_t>(mur_ms / 1000 - (mur_ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    // This date stays in the name if the local time conversion fails.
    char date[16] = "1970-01-01";
    if (localtime_r(&secondes, &local)) std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return std::string("tarvenn-export-") + date + ".json";
}

}  // namespace tarvenn::compte
