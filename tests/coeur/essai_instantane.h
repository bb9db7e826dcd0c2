// A core on a manual clock with a fake host, vault and ringtone player, and a call to put on screen: the
// ground of the snapshot tests and of the video ringtone's.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "coeur/acces_coeur.h"
#include "coeur/coffre_memoire.h"
#include "coeur/constructeur_coeur.h"
#include "coeur/hote_factice.h"
#include "coeur/lecteur_factice.h"
#include "execution/horloge_manuelle.h"

namespace tarvenn::coeur {

inline constexpr int64_t t0_instantane = 1'741'079'702'337;

class InstantaneTest : public ::testing::Test {
  protected:
    InstantaneTest() {
        ConstructeurCoeur construction;
        construction.hote(hote).horloge(horloge).coffre(coffre).parametres().sonnerie = lecteur;
        coeur = construction.creer();
    }
    Appel& nouvel_appel(Sens sens) {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        return creer_appel(e->appels, sens, "sip:0611223344@pbx.example", std::nullopt, std::string("Dupont"),
                           t0_instantane);
    }

    std::shared_ptr<HoteFactice> hote = std::make_shared<HoteFactice>();
    std::shared_ptr<execution::HorlogeManuelle> horloge =
        std::make_shared<execution::HorlogeManuelle>(1000, t0_instantane);
    std::shared_ptr<CoffreMemoire> coffre = std::make_shared<CoffreMemoire>();
    std::shared_ptr<LecteurFactice> lecteur = std::make_shared<LecteurFactice>();
    CoeurPartage coeur;
};

}  // namespace tarvenn::coeur
