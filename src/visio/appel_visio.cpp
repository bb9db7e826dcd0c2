// Video call records: readers that never fail on a missing member, and the writers for the interface.
#include "visio/appel_visio.h"
#include "commun/json_analyse.h"

#include <algorithm>

#include "coeur/placement_appel.h"
#include "commun/json_ecriture.h"
#include "commun/texte.h"

namespace tarvenn::visio {

namespace {

// Turns video call JSON into checked records and writes those records back as JSON. Most text
// members pass through texte_json_borne, which treats a missing, non-text or blank one as absent,
// so an incomplete record still reads as long as the call can be identified. The small predicates
// decide which identifiers, states and gestures are accepted. The last two functions stand apart:
// one extracts a short number from a SIP address, the other tests a host against a list of
// domains.
bool caractere_identifiant(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
           ch == '_';
}

}  // namespace

bool etat_visio_valide(std::string_view etat) {
    return std::find(etats_visio.begin(), etats_visio.end(), etat) != etats_visio.end();
}

bool geste_visio_valide(std::string_view geste) {
    return std::find(gestes_visio.begin(), gestes_visio.end(), geste) != gestes_visio.end();
}

// Any word other than the two live states counts as finished, which includes the "termine" that
// lire_appel_visio puts in place of an unknown state.
bool visio_finie(std::string_view etat) {
    return etat != "sonne" && etat != "accepte";
}

// Empty text gives false here, as it holds no wrong character; identifiant_visio_valide adds the
// length check.
bool identifiant_invalide(std::string_view texte) {
    return !std::all_of(texte.begin(), texte.end(), caractere_identifiant);
}

bool identifiant_visio_valide(std::string_view texte) {
    return texte.size() >= 6 && texte.size() <= 64 && !identifiant_invalide(texte);
}

std::optional<std::string> texte_json_borne(const nlohmann::json& valeur, std::string_view membre,
                                            std::size_t caracteres) {
    if (!valeur.is_object()) return std::nullopt;
    auto it = valeur.find(membre);
    if (it == valeur.end() || !it->is_string()) return std::nullopt;
    const auto& brut = it->get_ref<const std::string&>();
    // Trimmed before it is bounded, so surrounding blanks do not use up the limit.
    auto rogne = commun::rogner(brut);
    if (rogne.empty()) return std::nullopt;
    return commun::borner_caracteres(rogne, caracteres);
}

std::optional<PartieVisio> lire_partie_visio(const nlohmann::json* valeur) {
    if (!valeur) return std::nullopt;
    constexpr std::size_t nom_max = commun::bornes::nom_caracteres;
    if (valeur->is_string())
        return PartieVisio{commun::borner_caracteres(valeur->get_ref<const std::string&>(), nom_max),
                           std::nullopt};
    if (!valeur->is_object()) return std::nullopt;
    auto poste = texte_json_borne(*valeur, "poste");
    auto nom = texte_json_borne(*valeur, "nom", nom_max);
    // A party without a name borrows its station: {"poste":"204"} gives the name 204 and the
    // station 204.
    if (!nom && poste) nom = commun::borner_caracteres(*poste, nom_max);
    if (!nom) return std::nullopt;
    return PartieVisio{std::move(*nom), std::move(poste)};
}

namespace {

// The pointer leads into `v` and holds only while `v` lives unchanged.
const nlohmann::json* membre(const nlohmann::json& v, const char* nom) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(nom);
    return it == v.end() ? nullptr : &*it;
}

}  // namespace

std::optional<VisioEntrante> lire_visio_entrante(const nlohmann::json& element) {
    auto appel = texte_json_borne(element, "appel");
    if (!appel || !identifiant_visio_valide(*appel)) return std::nullopt;
    VisioEntrante v;
    v.appel = std::move(*appel);
    auto de = lire_partie_visio(membre(element, "de"));
    v.de = de ? std::move(*de) : PartieVisio{nom_collegue_inconnu, std::nullopt};
    v.depuis = texte_json_borne(element, "depuis");
    v.expire = texte_json_borne(element, "expire");
    return v;
}

// `repli` stands in when the body has no valid identifier and is taken unchecked, so the caller
// must pass a valid one. With it, even a body of [] gives a record, in state "termine".
std::optional<AppelVisio> lire_appel_visio(std::string_view corps, const std::optional<std::string>& repli,
                                           const VerificationLien& verifier_lien) {
    auto doc = commun::analyser_json_borne<nlohmann::json>(corps);
    if (doc.is_discarded()) return std::nullopt;
    AppelVisio a;
    auto appel = texte_json_borne(doc, "appel");
    if (appel && identifiant_visio_valide(*appel))
        a.appel = std::move(*appel);
    else if (repli)
        a.appel = *repli;
    else
        return std::nullopt;
    const auto* etat = membre(doc, "etat");
    a.etat = etat && etat->is_string() && etat_visio_valide(etat->get_ref<const std::string&>())
                 ? etat->get<std::string>()
                 : std::string("termine");
    if (auto role = texte_json_borne(doc, "role"); role && (*role == "appele" || *role == "appelant"))
        a.role = std::move(*role);
    a.de = lire_partie_visio(membre(doc, "de"));
    a.vers = lire_partie_visio(membre(doc, "vers"));
    // Without a verifier the link is left out rather than kept unchecked.
    if (const auto* lien = membre(doc, "lien"); lien && lien->is_string() && verifier_lien)
        a.lien = verifier_lien(lien->get_ref<const std::string&>());
    a.expire = texte_json_borne(doc, "expire");
    return a;
}

Json json_partie_visio(const PartieVisio& partie) {
    Json o = Json::object();
    o["nom"] = partie.nom;
    o["poste"] = commun::texte_ou_nul(partie.poste);
    return o;
}

Json json_appel_visio(const AppelVisio& a) {
    Json o = Json::object();
    o["appel"] = a.appel;
    o["etat"] = a.etat;
    o["role"] = commun::texte_ou_nul(a.role);
    o["de"] = a.de ? json_partie_visio(*a.de) : Json(nullptr);
    o["vers"] = a.vers ? json_partie_visio(*a.vers) : Json(nullptr);
    o["lien"] = commun::texte_ou_nul(a.lien);
    o["expire"] = commun::texte_ou_nul(a.expire);
    return o;
}

Json json_visio_entrante(const VisioEntrante& v) {
    Json o = Json::object();
    o["appel"] = v.appel;
    o["de"] = json_partie_visio(v.de);
    o["depuis"] = commun::texte_ou_nul(v.depuis);
    o["expire"] = commun::texte_ou_nul(v.expire);
    return o;
}

// "sip:204@pbx;transport=tcp" gives 204; seven or more digits alone, with or without a leading
// plus, give nothing.
std::optional<std::string> numero_de_uri_sip(const std::optional<std::string>& texte) {
    if (!texte) return std::nullopt;
    std::string_view t = commun::rogner(*texte);
    std::string_view candidat = t;
    if (t.size() >= 4 && t.starts_with("sip:")) {
        candidat = t.substr(4);
        // A missing separator yields npos, the largest value, so the minimum picks the one
        // present, or keeps the whole text.
        candidat = candidat.substr(0, std::min(candidat.find('@'), candidat.find(';')));
    }
    std::string_view chiffres = candidat;
    // The pluses are dropped for the digit test only; `candidat` keeps them.
    while (chiffres.starts_with('+'))
        chiffres.remove_prefix(1);
    if (chiffres.size() >= 7 &&
        std::all_of(chiffres.begin(), chiffres.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    if (!coeur::identifiant_simple_valide(candidat)) return std::nullopt;
    return std::string(candidat);
}

bool domaine_autorise(const std::vector<std::string>& domaines, std::string_view hote) {
    for (const auto& d : domaines) {
        // An empty entry would otherwise match an empty host or one ending in a dot.
        if (d.empty()) continue;
        if (hote == d) return true;
        // For "exemple.fr", "visio.exemple.fr" passes but "monexemple.fr" does not, as no dot
        // precedes the suffix. The strict size test keeps the index in range. Case counts, so both
        // sides must use the same.
        if (hote.size() > d.size() && hote.ends_with(d) && hote[hote.size() - d.size() - 1] == '.')
            return true;
    }
    return false;
}

}  // namespace tarvenn::visio
