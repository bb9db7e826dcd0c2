// The interface error log: a missing or ill-formed file counts as empty; one that does not read is left as it
// is (coffre/fichiers_illisibles.h) and the entry goes to the standard error only.
#include "bureau/journal_interface.h"

#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "commun/texte.h"

#include <unistd.h>

namespace tarvenn::bureau {

std::string nettoyer_texte_interface(std::string_view texte) {
    std::string sortie;
    std::size_t gardes = 0;
    for (std::size_t pos = 0; pos < texte.size() && gardes < 4000;) {
        auto c = commun::lire_scalaire(texte, pos);
        const char32_t valeur = c.value_or(commun::caractere_remplacement);
        if (valeur != U'\n' && commun::est_controle(valeur)) continue;
        ++gardes;
        if (valeur == U'\n') {
            sortie += " | ";
        } else {
            commun::ajouter_utf8(sortie, valeur);
        }
    }
    return sortie;
}

std::string couper_journal_interface(std::string texte) {
    if (texte.size() < journal_interface_seuil) return texte;
    std::size_t debut = texte.size() - journal_interface_garde;
    // A continuation byte is inside a character: move on to the next one's start.
    while (debut < texte.size() && (static_cast<unsigned char>(texte[debut]) & 0xC0) == 0x80)
        ++debut;
    return texte.substr(debut);
}

std::expected<void, std::string> journaliser_erreur_interface(const std::filesystem::path& dossier,
                                                              std::string_view texte,
                                                              commun::Instant instant) {
    const std::string entree =
        commun::formater_rfc3339(instant, commun::Decimales::selon_besoin, commun::Suffixe::plus_zero) +
        " [interface] " + nettoyer_texte_interface(texte) + "\n";
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, entree.data(), entree.size());
    const auto chemin = dossier / std::string(nom_journal_interface);
    // Missing: empty. Unreadable: the write below is refused, so that its content is never lost.
    std::string contenu = coffre::charger_texte_entier(chemin).value_or(std::string());
    if (!commun::est_utf8_valide(contenu)) contenu.clear();
    contenu = couper_journal_interface(std::move(contenu)) + entree;
    auto r = coffre::ecrire_fichier_atomique(chemin, std::string_view(contenu));
    coffre::noter_sauvegarde("tarvenn_phone_lib::bureau", nom_journal_interface, r);
    return r;
}

}  // namespace tarvenn::bureau
