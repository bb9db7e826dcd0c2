#include "e2e/chemins_e2e.h"

namespace tarvenn::e2e {

std::string valeur_requete(std::string_view texte) {
    static constexpr char chiffres[] = "0123456789ABCDEF";
    std::string sortie;
    for (unsigned char o : texte) {
        const bool libre = (o >= 'a' && o <= 'z') || (o >= 'A' && o <= 'Z') || (o >= '0' && o <= '9') ||
                           o == '-' || o == '.' || o == '_' || o == '~';
        if (libre) {
            sortie.push_back(static_cast<char>(o));
        } else {
            sortie.push_back('%');
            sortie.push_back(chiffres[o >> 4]);
            sortie.push_back(chiffres[o & 0x0F]);
        }
    }
    return sortie;
}

std::string liste_requete(const std::vector<std::string>& ids) {
    std::string sortie;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) sortie.push_back(',');
        sortie += valeur_requete(ids[i]);
    }
    return sortie;
}

std::optional<std::string> segment_chemin(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return std::nullopt;
    for (unsigned char o : id)
        if (o < 0x20 || o == 0x7F) return std::nullopt;
    return valeur_requete(id);
}

}  // namespace tarvenn::e2e
