// Saves whose failure is not handed to anyone: the failure goes to the program's journal, named by what was
// saved (a file or a vault item, by its name: never its content).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "coffre/ecrivain_differe.h"

namespace tarvenn::coffre {

// When `resultat` is a failure, logs "{quoi} non enregistré : {error}" (WARN) under `cible`, the target of
// the caller's module. Gives whether the save went through.
bool noter_sauvegarde(std::string_view cible, std::string_view quoi,
                      const std::expected<void, std::string>& resultat);
// The same for a removal (a file, a folder, a vault item): "{quoi} non supprimé : {error}".
bool noter_suppression(std::string_view cible, std::string_view quoi,
                       const std::expected<void, std::string>& resultat);

// The end of a deferred save (EcrivainDiffere): `fin` when the caller takes the result, else one that notes
// it, naming the file by its name.
EcrivainDiffere::Fin fin_ou_noter(std::string_view cible, const std::filesystem::path& chemin,
                                  EcrivainDiffere::Fin fin);

// The end of a save that empties a file of what it held (the lists of an account that goes, a forgotten
// relay's queue), made before that save is handed over: when the write fails (a full disk, a file that does
// not read), the file is removed instead, an absent list reading as an empty one, unless a newer save is in
// place by then. Failures are logged under `cible`; `fin`, if given, receives success once the file is empty
// or gone, else the write's failure (the removal failed too).
EcrivainDiffere::Fin fin_vider_ou_retirer(std::string_view cible, const std::filesystem::path& chemin,
                                          EcrivainDiffere::Fin fin = {});

class SuiviSauvegardes;

// A removal that `suivi` answers for when given (which logs a failure), else one only logged as
// noter_suppression does.
void suivre_suppression(SuiviSauvegardes* suivi, std::string_view cible, std::string_view quoi,
                        std::expected<void, std::string> resultat);

// The deferred saves that one operation answers for: each is handed `fin()`, which logs a failure under
// `cible`, and `attendre` waits for the writer's saves and gives the first failure among them (its text
// names the file). Without `cible` nothing is logged here: for saves whose own end logs their failure.
class SuiviSauvegardes {
  public:
    explicit SuiviSauvegardes(std::string_view cible = {}) : cible_(cible) {}
    EcrivainDiffere::Fin fin();
    // Call it with no lock held: it does pending saves in the calling thread and waits for those under way.
    std::expected<void, std::string> attendre(EcrivainDiffere& ecrivain);

  private:
    struct Partage {
        std::mutex verrou;
        std::optional<std::string> echec;
    };
    std::string cible_;
    std::shared_ptr<Partage> partage_ = std::make_shared<Partage>();
};

}  // namespace tarvenn::coffre
