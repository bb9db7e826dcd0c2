/*
 * Creates a uniquely named temporary folder, fills it on request and deletes it with the object.
 * The keeper in essai::Gardien knows the folder from its creation until the destructor has tried
 * to remove it.
 */
#include "fakes/dossier_temporaire.h"

#include "fakes/processus_essai.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace tarvenn::fakes {

DossierTemporaire::DossierTemporaire() {
    std::string modele = (std::filesystem::temp_directory_path() / "tarvenn-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> tampon(modele.begin(), modele.end());
    tampon.push_back('\0');
    if (mkdtemp(tampon.data()) == nullptr) throw std::runtime_error("dossier temporaire : mkdtemp");
    chemin_ = tampon.data();
    // Removed by the keeper if the test ends before removing it.
    essai::Gardien::suivre_dossier(chemin_.string());
}

DossierTemporaire::~DossierTemporaire() {
    // Filesystem errors go into this code instead of being thrown out of a destructor.
    std::error_code ignoree;
    std::filesystem::remove_all(chemin_, ignoree);
    essai::Gardien::oublier_dossier(chemin_.string());
}

std::string DossierTemporaire::ecrire(std::string_view nom, std::string_view contenu) const {
    const auto fichier = (chemin_ / nom).string();
    const int fd = ::open(fichier.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("dossier temporaire : ouverture de " + fichier);
    size_t ecrit = 0;
    // write may accept only part of the data, so the loop resumes at the first unwritten byte.
    while (ecrit < contenu.size()) {
        const ssize_t n = ::write(fd, contenu.data() + ecrit, contenu.size() - ecrit);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("dossier temporaire : écriture de " + fichier);
        }
        ecrit += static_cast<size_t>(n);
    }
    ::close(fd);
    return fichier;
}

}  // namespace tarvenn::fakes
