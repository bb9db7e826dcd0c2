// The stations module's pure rules: status note and deadline, the sign-in answer texts and the unlock hour,
// the watchdog's pauses, the occupants reader and its command form, and the station file reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "coffre/ecriture_atomique.h"
#include "commun/temps.h"
#include "fakes/dossier_temporaire.h"
#include "postes/fiche_poste.h"
#include "postes/identification_occupant.h"
#include "postes/occupation.h"
#include "postes/statut_poste.h"
#include "postes/veille_poste.h"
#include "standard/poste_standard.h"

namespace tarvenn::postes {
namespace {

// nettoyer_note has three outcomes: a cleaned note, no note at all (nullopt inside a success), or
// an error. Blank text counts as no note, but "<<>>", which has nothing left once its brackets go,
// is an error.
TEST(StatutPoste, Note) {
    struct Cas {
        std::optional<std::string> note;
        std::optional<std::string> attendue;
        bool refusee;
    };
    const std::string quarante(40, 'n');
    // The limit is 40 characters, not bytes: 39 x and an "é" make 41 bytes but 40 characters and
    // pass, while 40 x and an "é" are refused. Angle brackets are dropped, the control character
    // and "&" become spaces, and runs of spaces shrink to one. The literal holding \x01 is split
    // because "b" is a hex digit and would otherwise join the escape.
    const Cas cas[] = {
        {std::nullopt, std::nullopt, false},
        {"   \t ", std::nullopt, false},
        {quarante, quarante, false},
        {quarante + "n", std::nullopt, true},
        {"<<>>", std::nullopt, true},
        {"un  <deux>  trois", "un deux trois", false},
        {" a\x01"
         "b&c ",
         "a b c", false},
        {std::string(40, 'x') + "\xc3\xa9", std::nullopt, true},
        {std::string(39, 'x') + "\xc3\xa9", std::string(39, 'x') + "\xc3\xa9", false},
    };
    for (const auto& c : cas) {
        auto r = nettoyer_note(c.note);
        EXPECT_EQ(!r.has_value(), c.refusee) << c.note.value_or("-");
        if (r)
            EXPECT_EQ(*r, c.attendue) << c.note.value_or("-");
        else
            EXPECT_EQ(r.error(), texte_note_invalide);
    }
}

TEST(StatutPoste, Echeance) {
    const int64_t maintenant = 1'740'823'200'000;  // 2025-03-01T10:00:00Z
    struct Cas {
        std::optional<std::string> jusqua;
        std::optional<std::string> attendue;
        const char* erreur;
    };
    // A deadline must fall strictly after now and at most seven days later: 2025-03-08T10:00:00Z
    // passes, one millisecond more does not. An accepted one comes back in UTC with milliseconds,
    // so 12:00:01.5+02:00 becomes 10:00:01.500Z.
    const Cas cas[] = {
        {std::nullopt, std::nullopt, nullptr},
        {"  ", std::nullopt, nullptr},
        {"2025-03-01T12:00:00.5+02:00", std::nullopt, texte_echeance_hors_delai},  // equal to now
        {"2025-03-01T12:00:01.5+02:00", "2025-03-01T10:00:01.500Z", nullptr},
        {"2025-02-28T10:00:00Z", std::nullopt, texte_echeance_hors_delai},
        {"2025-03-08T10:00:00Z", "2025-03-08T10:00:00.000Z", nullptr},
        {"2025-03-08T10:00:00.001Z", std::nullopt, texte_echeance_hors_delai},
        {"demain", std::nullopt, texte_echeance_illisible},
    };
    for (const auto& c : cas) {
        // The row marked "equal to now" is at 10:00:00.500Z, so its clock is moved on by 500 ms to
        // make the two exactly equal; with the common clock it would be half a second ahead and
        // test something else.
        auto r = verifier_echeance(c.jusqua, c.jusqua && c.jusqua->starts_with("2025-03-01T12:00:00.5")
                                                 ? 1'740'823'200'500
                                                 : maintenant);
        if (c.erreur) {
            // The dereference relies on each refused row having a deadline; an error row with
            // nullopt would need value_or, as below.
            ASSERT_FALSE(r) << *c.jusqua;
            EXPECT_EQ(r.error(), c.erreur);
        } else {
            ASSERT_TRUE(r) << c.jusqua.value_or("-");
            EXPECT_EQ(*r, c.attendue);
        }
    }
}

TEST(Identification, TextesDeLaReponse) {
    struct Cas {
        uint16_t statut;
        const char* corps;
        std::string attendu;
    };
    // The number of tries left is shown only when it is a positive whole number: 2 gives the
    // plural, 1 the singular, and 0, -2, 2.5 or a missing field leave the plain sentence. A
    // "bloque" answer whose hour is missing or unreadable falls back to 15 minutes. The 200 rows
    // fail on their body: a token of 15 characters, a token with a space, or an occupant that is
    // missing, null or wrongly typed.
    const Cas cas[] = {
        {400, "{}", "Le code fait 4 chiffres."},
        {403, R"({"motif":"code_faux","essaisRestants":2})", "Code incorrect, encore 2 essais."},
        {403, R"({"motif":"code_faux","essaisRestants":1})", "Code incorrect, encore 1 essai."},
        {403, R"({"motif":"code_faux","essaisRestants":0})", "Code incorrect."},
        {403, R"({"motif":"code_faux","essaisRestants":-2})", "Code incorrect."},
        {403, R"({"motif":"code_faux","essaisRestants":2.5})", "Code incorrect."},
        {403, R"({"motif":"code_faux"})", "Code incorrect."},
        {403, R"({"motif":"autre"})", "Le standard a répondu 403."},
        {404, "pas du json", "Cette personne ne peut pas s'identifier sur ce poste."},
        {409, R"({"motif":"concurrence"})", "Une autre identification se termine sur ce poste : réessayez."},
        {409, R"({"motif":"code_non_regle"})", "Code à régler dans la console (Mon compte › Ma sécurité)."},
        {429, R"({"motif":"bloque","jusqua":"demain"})", "Trop d'essais : réessayez dans 15 minutes."},
        {429, R"({"motif":"bloque"})", "Trop d'essais : réessayez dans 15 minutes."},
        {429, R"({"motif":"autre"})", "Trop d'identifications sur ce poste : réessayez dans une minute."},
        {401, R"({"motif":"x"})",
         "Le standard ne reconnaît plus ce poste : refaites l'appairage avec un nouveau code."},
        {200, R"({"occupant":{"id":"m1","nom":"Ana"},"jeton":"abcdefghijklmno"})",
         "Réponse du standard illisible."},
        {200, R"({"occupant":{"id":"m1","nom":"Ana"},"jeton":"abcdefgh ijklmnop"})",
         "Réponse du standard illisible."},
        {200, R"({"jeton":"abcdefghijklmnop"})", "Réponse du standard illisible."},
        {200, R"({"occupant":null,"jeton":"abcdefghijklmnop"})", "Réponse du standard illisible."},
        {200, R"({"occupant":{"id":1},"jeton":"abcdefghijklmnop"})", "Réponse du standard illisible."},
    };
    for (const auto& c : cas) {
        // Each row is a failure, even those with status 200, so the reader must return an error
        // text rather than a half-filled answer.
        auto r = lire_reponse_identification(c.statut, c.corps);
        ASSERT_FALSE(r) << c.corps;
        EXPECT_EQ(r.error(), c.attendu) << c.statut << " " << c.corps;
    }
    // The occupant may also come as an array, read by position: id, name, start time. The token
    // has 16 characters, one more than the refused 15.
    auto ok = lire_reponse_identification(
        201, R"({"occupant":["m1","Ana","2025-01-01T08:00:00Z"],"jeton":"abcdefghijklmnop"})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->occupant.nom, "Ana");
    EXPECT_EQ(ok->occupant.depuis, "2025-01-01T08:00:00Z");
    EXPECT_EQ(ok->jeton, "abcdefghijklmnop");
}

// Runs `f` under the time zone `tz`, then puts the previous one back.
template <class F>
void sous_fuseau(const char* tz, F f) {
    const char* avant = std::getenv("TZ");
    // The old value is copied because the pointer from getenv may no longer be valid once setenv
    // has run.
    std::string garde = avant ? avant : "";
    setenv("TZ", tz, 1);
    // The C library's local time conversions are only sure to follow the new TZ after tzset, hence
    // one call after each change.
    tzset();
    f();
    // An unset TZ is not the same as an empty one, so a variable that was absent is removed again
    // instead of being set to "".
    if (avant)
        setenv("TZ", garde.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Identification, HeureDeDeblocage) {
    sous_fuseau("Europe/Paris", [] {
        EXPECT_EQ(heure_deblocage("2025-01-15T10:05:00Z"), "11:05");
        EXPECT_EQ(heure_deblocage("2025-07-15T10:05:00Z"), "12:05");
        EXPECT_EQ(heure_deblocage("2025-01-15T23:30:00-02:00"), "02:30");
        EXPECT_EQ(
            lire_reponse_identification(429, R"({"motif":"bloque","jusqua":"2025-01-15T10:05:00Z"})").error(),
            "Trop d'essais : réessayez à 11:05.");
        EXPECT_FALSE(heure_deblocage("15/01/2025 10:05"));
    });
    // A second zone, at UTC+4, shows that the hour follows the machine's zone and is not tied to
    // Paris.
    sous_fuseau("Indian/Reunion", [] { EXPECT_EQ(heure_deblocage("2025-01-15T10:05:00Z"), "14:05"); });
}

TEST(VeillePoste, PausesDUneSerie) {
    // The pause doubles from one second and is capped at 30: the sixth try would give 32. Tries
    // count from 1, hence the index essai - 1.
    const int attendues[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (uint32_t essai = 1; essai <= 8; ++essai)
        EXPECT_EQ(pause_apres_essai(essai), std::chrono::seconds(attendues[essai - 1])) << essai;
}

TEST(Occupants, Lecture) {
    // Absent fields take their defaults, so an empty object is a valid answer.
    auto vide = lire_reponse_occupants("{}");
    ASSERT_TRUE(vide);
    EXPECT_EQ(*vide, Occupants{});
    // A field that is present must be right, though: 4294967296 is 2^32, one past what 32 unsigned
    // bits hold, and a null "membres" is refused where a missing one is accepted. A repeated key
    // is an error too, and so is an array with a seventh element.
    for (auto corps : {R"({"inactiviteMinutes":4294967296})", R"({"inactiviteMinutes":-1})",
                       R"({"partage":true,"partage":false})", R"({"membres":null})",
                       R"([null,null,false,null,null,[],1])"})
        EXPECT_FALSE(lire_reponse_occupants(corps)) << corps;
    // The array form follows the key order of json_occupants: organisation, station, shared flag,
    // idle minutes, occupant, members. A member is itself an array whose fourth element is
    // code_regle.
    auto tableau = lire_reponse_occupants(
        R"([null,["p1","Accueil"],true,30,["m1","Ana",null,null],[["m2","Bo",null,true]]])");
    ASSERT_TRUE(tableau);
    EXPECT_EQ(tableau->poste, (PosteOccupants{"p1", "Accueil"}));
    EXPECT_EQ(tableau->inactivite_minutes, 30u);
    EXPECT_TRUE(tableau->membres.at(0).code_regle);
}

// Names of megabytes from the switch are cut at a character's end as the occupants are read.
TEST(Occupants, NomsBornes) {
    std::string long_nom;
    for (int i = 0; i < 300'000; ++i)
        long_nom += "é";
    // "é" takes two bytes in UTF-8, so 80 characters are 160 bytes; a limit counted in bytes would
    // keep only 40 of them and fail here.
    const auto debut = [&](std::size_t caracteres) { return long_nom.substr(0, caracteres * 2); };
    const nlohmann::json corps = {
        {"poste", {{"id", "p1"}, {"libelle", long_nom}}},
        {"occupant", {{"id", "m1"}, {"nom", long_nom}}},
        {"membres", {{{"id", "m2"}, {"nom", long_nom}, {"libelleRole", long_nom}}}},
    };
    const auto o = lire_reponse_occupants(corps.dump());
    ASSERT_TRUE(o);
    ASSERT_TRUE(o->poste && o->occupant);
    // Labels, of the station or of a role, keep 120 characters; names of people keep 80.
    EXPECT_EQ(o->poste->libelle, debut(120));
    EXPECT_EQ(o->occupant->nom, debut(80));
    EXPECT_EQ(o->membres.at(0).nom, debut(80));
    EXPECT_EQ(o->membres.at(0).libelle_role, debut(120));
}

TEST(Occupants, FormeDeLaCommande) {
    Occupants o;
    o.membres.push_back({"m1", "Ana", std::nullopt, false});
    // Absent values are written as null rather than left out. The whole text is compared, so key
    // order counts too, and it is not alphabetical.
    EXPECT_EQ(json_occupants(o).dump(),
              R"({"organisation":null,"poste":null,"partage":false,"inactiviteMinutes":null,"occupant":null,)"
              R"("membres":[{"id":"m1","nom":"Ana","libelleRole":null,"codeRegle":false}]})");
    // A blank label goes out as it is: the command form does no cleaning.
    o.poste = PosteOccupants{"p", " "};
    o.occupant = OccupantSession{"m1", "Ana", "d", std::nullopt};
    o.inactivite_minutes = 5;
    EXPECT_EQ(json_occupants(o)["poste"].dump(), R"({"id":"p","libelle":" "})");
    EXPECT_EQ(json_occupants(o)["occupant"].dump(),
              R"({"id":"m1","nom":"Ana","depuis":"d","expireLe":null})");
}

TEST(FichePoste, LectureDuFichier) {
    fakes::DossierTemporaire dossier;
    const auto chemin = dossier.chemin() / "poste-standard.json";
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the next read.
    auto ecrire = [&](const std::string& texte) { std::ofstream(chemin) << texte; };
    EXPECT_FALSE(charger_poste_standard(chemin));
    // In turn: JSON that is not an object, no JSON, a field of the wrong type, a repeated key, and
    // text after a valid object.
    for (auto texte :
         {"null", "pas du json", R"({"libelle":3})", R"({"libelle":"a","libelle":"b"})", "{} x"}) {
        ecrire(texte);
        EXPECT_FALSE(charger_poste_standard(chemin)) << texte;
    }
    // Unknown keys are ignored and missing ones keep their defaults, so a partial file still
    // loads.
    ecrire(R"({"libelle":"Accueil","autre":1})");
    auto partielle = charger_poste_standard(chemin);
    ASSERT_TRUE(partielle);
    EXPECT_EQ(partielle->libelle, "Accueil");
    EXPECT_FALSE(partielle->transferts_seulement);

    // Round trip through the writer and the reader. The structs are compared whole, but a field
    // lost on the way shows only if it has a non-default value here.
    coeur::FichePoste f{"Cabinet", "Accueil", "Accueil Nord", {}, {"c1"}, std::nullopt, true};
    ASSERT_TRUE(coffre::ecrire_fichier_atomique(chemin, standard::texte_poste_standard(f)));
    EXPECT_EQ(charger_poste_standard(chemin), f);
}

}  // namespace
}  // namespace tarvenn::postes
