// Notes about a call through banc, posted to the fake practice relay, when the mark of a note the relay
// accepted cannot be kept: "notes-envoyees.kzv" damaged, unreadable, or the disk full.
#include "dorsaline/relais_factice.h"
#include "fakes/banc_pilote.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/lectures_en_echec.h"
#include "fakes/processus_essai.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tarvenn::essai {
namespace {

using json = nlohmann::json;

constexpr const char* appel = "0123456789abcdef0123456789abcdef";
constexpr const char* ligne = "compte-0123456789abcdef0123456789abcdef";
constexpr const char* texte_note = "Rappeler Mme Payet";
constexpr const char* debut_recue_sans_marque =
    "Note envoyée à Dorsaline, mais pas marquée dans l'historique : ";

// A data folder paired with the fake relay, which accepts every note.
class PosteAuRelais {
  public:
    PosteAuRelais() {
        relais.accepter_sans_signature("/appairage");
        relais.scripter(
            "POST /appairage",
            {{200,
              R"({"identifiant":"poste-1","cle":"cle-essai-0123456789","cabinet":{"nom":"Cabinet Martin"}})",
              {}}});
        relais.scripter("GET /etat", {{200, R"({"actif":true,"enregistrement":{"accepte":true}})", {}}});
        relais.scripter("POST /notes", {{200, "{}", {}}});
        std::filesystem::create_directories(donnees());
    }

    std::unique_ptr<BancPilote> demarrer(std::vector<std::string> environnement = {}) {
        environnement.push_back("TARVENN_BARESIP=/nulle/part/baresip");
        environnement.push_back("HOME=" + (dossier.chemin() / "maison").string());
        environnement.push_back("XDG_CONFIG_HOME=" + (dossier.chemin() / "config").string());
        return std::make_unique<BancPilote>(TARVENN_BANC, dossier.chemin(), std::vector<std::string>{},
                                            environnement);
    }

    std::filesystem::path donnees() const { return dossier.chemin() / "donnees"; }
    std::filesystem::path envoyees() const { return donnees() / "notes-envoyees.kzv"; }

    // The idNote of every note the relay received.
    std::vector<std::string> notes_recues() const {
        std::vector<std::string> ids;
        for (const auto& r : relais.journal())
            if (r.methode == "POST" && r.cible.ends_with("/notes"))
                ids.push_back(json::parse(r.corps, nullptr, false).value("idNote", ""));
        return ids;
    }

    dorsaline::RelaisFactice relais{"poste-1", "cle-essai-0123456789"};
    fakes::DossierTemporaire dossier;
};

json reponse(BancPilote& banc, const std::string& commande, json args = json::object()) {
    banc.envoyer(commande, std::move(args));
    return banc.reponse(commande).value_or(json{{"erreur", "pas de réponse"}});
}

// Paired, with the line of a missed call in the history.
void preparer(PosteAuRelais& poste, BancPilote& banc) {
    const auto appaire =
        reponse(banc, "appairer", {{"domaine", poste.relais.origine()}, {"code", "K7QM-3XHD"}});
    ASSERT_TRUE(appaire.contains("resultat")) << appaire.dump();
    const auto manque = reponse(banc, "appel_compte_manque", {{"appel", appel}});
    ASSERT_TRUE(manque.contains("resultat")) << manque.dump();
}

// The note's answer when the relay accepted it and its mark was not saved: what the relay holds is said.
// The note sent again after a restart: the relay has it, and got it twice under one idNote (a repeat is the
// same note). The program ends here.
void renvoyer_meme_note(PosteAuRelais& poste, BancPilote& banc) {
    const auto note = reponse(banc, "envoyer_note", {{"id", ligne}, {"texte", texte_note}});
    EXPECT_EQ(note.value("resultat", json()), "envoyee") << note.dump();
    EXPECT_EQ(banc.terminer(), 0);
    const auto ids = poste.notes_recues();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]) << "a repeat is the same note";
}

void attendre_recue_sans_marque(BancPilote& banc) {
    const auto note = reponse(banc, "envoyer_note", {{"id", ligne}, {"texte", texte_note}});
    ASSERT_TRUE(note.contains("erreur")) << note.dump();
    EXPECT_TRUE(note["erreur"].get<std::string>().starts_with(debut_recue_sans_marque)) << note.dump();
}

// A note the relay accepted, whose history mark was not saved (historique.kzv could not be replaced), with
// "notes-envoyees.kzv" then damaged in four ways or unreadable at the next start: the file is set aside and
// told (left where it is and listed when unreadable, never written over), and the note sent again is the
// same note to the practice software (one idNote).
TEST(NotesBanc, MarqueNonGardeeMemeNote) {
    enum class Degat { non_scelle, vide, tronque, octet_change, illisible };
    for (const auto degat :
         {Degat::non_scelle, Degat::vide, Degat::tronque, Degat::octet_change, Degat::illisible}) {
        SCOPED_TRACE(static_cast<int>(degat));
        PosteAuRelais poste;
        const auto historique = poste.donnees() / "historique.kzv";
        {
            auto banc = poste.demarrer();
            ASSERT_TRUE(banc->demarre());
            preparer(poste, *banc);
            // A folder in the history's place: its saves fail.
            std::filesystem::rename(historique, poste.donnees() / "historique.garde");
            std::filesystem::create_directory(historique);
            attendre_recue_sans_marque(*banc);
            EXPECT_EQ(banc->terminer(), 0);
        }
        std::filesystem::remove(historique);
        std::filesystem::rename(poste.donnees() / "historique.garde", historique);
        ASSERT_TRUE(std::filesystem::exists(poste.envoyees()));
        std::string octets = charger_fichier(poste.envoyees().string());
        ASSERT_FALSE(octets.empty());
        switch (degat) {
            case Degat::non_scelle:
                octets = "pas scellé";
                break;
            case Degat::vide:
                octets.clear();
                break;
            case Degat::tronque:
                octets.resize(octets.size() / 2);
                break;
            case Degat::octet_change:
                octets[octets.size() - 20] = static_cast<char>(octets[octets.size() - 20] ^ 0x40);
                break;
            case Degat::illisible:
                break;
        }
        std::ofstream(poste.envoyees(), std::ios::binary | std::ios::trunc) << octets;

        auto banc =
            poste.demarrer(degat == Degat::illisible ? environnement_lectures_en_echec(
                                                           TARVENN_LECTURES_EN_ECHEC, {"notes-envoyees.kzv"})
                                                     : std::vector<std::string>{});
        ASSERT_TRUE(banc->demarre());
        const auto dits = reponse(*banc, "fichiers_mis_de_cote");
        ASSERT_TRUE(dits.contains("resultat")) << dits.dump();
        EXPECT_EQ(dits["resultat"].size(), 1u) << dits.dump();
        for (const auto& dit : dits["resultat"]) {
            EXPECT_EQ(dit["fichier"], "notes-envoyees.kzv");
            if (degat != Degat::illisible) {
                EXPECT_EQ(charger_fichier(dit["copie"].get<std::string>()), octets);
            }
        }
        ASSERT_NO_FATAL_FAILURE(renvoyer_meme_note(poste, *banc));
        if (degat == Degat::illisible) {
            EXPECT_EQ(charger_fichier(poste.envoyees().string()), octets);
        }
    }
}

// On a full disk (a small tmpfs as the data folder) neither the mark nor "notes-envoyees.kzv" can be
// written: the answer says the relay has the note, and the same note sent after a restart, once there is
// room, reaches the relay under the same idNote.
TEST(NotesBanc, DisquePleinMemeNote) {
    PosteAuRelais poste;
    if (::mount("tmpfs", poste.donnees().c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno)
                     << "): the full disk needs one";
    struct Demontage {
        std::filesystem::path chemin;
        ~Demontage() { ::umount2(chemin.c_str(), MNT_DETACH); }
    } demontage{poste.donnees()};
    const auto remplissage = poste.donnees() / "remplissage";
    {
        auto banc = poste.demarrer();
        ASSERT_TRUE(banc->demarre());
        preparer(poste, *banc);
        {
            std::ofstream plein(remplissage, std::ios::binary);
            const std::string bloc(4096, 'x');
            while (plein.write(bloc.data(), static_cast<std::streamsize>(bloc.size())) && plein.flush()) {
            }
        }
        attendre_recue_sans_marque(*banc);
        EXPECT_EQ(banc->terminer(), 0);
    }
    std::filesystem::remove(remplissage);
    auto banc = poste.demarrer();
    ASSERT_TRUE(banc->demarre());
    renvoyer_meme_note(poste, *banc);
}

}  // namespace
}  // namespace tarvenn::essai
