// Saves whose failure is not handed to anyone: logged.
#include "coffre/echecs_sauvegarde.h"

#include "journal/journal.h"

namespace tarvenn::coffre {

namespace {

bool noter(std::string_view cible, std::string_view quoi, std::string_view echec,
           const std::expected<void, std::string>& resultat) {
    if (resultat) return true;
    journal(cible)->warn("{} non {} : {}", quoi, echec, resultat.error());
    return false;
}

}  // namespace

bool noter_sauvegarde(std::string_view cible, std::string_view quoi,
                      const std::expected<void, std::string>& resultat) {
    return noter(cible, quoi, "enregistré", resultat);
}

bool noter_suppression(std::string_view cible, std::string_view quoi,
                       const std::expected<void, std::string>& resultat) {
    return noter(cible, quoi, "supprimé", resultat);
}

EcrivainDiffere::Fin fin_ou_noter(std::string_view cible, const std::filesystem::path& chemin,
                                  EcrivainDiffere::Fin fin) {
    if (fin) return fin;
    return [cible = std::string(cible), nom = chemin.filename().string()](
               std::expected<void, std::string> r) { noter_sauvegarde(cible, nom, r); };
}

EcrivainDiffere::Fin fin_vider_ou_retirer(std::string_view cible, const std::filesystem::path& chemin,
                                          EcrivainDiffere::Fin fin) {
    // Ranked before the write: a failed write changes nothing, and any save ranked after it stays.
    return [cible = std::string(cible), retrait = reserver_rang_ecriture(chemin),
            fin = std::move(fin)](std::expected<void, std::string> r) mutable {
        const auto nom = retrait.chemin().filename().string();
        if (!r) {
            if (auto retire = supprimer_fichier(retrait)) {
                noter_sauvegarde(cible, nom, r);
                r = {};
            } else {
                noter_suppression(cible, nom, retire);
            }
        }
        if (fin)
            fin(std::move(r));
        else
            noter_sauvegarde(cible, nom, r);
    };
}

EcrivainDiffere::Fin SuiviSauvegardes::fin() {
    return [cible = cible_, partage = partage_](std::expected<void, std::string> r) {
        if (r) return;
        if (!cible.empty()) journal(cible)->warn("{}", r.error());
        std::lock_guard garde(partage->verrou);
        if (!partage->echec) partage->echec = std::move(r.error());
    };
}

void suivre_suppression(SuiviSauvegardes* suivi, std::string_view cible, std::string_view quoi,
                        std::expected<void, std::string> resultat) {
    if (suivi)
        suivi->fin()(std::move(resultat));
    else
        noter_suppression(cible, quoi, resultat);
}

std::expected<void, std::string> SuiviSauvegardes::attendre(EcrivainDiffere& ecrivain) {
    ecrivain.vider();
    std::lock_guard garde(partage_->verrou);
    if (partage_->echec) return std::unexpected(*partage_->echec);
    return {};
}

}  // namespace tarvenn::coffre
