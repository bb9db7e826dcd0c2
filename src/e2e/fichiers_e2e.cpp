#include "e2e/fichiers_e2e.h"

#include "mls/secret.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <span>

#include <nlohmann/json.hpp>

#include "coffre/fichiers_locaux.h"
#include "commun/base64.h"

namespace tarvenn::e2e {

namespace {

std::unexpected<std::string> echec_systeme(int code) {
    return std::unexpected(coffre::texte_erreur_systeme(code));
}

std::optional<CleScellement> cle_de(const nlohmann::json& objet, const char* nom) {
    if (!objet.is_object()) return std::nullopt;
    auto it = objet.find(nom);
    if (it == objet.end() || !it->is_string()) return std::nullopt;
    auto octets = commun::decoder_base64(it->get_ref<const std::string&>(), commun::AlphabetBase64::standard,
                                         commun::RemplissageLu::obligatoire);
    if (!octets || octets->size() != 32) return std::nullopt;
    CleScellement cle{};
    std::copy(octets->begin(), octets->end(), cle.begin());
    return cle;
}

std::string texte_cle(const CleScellement& cle) {
    return commun::encoder_base64(std::span<const std::uint8_t>(cle), commun::AlphabetBase64::standard,
                                  commun::Remplissage::avec);
}

std::expected<void, std::string> ecrire_temporaire(const std::filesystem::path& chemin,
                                                   std::span<const std::uint8_t> octets) {
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return echec_systeme(errno);
    std::expected<void, std::string> r;
    if (::fchmod(fd, 0600) != 0) r = echec_systeme(errno);
    std::size_t fait = 0;
    while (r && fait < octets.size()) {
        const ssize_t n = ::write(fd, octets.data() + fait, octets.size() - fait);
        if (n < 0) {
            if (errno == EINTR) continue;
            r = echec_systeme(errno);
        } else {
            fait += static_cast<std::size_t>(n);
        }
    }
    if (r && ::fsync(fd) != 0) r = echec_systeme(errno);
    if (::close(fd) != 0 && r) r = echec_systeme(errno);
    return r;
}

void vider_dossier(const std::filesystem::path& dossier) {
    const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Two writes must never rotate from the same current key: one of the files would be left under a key the
// item no longer holds.
std::mutex verrou_rotation;

}  // namespace

std::expected<ClesE2e, std::string> lire_cles_e2e(Coffre& coffre) {
    auto lu = coffre.lire_secret(nom_cles_e2e);
    if (!lu) return std::unexpected(lu.error());
    if (!*lu) return ClesE2e{};
    auto j = nlohmann::json::parse(**lu, nullptr, false);
    if (j.is_discarded()) return std::unexpected(texte_cles_corrompues);
    return ClesE2e{cle_de(j, "courant"), cle_de(j, "precedent")};
}

std::string serialiser_cles_e2e(const ClesE2e& cles) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (cles.courant) j["courant"] = texte_cle(*cles.courant);
    if (cles.precedent) j["precedent"] = texte_cle(*cles.precedent);
    return j.dump();
}

std::expected<void, std::string> sceller_fichier_e2e(const std::filesystem::path& dossier, Coffre& coffre,
                                                     std::string_view clair, std::string_view nom) {
    if (auto r = coffre::creer_dossiers_manquants(dossier); !r) return r;
    CleScellement cle{};
    if (RAND_bytes(cle.data(), static_cast<int>(cle.size())) != 1)
        return std::unexpected(std::string("tirage aléatoire impossible"));
    const auto scelle =
        sceller_fichier(cle, std::span(reinterpret_cast<const std::uint8_t*>(clair.data()), clair.size()));
    const auto cible = dossier / std::string(nom);
    auto temporaire = cible;
    temporaire += ".tmp";
    if (auto r = ecrire_temporaire(temporaire, scelle); !r) return r;

    std::lock_guard garde(verrou_rotation);
    auto cles = lire_cles_e2e(coffre);
    if (!cles) return std::unexpected(cles.error());
    const ClesE2e nouvelles{cle, cles->courant};
    if (auto r = coffre.ecrire_secret(nom_cles_e2e, serialiser_cles_e2e(nouvelles)); !r) return r;
    if (::rename(temporaire.c_str(), cible.c_str()) != 0) return echec_systeme(errno);
    vider_dossier(dossier);
    return {};
}

std::expected<std::string, ErreurFichierE2e> lire_fichier_e2e(const std::filesystem::path& dossier,
                                                              Coffre& coffre, std::string_view nom) {
    auto contenu = coffre::lire_fichier_entier(dossier / std::string(nom));
    if (!contenu) return std::unexpected(ErreurFichierE2e{EchecFichierE2e::absent, contenu.error().texte});
    auto cles = lire_cles_e2e(coffre);
    if (!cles) return std::unexpected(ErreurFichierE2e{EchecFichierE2e::cles, cles.error()});
    for (const auto* cle : {&cles->courant, &cles->precedent}) {
        if (!*cle) continue;
        if (auto clair = ouvrir_fichier_scelle(**cle, *contenu)) {
            std::string texte(clair->begin(), clair->end());
            mls::effacer_secret(*clair);
            return texte;
        }
    }
    return std::unexpected(ErreurFichierE2e{EchecFichierE2e::illisible, {}});
}

std::expected<std::string, std::string> lire_etat_bin(const std::filesystem::path& dossier, Coffre& coffre) {
    auto clair = lire_fichier_e2e(dossier, coffre, fichier_etat);
    if (clair) return std::move(*clair);
    switch (clair.error().genre) {
        case EchecFichierE2e::absent:
            return std::unexpected(texte_espace_non_ouvert);
        case EchecFichierE2e::illisible:
            return std::unexpected(texte_etat_illisible);
        case EchecFichierE2e::cles:
            break;
    }
    return std::unexpected(std::move(clair.error().texte));
}

}  // namespace tarvenn::e2e
