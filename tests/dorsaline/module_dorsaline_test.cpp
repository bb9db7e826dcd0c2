// The practice link's record in its module: what the published snapshot shows of it.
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

}  // namespace
}  // namespace tarvenn::dorsaline
