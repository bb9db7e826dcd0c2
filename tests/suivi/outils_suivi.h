// Helpers of the follow-up module's tests: WAV fixtures written with libsndfile, a shell command's output,
// and a phone core on a temporary data folder with a recording host and an in-memory vault.
#pragma once

#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coeur/coeur.h"
#include "coeur/coffre_memoire.h"
#include "coeur/constructeur_coeur.h"
#include "coeur/hote_factice.h"
#include "execution/horloge_manuelle.h"
#include "execution/runtime.h"
#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn::suivi {

// Interleaved samples (as ints; scaled for 24-bit and float) written with the given sub-format.
inline void ecrire_wav(const std::filesystem::path& chemin, const std::vector<int>& echantillons, int canaux,
                       int frequence, int sous_format = SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.channels = canaux;
    info.samplerate = frequence;
    info.format = SF_FORMAT_WAV | sous_format;
    SNDFILE* f = sf_open(chemin.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error(sf_strerror(nullptr));
    std::vector<int> valeurs;
    for (int v : echantillons)
        valeurs.push_back(v * 65536);
    sf_writef_int(f, valeurs.data(),
                  static_cast<sf_count_t>(valeurs.size() / static_cast<std::size_t>(canaux)));
    sf_close(f);
}

struct Sortie {
    int code = -1;
    std::string texte;
};

inline Sortie executer(const std::string& commande) {
    Sortie s;
    FILE* f = ::popen((commande + " 2>&1").c_str(), "r");
    if (!f) return s;
    char tampon[4096];
    std::size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, f)) > 0)
        s.texte.append(tampon, n);
    s.code = ::pclose(f);
    return s;
}

// A core whose data folder is a fresh temporary folder, with "enregistrements-en-cours" for the engine's
// files.
struct CoeurEssai {
    explicit CoeurEssai(int64_t mur_ms = 1'736'087'400'000) {
        cle.fill(3);
        horloge = std::make_shared<execution::HorlogeManuelle>(1'000'000, mur_ms);
        std::filesystem::create_directories(en_cours());
        using enum coeur::FichierCoeur;
        coeur::ConstructeurCoeur construction;
        construction.hote(hote).horloge(horloge).coffre(coffre).runtime(runtime).donnees(dossier.chemin());
        construction.scelles(dossier.chemin(), cle, {historique, televersements});
        construction.parametres().dossier_enregistrements = en_cours();
        c = construction.creer();
    }
    std::filesystem::path en_cours() const { return dossier.chemin() / "enregistrements-en-cours"; }

    fakes::DossierTemporaire dossier;
    CleScellement cle{};
    execution::Runtime runtime{2, 2};
    std::shared_ptr<coeur::HoteFactice> hote = std::make_shared<coeur::HoteFactice>();
    std::shared_ptr<coeur::CoffreMemoire> coffre = std::make_shared<coeur::CoffreMemoire>();
    std::shared_ptr<execution::HorlogeManuelle> horloge;
    coeur::CoeurPartage c;
};

}  // namespace tarvenn::suivi
