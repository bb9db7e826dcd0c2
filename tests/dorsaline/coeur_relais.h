// A phone core wired to the fake relay for the tests: manual clock, recording host, in-memory vault, the
// sealed queue files in a temporary folder, and the relay client on the shared HTTP engine.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "coeur/coeur.h"
#include "coeur/coffre_memoire.h"
#include "coeur/compteur_instantanes.h"
#include "coeur/constructeur_coeur.h"
#include "coeur/hote_factice.h"
#include "coffre/fichiers_locaux.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/module_dorsaline.h"
#include "dorsaline/relais_factice.h"
#include "dorsaline/requete_relais.h"
#include "execution/horloge_manuelle.h"
#include "execution/http/moteur_http.h"
#include "execution/runtime.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/resultat_tache.h"
#include "reglages/lecture_listes.h"

namespace tarvenn::dorsaline {

inline constexpr int64_t mur_essai_ms = 1'736'087'400'000;  // 2025-01-05T14:30:00Z
inline constexpr int64_t maintenant_essai = mur_essai_ms / 1000;

struct CoeurRelais {
    CoeurRelais() { construire(); }

    // A fresh core on the same folder, files and vault (a restart of the program).
    // `lien`: the link's record as the start reads it.
    void construire(LienDorsaline lien = {}) {
        using enum coeur::FichierCoeur;
        coeur::ConstructeurCoeur construction;
        construction.hote(hote).horloge(horloge).coffre(coffre).runtime(runtime).donnees(dossier.chemin());
        construction.scelles(dossier.chemin(), cle, {historique, file, televersements});
        construction.parametres().dossier_enregistrements = dossier.chemin() / "enregistrements";
        construction.disque_plein(disque_plein);
        c = construction.creer();
        publiees.suivre(*c);
        *lien_dorsaline(*c).verrouiller() = std::move(lien);
    }

    coeur::Appairage appairage() const {
        return coeur::Appairage{relais.origine(), "poste-1", "cle-essai-0123456789",
                                "Cabinet Martin", "Accueil", "Claire"};
    }
    // Puts the fake relay's pairing in the slot, as the start does from the vault.
    void appairer() {
        *dorsaline::relais_dorsaline(*c).verrouiller() =
            std::make_shared<const coeur::Appairage>(appairage());
        dorsaline::lien_dorsaline(*c).verrouiller()->statut.appaire = true;
    }

    // A sealed list file of the data folder read back once the core's pending saves are done (empty when
    // absent or unreadable).
    template <class T>
    std::vector<T> relire(const std::string& nom, std::expected<std::vector<T>, std::string> (*lecteur)(
                                                      std::span<const std::uint8_t>)) {
        if (c) c->ecrivain.vider();
        auto octets = coffre::charger_fichier_entier(dossier.chemin() / nom);
        if (!octets) return {};
        auto clair = ouvrir_fichier_scelle(cle, *octets);
        if (!clair) return {};
        auto liste = lecteur(*clair);
        return liste ? std::move(*liste) : std::vector<T>{};
    }
    std::vector<ElementFile> file_sur_disque() { return relire("file.kzv", &lire_file_evenements); }
    std::vector<Televersement> televersements_sur_disque() {
        return relire("televersements.kzv", &lire_televersements);
    }

    // The snapshots published (the window is sent only those that changed).
    std::size_t nombre_etats() { return publiees.nombre(); }

    template <class T>
    T executer(asio::awaitable<T> tache) {
        auto f = fakes::lancer_futur(runtime, std::move(tache));
        auto r = fakes::obtenir(f);
        if (!r) throw std::runtime_error(r.error());
        if constexpr (!std::is_void_v<T>) return std::move(*r);
    }

    fakes::DossierTemporaire dossier;
    // While it holds, the core's writer finds no room on the disk.
    std::shared_ptr<std::atomic<bool>> disque_plein = std::make_shared<std::atomic<bool>>(false);
    CleScellement cle = [] {
        CleScellement k{};
        k.fill(7);
        return k;
    }();
    execution::Runtime runtime{2, 2};
    std::shared_ptr<execution::HorlogeManuelle> horloge =
        std::make_shared<execution::HorlogeManuelle>(1'000'000, mur_essai_ms);
    std::shared_ptr<coeur::HoteFactice> hote = std::make_shared<coeur::HoteFactice>();
    coeur::CompteurInstantanes publiees;
    std::shared_ptr<coeur::CoffreMemoire> coffre = std::make_shared<coeur::CoffreMemoire>();
    std::shared_ptr<execution::http::MoteurHttp> moteur = std::make_shared<execution::http::MoteurHttp>();
    ClientRelais client = construire_client_relais(moteur, horloge);
    RelaisFactice relais{"poste-1", "cle-essai-0123456789"};
    coeur::CoeurPartage c;
};

}  // namespace tarvenn::dorsaline
