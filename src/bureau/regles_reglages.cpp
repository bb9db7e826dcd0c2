// The single-member checks of the settings commands.
#include "bureau/regles_reglages.h"

#include "coeur/numero.h"
#include "coeur/placement_appel.h"
#include "commun/texte.h"

namespace tarvenn::bureau {
namespace {

// Trimmed, runs of white space made one space, at most 80 characters.
std::string resserrer(std::string_view texte) {
    std::string sortie;
    bool blanc = false;
    texte = commun::rogner(texte);
    // A blank is only remembered, and written as one space once a visible character follows, so a
    // run of any length gives a single space. Bytes that do not decode are copied as they are.
    for (std::size_t pos = 0; pos < texte.size();) {
        const std::size_t debut = pos;
        auto c = commun::lire_scalaire(texte, pos);
        if (c && commun::est_espace_blanc(*c)) {
            blanc = true;
            continue;
        }
        if (blanc) sortie += ' ';
        blanc = false;
        sortie.append(texte.substr(debut, pos - debut));
    }
    // Cut last, so the 80 characters are counted on the collapsed text.
    return std::string(commun::couper_scalaires(sortie, 80));
}

}  // namespace

std::expected<std::string, std::string> verifier_renvoi(std::string_view numero) {
    const auto texte = commun::rogner(numero);
    std::string garde;
    // "+" passes only while nothing has been kept; separators are not kept, so "(+33) 1" gives
    // "+331" while "3+3" is refused.
    for (char c : texte) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#')
            garde.push_back(c);
        else if (c == '+' && garde.empty())
            garde.push_back(c);
        else if (c != ' ' && c != '.' && c != '-' && c != '/' && c != '(' && c != ')')
            return std::unexpected(std::string(coeur::texte_numero_invalide));
    }
    // Only a blank entry means no forwarding; separators alone, such as "--", go on to the count
    // below and are refused.
    if (texte.empty()) return std::string();
    // The leading "+" is not counted: "+331" has 3 dialable characters and a lone "+" has 0.
    const auto chiffres = garde.size() - (garde.starts_with('+') ? 1 : 0);
    if (chiffres == 0 || chiffres > 32) return std::unexpected(std::string(coeur::texte_numero_invalide));
    return garde;
}

bool statut_presence_choisissable(std::string_view statut) {
    if (statut.empty() || statut.size() > 32 || statut == "hors_ligne" || statut == "en_appel") return false;
    for (char c : statut)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::optional<Destinataire> normaliser_destinataire(const Destinataire& destinataire) {
    Destinataire d = destinataire;
    d.nom = resserrer(d.nom);
    if (d.agence) d.agence = resserrer(*d.agence);
    auto numero = coeur::cible_ou_numero(d.numero);
    // Tested on the cleaned values, so a name made only of white space is refused too.
    if (d.nom.empty() || !numero || numero->empty()) return std::nullopt;
    d.numero = std::move(*numero);
    return d;
}

void fusionner_json(commun::Json& base, const commun::Json& correctif) {
    if (!base.is_object() || !correctif.is_object()) {
        base = correctif;
        return;
    }
    // Members absent from the patch stay: {"a":{"x":1,"y":2}} patched with {"a":{"x":3}} gives
    // {"a":{"x":3,"y":2}}. Arrays are replaced whole, and a null is stored as a value rather than
    // removing its member.
    for (const auto& [cle, valeur] : correctif.items()) {
        auto it = base.find(cle);
        if (it == base.end()) {
            base[cle] = valeur;
        } else if (it->is_object() && valeur.is_object()) {
            fusionner_json(*it, valeur);
        } else {
            *it = valeur;
        }
    }
}

}  // namespace tarvenn::bureau
