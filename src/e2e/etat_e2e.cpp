// Local erase of the end-to-end state.
#include "e2e/etat_e2e.h"

#include <cstring>

#include "coffre/fichiers_locaux.h"

namespace tarvenn::e2e {

EtatE2e::EtatE2e(std::filesystem::path dossier, CoffrePartage coffre)
    : dossier_(std::move(dossier)), coffre_(std::move(coffre)) {}

EtatE2e::~EtatE2e() = default;

std::uint64_t EtatE2e::generation() const {
    std::lock_guard garde(verrou_espace_);
    return generation_;
}

std::expected<void, std::string> EtatE2e::effacer_local() {
    {
        std::scoped_lock garde(verrou_attente_, verrou_espace_);
        attente_.reset();
        espace_.reset();
        ++generation_;
    }
    for (const char* nom : {"etat.bin", "attente.bin"}) {
        std::error_code ec;
        std::filesystem::remove(dossier_ / nom, ec);
        if (ec) return std::unexpected("état e2e : " + coffre::texte_erreur_systeme(ec.value()));
    }
    for (const char* nom : {"cle-e2e", "session-e2e"})
        if (auto r = coffre_->effacer_secret(nom); !r) return std::unexpected(r.error());
    return {};
}

}  // namespace tarvenn::e2e
