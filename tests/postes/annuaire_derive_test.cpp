// The tables derived from the switch directory: line to name, recording choice, closed lines, station names
// and firms (later firm wins), organisations learnt from boards, destinations with the board's states, and
// open station calls renamed.
#include <gtest/gtest.h>

#include "coeur/placement_appel.h"
#include "postes/annuaire_derive.h"
#include "postes/etat_presences.h"
#include "standard/module_standard.h"

namespace tarvenn::postes {
namespace {

// Recomputes the derived tables from plain values in memory and compares them field by field. A
// test takes an empty Derive or the two-firm one, alters its settings, directory or board, calls
// recalculer, then reads the outcome in the calls' state or in the stations' directory. Nothing
// follows a change on its own: whatever is altered after recalculer stays unseen until the next
// call. No lock, network or clock takes part.
coeur::PosteAnnuaire poste(std::string cible, std::string nom) {
    coeur::PosteAnnuaire p;
    p.cible = std::move(cible);
    p.nom = std::move(nom);
    return p;
}

// With no firm given, the line stays without one, as both lines of avec_annuaire do.
coeur::LigneSortante ligne(std::string etablissement, std::string cabinet = "") {
    coeur::LigneSortante l;
    l.etablissement = std::move(etablissement);
    l.cabinet = std::move(cabinet);
    l.disponible = true;
    return l;
}

// The calls' state and the switch's cache the tables are derived from, and the stations' derived directory.
struct Derive {
    coeur::EtatCoeur e;
    standard::CacheStandard cache;
    AnnuaireDerive derive;
    // Dereferences the held directory without a check, so a directory must have been put in the
    // cache first; avec_annuaire does it, a bare Derive does not.
    coeur::AnnuairePostes& annuaire() { return *cache.annuaire_garde.annuaire; }
    // The host for the recipients' addresses is taken from the calls' state, so the account must
    // be set there before this runs. Without an argument, no board has been read.
    void recalculer(const EtatPresences& presences = {}) {
        recalculer_tables_appels(e.appels, e.reglages, cache.annuaire(), presences);
        recalculer_annuaire(derive, cache.annuaire(), presences, coeur::hote_standard(e),
                            e.reglages.ligne_sortante);
    }
};

// Number 200 stands in both firms on purpose: it shows which firm wins in the maps, and that the
// recipients' list keeps both entries.
Derive avec_annuaire() {
    Derive d;
    auto& e = d.e;
    e.appels.compte_standard = "sip:poste-12@pbx.example:5070;transport=tcp";
    coeur::AnnuairePostes a;
    a.version = "v7";
    coeur::CabinetAnnuaire c1;
    c1.cabinet = "Cabinet Nord";
    c1.organisation = "org-n";
    c1.postes = {poste("104", "Accueil"), poste("200", "Bureau")};
    coeur::CabinetAnnuaire c2;
    c2.cabinet = "Cabinet Sud";
    c2.organisation = "org-s";
    c2.enregistrement = ChoixEnregistrement::demande;
    c2.postes = {poste("200", "Sud 200")};
    a.cabinets = {c1, c2};
    a.sortie.par_defaut = "e1";
    a.sortie.lignes = {ligne("e1"), ligne("e2")};
    a.stun = "stun:relais.example";
    d.cache.annuaire_garde.annuaire = a;
    return d;
}

// With nothing to derive from, the recording choice falls back on the setting, while the chosen
// line "e2" is not named, since no directory lists it.
TEST(AnnuaireDerive, SansAnnuaire) {
    Derive d;
    auto& e = d.e;
    e.reglages.enregistrement = ChoixEnregistrement::toujours;
    e.reglages.ligne_sortante = "e2";
    d.recalculer();
    EXPECT_FALSE(e.appels.ligne);
    EXPECT_EQ(e.appels.choix_enregistrement, ChoixEnregistrement::toujours);
    EXPECT_FALSE(e.appels.sortie_fermee);
    EXPECT_TRUE(e.appels.libelles_postes.empty());
    EXPECT_FALSE(d.derive.poste.sortie);
}

// The setting wins if the directory lists it, then the default, then the first line; the result is
// left empty when it equals the default. So "inconnue" falls back to e1, which is the default and
// goes unnamed, whereas a default "absente" is not listed, and e1 is named as first line.
TEST(AnnuaireDerive, LigneANommer) {
    struct Cas {
        std::optional<std::string> reglage;
        std::optional<std::string> par_defaut;
        std::optional<std::string> attendue;
    };
    const Cas cas[] = {
        {std::nullopt, "e1", std::nullopt},  // the default line is never named
        {"e2", "e1", "e2"},
        {"inconnue", "e1", std::nullopt},
        {"e1", std::nullopt, "e1"},
        {std::nullopt, std::nullopt, "e1"},  // the first line
        {std::nullopt, "absente", "e1"},
    };
    for (const auto& c : cas) {
        auto d = avec_annuaire();
        auto& e = d.e;
        d.annuaire().sortie.par_defaut = c.par_defaut;
        e.reglages.ligne_sortante = c.reglage;
        d.recalculer();
        EXPECT_EQ(e.appels.ligne, c.attendue)
            << c.reglage.value_or("-") << " / " << c.par_defaut.value_or("-");
    }
}

// The firm's recording choice overrides the setting, here demande over jamais.
TEST(AnnuaireDerive, TablesDuCabinet) {
    auto d = avec_annuaire();
    auto& e = d.e;
    e.reglages.enregistrement = ChoixEnregistrement::jamais;
    d.annuaire().sortie.actifs = false;
    EtatPresences presences;
    // An organisation learnt from a board is added if the directory lacks it, as org-x; for org-n
    // the directory's own name replaces "ancien".
    presences.organisations_presence["org-x"] = "Cabinet X";
    presences.organisations_presence["org-n"] = "ancien";
    d.recalculer(presences);
    EXPECT_EQ(e.appels.choix_enregistrement, ChoixEnregistrement::demande);
    EXPECT_EQ(d.derive.enregistrement_cabinet, ChoixEnregistrement::demande);
    EXPECT_TRUE(e.appels.sortie_fermee);
    EXPECT_EQ(e.appels.postes_cabinet.at("200"), "Cabinet Sud");
    EXPECT_EQ(e.appels.postes_cabinet.at("104"), "Cabinet Nord");
    EXPECT_EQ(e.appels.libelles_postes.at("200"), "Sud 200");
    EXPECT_EQ(e.appels.organisations_cabinet,
              (std::map<std::string, std::string>{
                  {"org-n", "Cabinet Nord"}, {"org-s", "Cabinet Sud"}, {"org-x", "Cabinet X"}}));
    EXPECT_EQ(d.derive.poste.cabinets, e.appels.organisations_cabinet);
    EXPECT_EQ(d.derive.poste.version_annuaire, "v7");
    EXPECT_EQ(d.derive.poste.relais_media, "stun:relais.example");
    // Here the default line is given by name, unlike in the calls' state, where it is left out.
    EXPECT_EQ(d.derive.poste.ligne_sortante, "e1");
    // Three entries for two distinct numbers: recipients are not merged by number.
    ASSERT_EQ(d.derive.destinataires_standard.size(), 3u);
    EXPECT_EQ(d.derive.destinataires_standard[0].numero, "sip:104@pbx.example:5070");
}

// The board is matched to the recipients by number: hors_ligne makes 104 unreachable with its
// label as status, while 200 is reachable and its blank label gives no status at all.
TEST(AnnuaireDerive, EtatsDuTableauSurLesDestinataires) {
    auto derive = avec_annuaire();
    Presence p;
    PresencePoste absent;
    absent.id = "104";
    absent.etat = "hors_ligne";
    absent.libelle_etat = "Absent";
    PresencePoste libre;
    libre.id = "200";
    libre.etat = "disponible";
    libre.libelle_etat = " ";
    p.postes = {absent, libre};
    derive.recalculer(EtatPresences{p, {}});
    const auto& d = derive.derive.destinataires_standard;
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].joignable, false);
    ASSERT_TRUE(d[0].statut);
    EXPECT_EQ(d[0].statut->libelle, "Absent");
    EXPECT_EQ(d[0].statut->ton, "neutre");
    EXPECT_EQ(d[1].joignable, true);
    EXPECT_FALSE(d[1].statut);
}

// Only the generated form "Poste 104" is rewritten, and only on an open call whose name has no
// recorded source. A name of another form, one given by the switch, a finished call and a missing
// name stay as they were.
TEST(AnnuaireDerive, AppelsOuvertsRenommes) {
    struct Cas {
        std::optional<std::string> nom;
        std::optional<coeur::SourceNom> source;
        bool termine;
        std::optional<std::string> attendu;
    };
    const Cas cas[] = {
        {"Poste 104", std::nullopt, false, "Poste Accueil"},
        {"Jean", std::nullopt, false, "Jean"},
        {"Poste 104", coeur::SourceNom::standard, false, "Poste 104"},
        {"Poste 104", std::nullopt, true, "Poste 104"},
        {std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cas) {
        auto d = avec_annuaire();
        auto& e = d.e;
        coeur::Appel a;
        a.vue.id = "a1";
        a.vue.numero = "104";
        a.vue.nom = c.nom;
        a.vue.source_nom = c.source;
        // Any end time marks the call as finished.
        if (c.termine) a.fin = 1;
        e.appels.appels.push_back(a);
        d.recalculer();
        EXPECT_EQ(e.appels.appels[0].vue.nom, c.attendu) << c.nom.value_or("-");
    }
}

}  // namespace
}  // namespace tarvenn::postes
