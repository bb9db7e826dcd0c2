/*
 * Keeps the build identity in a one-member JSON file and computes that identity. Reading turns a
 * missing file and a malformed one into the same empty optional, while writing hands its outcome
 * to noter_sauvegarde, so neither gives its caller an error to handle. The identity comes from the
 * executable's file metadata alone; its contents are not read.
 */
#include "coffre/marque_reappropriation.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>

#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "commun/json_lecture.h"

namespace tarvenn::coffre {

namespace {

struct MarqueReappropriation {
    std::string construction;
};

commun::ResultatLecture lire_json(const commun::Json& v, MarqueReappropriation& m,
                                  const commun::ContexteLecture& c) {
    return commun::lire_enregistrement(v, m, c, "struct MarqueReappropriation",
                                       {commun::champ("construction", &MarqueReappropriation::construction)});
}

}  // namespace

std::optional<std::string> charger_marque_reappropriation(const std::filesystem::path& chemin) {
    auto contenu = charger_fichier_entier(chemin);
    if (!contenu) return std::nullopt;
    // Borrows the bytes held by `contenu`, which must stay alive until the parsing below is over.
    const std::string_view texte(reinterpret_cast<const char*>(contenu->data()), contenu->size());
    auto marque = commun::lire_texte_json<MarqueReappropriation>(texte, {}, commun::DoublonsJson::gardes);
    if (!marque) return std::nullopt;
    return std::move(marque->construction);
}

void ecrire_marque_reappropriation(const MarqueConfiguree& marque) {
    commun::Json objet = commun::Json::object();
    objet["construction"] = marque.construction;
    std::string texte;
    try {
        // `replace` writes U+FFFD for invalid UTF-8, where the default handler would throw; the
        // catch is left for failures such as exhausted memory.
        texte = objet.dump(-1, ' ', false, commun::Json::error_handler_t::replace);
    } catch (...) {
        return;
    }
    // Without the mark, the next start takes the vault's items over again: harmless, only logged.
    noter_sauvegarde("tarvenn_phone_lib::coffre", marque.chemin.filename().string(),
                     ecrire_fichier_atomique(marque.chemin, texte));
}

std::string identite_construction(std::string_view version, const std::filesystem::path& executable) {
    struct stat etat {};
    // stat follows symbolic links, so the size and time are those of the target. Version "1.4.0"
    // with 52000 bytes modified at second 1700000000 gives "1.4.0|52000|1700000000".
    if (::stat(executable.c_str(), &etat) != 0) return std::string(version);
    const long long secondes = etat.st_mtim.tv_sec < 0 ? 0 : static_cast<long long>(etat.st_mtim.tv_sec);
    return std::string(version) + "|" + std::to_string(static_cast<unsigned long long>(etat.st_size)) + "|" +
           std::to_string(secondes);
}

}  // namespace tarvenn::coffre
