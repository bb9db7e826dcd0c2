// The practice link's record in its module: what the published snapshot shows of it, and the uploads of the
// finished recordings it follows.
#include "dorsaline/module_dorsaline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/coeur_relais.h"
#include "postes/module_postes.h"

namespace tarvenn::dorsaline {
namespace {

Televersement entree(std::string id, bool accepte) {
    Televersement t;
    t.id_appel = std::move(id);
    t.accepte = accepte;
    return t;
}

// The snapshot carries the link's status, the events waiting (not those of a pass in progress), the uploads
// the firm accepted, whether a key is kept, and the firm's members among the transfer destinations (which
// the stations module merges).
TEST(ModuleDorsaline, LInstantaneMontreLaPartieDuCabinet) {
    CoeurRelais t;
    postes::module_postes(*t.c);
    coeur::StatutDorsaline statut;
    statut.appaire = true;
    statut.cabinet = "Cabinet Martin";
    statut.en_ligne = true;
    Destinataire membre;
    membre.nom = "Dr Hoarau";
    membre.numero = "204";
    {
        auto lien = lien_dorsaline(*t.c).verrouiller();
        lien->statut = statut;
        lien->file_evenements.elements = {ElementFile{"e1", "a1", "SONNE", "{}", 0, 0},
                                          ElementFile{"e2", "a1", "FIN", "{}", 0, 0}};
        lien->file_en_cours = {ElementFile{"e0", "a0", "FIN", "{}", 0, 0}};
        lien->televersements = {entree("a0", true), entree("a1", false), entree("a2", true)};
        lien->membres = commun::ListePartagee<Destinataire>({membre});
    }
    *cle_identification(*t.c).verrouiller() = "cle";
    coeur::publier_etat(*t.c);

    std::lock_guard v(t.hote->mutex);
    ASSERT_FALSE(t.hote->instantanes.empty());
    const auto& s = t.hote->instantanes.back();
    EXPECT_EQ(s.dorsaline.statut, statut);
    EXPECT_EQ(s.dorsaline.file_en_attente, 2u);
    EXPECT_EQ(s.dorsaline.televersements_en_attente, 2u);
    EXPECT_TRUE(s.dorsaline.cle_identification);
    EXPECT_TRUE(s.annuaire.dorsaline);
    EXPECT_TRUE(std::any_of(s.annuaire.destinataires.begin(), s.annuaire.destinataires.end(),
                            [](const Destinataire& d) { return d.nom == "Dr Hoarau" && d.numero == "204"; }));
}

// A finished recording hands its sealed upload over: queued and saved with the firm's consent kept for its
// call (none kept: refused), unless the account was wiped since it was handed over; the consent goes in
// every case, and the answer says what was done.
TEST(ModuleDorsaline, UnEnregistrementTermineRangeSonTeleversement) {
    struct Cas {
        const char* nom;
        std::optional<bool> accord;
        bool scelle;
        uint64_t generation;  // the link's is 1
        bool range;
        bool accepte;
    };
    for (const auto& cas : {
             Cas{"accepte", true, true, 1, true, true},
             Cas{"refuse", false, true, 1, true, false},
             Cas{"sans accord", std::nullopt, true, 1, true, false},
             Cas{"compte efface depuis", true, true, 0, false, false},
             Cas{"rien de scelle", true, false, 1, false, false},
         }) {
        SCOPED_TRACE(cas.nom);
        CoeurRelais t;
        {
            auto lien = lien_dorsaline(*t.c).verrouiller();
            lien->generation_effacement = 1;
            if (cas.accord) lien->accords_enregistrement["a1"] = *cas.accord;
        }
        coeur::evenements::RangementEnregistrement reponse;
        t.c->modules.diffuser(*t.c, coeur::evenements::EnregistrementTermine{
                                        "a1", cas.scelle ? std::optional(entree("a1", true)) : std::nullopt,
                                        cas.generation, &reponse});

        EXPECT_EQ(reponse.range, cas.range);
        EXPECT_EQ(reponse.accepte, cas.accepte);
        const std::vector<Televersement> attendus =
            cas.range ? std::vector{entree("a1", cas.accepte)} : std::vector<Televersement>{};
        {
            auto lien = lien_dorsaline(*t.c).verrouiller();
            EXPECT_FALSE(lien->accords_enregistrement.contains("a1"));
            EXPECT_EQ(lien->televersements, attendus);
        }
        if (cas.range) {
            EXPECT_EQ(t.televersements_sur_disque(), attendus);
        }
    }
}

}  // namespace
}  // namespace tarvenn::dorsaline
