/*
 * Reading the station's state from the relay is followed from the JSON answer to the link's
 * status. The parser is tried alone, then the full read runs against the fake relay with good,
 * refused and unreadable answers, with no relay listening, and with no pairing. Last comes the
 * refresh step, which first takes the pairing from the vault when the slot is empty. The link is
 * locked only around the set-up and the checks, since the read itself updates it.
 */
#include "dorsaline/etat_poste.h"

#include <gtest/gtest.h>

#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/appairage_stocke.h"
#include "dorsaline/coeur_relais.h"
#include "dorsaline/module_dorsaline.h"

namespace tarvenn::dorsaline {
namespace {

TEST(EtatPoste, LectureDeLaReponse) {
    struct Cas {
        std::string corps;
        bool lisible;
        bool actif;
        // Empty when the answer has no recording section, which is not the same as a section that
        // refuses recording.
        std::optional<bool> accepte;
    };
    // A missing "actif" counts as false and a null section as absent, while an empty section is
    // present and refuses. Wrong types, a key given twice and an empty body make the whole answer
    // unreadable.
    const Cas cas[] = {
        {"{}", true, false, std::nullopt},
        {R"({"actif":true,"enregistrement":null,"poste":{"x":1},"inconnu":[]})", true, true, std::nullopt},
        {R"({"enregistrement":{}})", true, false, false},
        {R"({"actif":true,"enregistrement":{"accepte":true,"tailleMax":10,"morceauMax":null}})", true, true,
         true},
        {R"({"actif":"oui"})", false, false, std::nullopt},
        {R"({"enregistrement":{"accepte":1}})", false, false, std::nullopt},
        {R"({"enregistrement":[]})", false, false, std::nullopt},
        {R"({"actif":true,"actif":false})", false, false, std::nullopt},
        {"[]", false, false, std::nullopt},
        {"", false, false, std::nullopt},
    };
    for (const auto& c : cas) {
        auto r = lire_etat_poste(c.corps);
        ASSERT_EQ(r.has_value(), c.lisible) << c.corps;
        if (!r) {
            EXPECT_EQ(r.error(), "réponse illisible");
            continue;
        }
        EXPECT_EQ(r->actif, c.actif) << c.corps;
        EXPECT_EQ(r->enregistrement.has_value(), c.accepte.has_value()) << c.corps;
        if (c.accepte) {
            EXPECT_EQ(r->enregistrement->accepte, *c.accepte) << c.corps;
        }
    }
}

TEST(EtatPoste, AppliqueALEtatDuCoeur) {
    struct Cas {
        ReponseScriptee reponse;
        bool actif, accepte, en_ligne;
    };
    // Before each read: actif true, enregistrementAccepte true, enLigne false.
    const Cas cas[] = {
        {{200, "{}", {}}, false, true, true},
        {{200, R"({"actif":true,"enregistrement":null})", {}}, true, true, true},
        {{200, R"({"actif":true,"enregistrement":{}})", {}}, true, false, true},
        {{403, R"({"error":"inactif"})", {}}, true, true, true},
        {{500, "panne", {}}, true, true, true},
        {{200, "pas du json", {}}, true, true, true},
    };
    CoeurRelais t;
    t.appairer();
    for (const auto& c : cas) {
        {
            // Set again for each case, as the one before may have changed the flags; the braces
            // release the link before the read needs it.
            auto e = lien_dorsaline(*t.c).verrouiller();
            e->statut.actif = true;
            e->statut.enregistrement_accepte = true;
            e->statut.en_ligne = false;
        }
        t.relais.scripter("GET /etat", {c.reponse});
        const auto avant = t.nombre_etats();
        t.executer(relire_etat_poste(t.c, t.client));
        // One snapshot per read, error answers included.
        EXPECT_EQ(t.nombre_etats(), avant + 1);
        auto e = lien_dorsaline(*t.c).verrouiller();
        EXPECT_EQ(e->statut.actif, c.actif) << c.reponse.statut << " " << c.reponse.corps;
        EXPECT_EQ(e->statut.enregistrement_accepte, c.accepte) << c.reponse.statut << " " << c.reponse.corps;
        EXPECT_EQ(e->statut.en_ligne, c.en_ligne) << c.reponse.statut << " " << c.reponse.corps;
    }
    for (const auto& r : t.relais.journal()) {
        EXPECT_TRUE(r.signature_valide);
        EXPECT_EQ(r.cible, "/api/webhooks/telephonie/poste/v1/etat");
    }
}

TEST(EtatPoste, RelaisInjoignableMetHorsLigne) {
    CoeurRelais t;
    auto a = t.appairage();
    // Nothing is expected to listen on port 1, so the connection itself fails, unlike the error
    // answers above.
    a.origine = "http://127.0.0.1:1";
    *dorsaline::relais_dorsaline(*t.c).verrouiller() = std::make_shared<const coeur::Appairage>(a);
    {
        auto e = lien_dorsaline(*t.c).verrouiller();
        e->statut.en_ligne = true;
        e->statut.actif = true;
    }
    t.executer(relire_etat_poste(t.c, t.client));
    auto e = lien_dorsaline(*t.c).verrouiller();
    EXPECT_FALSE(e->statut.en_ligne);
    // Losing the relay says nothing about the station's rights, so the last known "actif" is kept.
    EXPECT_TRUE(e->statut.actif);
}

TEST(EtatPoste, NonAppaireNiRequeteNiPublication) {
    CoeurRelais t;
    // With an empty slot the read ends at once: no request, and no snapshot for the window.
    t.executer(relire_etat_poste(t.c, t.client));
    EXPECT_EQ(t.relais.nombre(), 0u);
    EXPECT_EQ(t.nombre_etats(), 0u);
}

TEST(EtatPoste, EtapeDuRafraichissementRelitLAppairageStocke) {
    CoeurRelais t;
    t.relais.scripter("GET /etat", {{200, R"({"actif":true})", {}}});
    auto etape = etape_etat_poste(t.client);
    t.executer(etape.executer(t.c));
    EXPECT_EQ(t.relais.nombre(), 0u);  // nothing stored: still unpaired

    // Written to the vault alone, with the slot left empty, so the second run of the same step has
    // to load the pairing itself before it can send a signed request.
    t.coffre->secrets[element_appairage] = json_appairage(t.appairage());
    t.executer(etape.executer(t.c));
    EXPECT_EQ(t.relais.nombre(), 1u);
    ASSERT_TRUE(*dorsaline::relais_dorsaline(*t.c).verrouiller());
    auto e = lien_dorsaline(*t.c).verrouiller();
    EXPECT_TRUE(e->statut.appaire);
    EXPECT_TRUE(e->statut.actif);
    // The scripted answer holds only "actif", so the domain and the firm can only come from the
    // stored pairing.
    EXPECT_EQ(e->statut.domaine, t.relais.origine());
    EXPECT_EQ(e->statut.cabinet, "Cabinet Martin");
}

}  // namespace
}  // namespace tarvenn::dorsaline
