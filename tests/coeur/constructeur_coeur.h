// Builds the core of a test, with the program's modules attached. What a fixture does not set is filled with
// the fakes: the recording desktop host, a manual clock and the in-memory vault. The sealed files are named
// as the program names them, so a fixture only says which ones it keeps and where.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "coeur/coeur.h"
#include "coeur/coffre_memoire.h"
#include "coeur/hote_factice.h"
#include "coffre/ecriture_atomique.h"
#include "execution/horloge_manuelle.h"
#include "preparation/liste_modules.h"

namespace tarvenn::coeur {

enum class FichierCoeur { historique, file, televersements, notes, noms };

class ConstructeurCoeur {
  public:
    ConstructeurCoeur& hote(HoteBureauPartage h) {
        p_.hote = std::move(h);
        return *this;
    }
    ConstructeurCoeur& horloge(std::shared_ptr<execution::Horloge> h) {
        p_.horloge = std::move(h);
        return *this;
    }
    ConstructeurCoeur& coffre(CoffrePartage c) {
        p_.coffre = std::move(c);
        return *this;
    }
    ConstructeurCoeur& runtime(execution::Runtime& r) {
        p_.runtime = &r;
        return *this;
    }
    ConstructeurCoeur& services(std::shared_ptr<ServicesCoeur> s) {
        p_.services = std::move(s);
        return *this;
    }
    // The data folder (engine files, downloads).
    ConstructeurCoeur& donnees(const std::filesystem::path& dossier) {
        p_.dossier_donnees = dossier;
        return *this;
    }
    // The sealed files `fichiers`, in `dossier` under their program names, sealed with `cle`.
    ConstructeurCoeur& scelles(const std::filesystem::path& dossier, const CleScellement& cle,
                               std::initializer_list<FichierCoeur> fichiers) {
        for (FichierCoeur f : fichiers)
            emplacement(f) = FichierScelle{dossier / nom(f), cle};
        return *this;
    }
    // While `*plein` holds, the core's writer finds no room on the disk: each write fails with the atomic
    // write's text for a full disk.
    ConstructeurCoeur& disque_plein(std::shared_ptr<std::atomic<bool>> plein) {
        p_.ecriture = [plein = std::move(plein)](
                          const coffre::RangEcriture& rang,
                          std::span<const std::uint8_t> octets) -> std::expected<void, std::string> {
            if (*plein)
                return std::unexpected("enregistrement de " + rang.chemin().filename().string() +
                                       " impossible : disque plein");
            return coffre::ecrire_fichier_atomique(rang, octets);
        };
        return *this;
    }
    // A test's own module, attached after the program's.
    template <class M>
    ConstructeurCoeur& module() {
        modules_.push_back([](Coeur& c) { c.modules.attacher<M>(c); });
        return *this;
    }
    // Everything else (starting state, engine paths, ringtone player, write hook).
    ParametresCoeur& parametres() { return p_; }

    CoeurPartage creer() {
        if (!p_.hote) p_.hote = std::make_shared<HoteFactice>();
        if (!p_.horloge) p_.horloge = std::make_shared<execution::HorlogeManuelle>();
        if (!p_.coffre) p_.coffre = std::make_shared<CoffreMemoire>();
        auto c = Coeur::creer(std::move(p_));
        preparation::attacher_modules(*c, [this](Coeur& c) {
            for (const auto& attacher : modules_)
                attacher(c);
        });
        return c;
    }

    static const char* nom(FichierCoeur f) {
        switch (f) {
            case FichierCoeur::historique:
                return "historique.kzv";
            case FichierCoeur::file:
                return "file.kzv";
            case FichierCoeur::televersements:
                return "televersements.kzv";
            case FichierCoeur::notes:
                return "notes.kzv";
            case FichierCoeur::noms:
                return "noms.kzv";
        }
        return "";
    }

  private:
    std::optional<FichierScelle>& emplacement(FichierCoeur f) {
        switch (f) {
            case FichierCoeur::historique:
                return p_.fichier_historique;
            case FichierCoeur::file:
                return p_.fichier_file;
            case FichierCoeur::televersements:
                return p_.fichier_televersements;
            case FichierCoeur::notes:
                return p_.fichier_notes;
            case FichierCoeur::noms:
                return p_.fichier_noms;
        }
        return p_.fichier_historique;
    }

    ParametresCoeur p_;
    std::vector<std::function<void(Coeur&)>> modules_;
};

}  // namespace tarvenn::coeur
