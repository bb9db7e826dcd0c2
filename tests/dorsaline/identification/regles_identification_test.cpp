// The pure rules of the identification side: the link rule of answers, the API key's form, the shaping of
// thread messages, the member directory, the client card's reading and links, the local notes file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commun/bornes_textes.h"
#include "dorsaline/identification/annuaire_cabinet.h"
#include "dorsaline/identification/api_identification.h"
#include "dorsaline/identification/fiche_client.h"
#include "dorsaline/identification/fil_conversation.h"
#include "dorsaline/identification/identification_appelant.h"
#include "dorsaline/identification/notes_client.h"
#include "dorsaline/identification/textes_identification.h"

namespace tarvenn::dorsaline {
namespace {

using J = commun::Json;

// Counts repetitions, not bytes: 4000 times `é` is 4000 characters but 8000 bytes, which lets the
// tests tell a bound in characters from one in bytes.
std::string repete_regle(const std::string& motif, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += motif;
    return s;
}

// A link comes back completed or unchanged when it belongs to one of the bases, and as an empty
// optional otherwise. Relative paths are joined to the first base.
TEST(LiensIdentification, ReglesDesBases) {
    const std::vector<std::string> bases = {"https://api.dorsaline.example",
                                            "https://www.cabinet-martin.example"};
    const std::vector<std::string> locale = {"http://127.0.0.1:8080"};
    struct Cas {
        std::string lien;
        const std::vector<std::string>* bases;
        std::optional<std::string> attendu;
    };
    // The prefix has 30 characters, so this link has 2078. Its host is a valid base, which leaves
    // its length as the reason for the refusal.
    const std::string long_lien = "https://api.dorsaline.example/" + repete_regle("a", 2048);
    const Cas cas[] = {
        {"/clients/42", &bases, "https://api.dorsaline.example/clients/42"},
        {" https://API.dorsaline.example:443/c/1 ", &bases, "https://API.dorsaline.example:443/c/1"},
        {"https://crm.cabinet-martin.example/x", &bases, "https://crm.cabinet-martin.example/x"},
        {"https://cabinet-martin.example/", &bases, "https://cabinet-martin.example/"},
        {"http://crm.cabinet-martin.example/x", &bases, std::nullopt},
        {"https://crm.cabinet-martin.example:8443/x", &bases, std::nullopt},
        {"https://evilcabinet-martin.example/x", &bases, std::nullopt},
        {"https://moi@crm.cabinet-martin.example/x", &bases, std::nullopt},
        {"//crm.cabinet-martin.example/x", &bases, std::nullopt},
        {"https://app.dorsaline.example/x", &bases, std::nullopt},
        {"ftp://api.dorsaline.example/x", &bases, std::nullopt},
        {long_lien, &bases, std::nullopt},
        {"/a", &locale, "http://127.0.0.1:8080/a"},
        {"http://127.0.0.1:8080/b", &locale, "http://127.0.0.1:8080/b"},
        {"https://127.0.0.1/a", &locale, std::nullopt},
        {"http://localhost:8080/a", &locale, std::nullopt},
    };
    for (const auto& c : cas)
        EXPECT_EQ(joindre_adresse_api(c.lien, *c.bases), c.attendu) << c.lien;
    // With no base to join to, even a plain relative path gives nothing.
    EXPECT_EQ(joindre_adresse_api("/a", {}), std::nullopt);
}

// The key is trimmed first, then judged: nothing left gives the empty-key text, while an inner
// space or tab, a non-ASCII letter or more than 512 characters gives the unreadable-key text. The
// pair at 512 and 513 pins the bound.
TEST(CleApi, FormeDeLaCle) {
    const std::string illisible = texte_cle_illisible;
    const std::pair<std::string, std::string> cas[] = {
        {"\n  abc-123_XYZ \r\n", "abc-123_XYZ"},
        {"   ", texte_cle_vide},
        {"ab cd", illisible},
        {"ab\tcd", illisible},
        {"clé", illisible},
        {repete_regle("k", 512), repete_regle("k", 512)},
        {repete_regle("k", 513), illisible},
    };
    // One expected column serves both outcomes, the cleaned key on success and the error text on
    // failure.
    for (const auto& [entree, attendu] : cas) {
        auto r = verifier_cle_api(entree);
        EXPECT_EQ(r ? *r : r.error(), attendu) << entree;
    }
    EXPECT_TRUE(texte_statut_identification(404).find("(https://dorsaline.example)") != std::string::npos);
}

// Each message is shaped into a thread entry and compared as JSON text, so the order of the keys
// and the explicit nulls are part of what is checked.
TEST(FilConversation, MiseEnFormeDesMessages) {
    // One text exactly at the bound and one a character over it. The longer becomes 3999 letters
    // and an ellipsis, so the mark counts within the 4000.
    const std::string t4000 = repete_regle("é", 4000), t4001 = repete_regle("é", 4001);
    struct Cas {
        const char* nom;
        J message;
        std::string attendu;  // the entry's JSON, or "ignore"
    };
    // `\r\n` and a lone `\r` both end a line, runs of empty lines shrink to one, and empty lines
    // at either end go: `\r\r a\r\rb\n\n` becomes `a\n\nb`. A blank `texte` falls back to
    // `contenu`. The boolean `sante` replaces the text and hides the subject, while the string
    // "true" has no effect. Author and subject are cut at 80 and 200 characters without a mark,
    // unlike the text.
    const Cas cas[] = {
        {"pas un objet", J("x"), "ignore"},
        {"sans texte", J{{"objet", "o"}}, "ignore"},
        {"lignes nettoyées", J{{"texte", "  deux    mots\r\n\r\n\r\n  un  "}},
         R"({"sens":null,"auteur":null,"date":null,"objet":null,"texte":"deux mots\n\nun"})"},
        {"retours seuls et lignes vides en tête", J{{"texte", "\r\r a\r\rb\n\n"}},
         R"({"sens":null,"auteur":null,"date":null,"objet":null,"texte":"a\n\nb"})"},
        {"4000 caractères gardés", J{{"texte", t4000}},
         R"({"sens":null,"auteur":null,"date":null,"objet":null,"texte":")" + t4000 + "\"}"},
        {"4001 caractères coupés", J{{"texte", t4001}},
         R"({"sens":null,"auteur":null,"date":null,"objet":null,"texte":")" + repete_regle("é", 3999) +
             "…\"}"},
        {"sens en minuscules", J{{"texte", "x"}, {"sens", " recu "}},
         R"({"sens":"RECU","auteur":null,"date":null,"objet":null,"texte":"x"})"},
        {"autre sens", J{{"texte", "x"}, {"sens", "transmis"}},
         R"({"sens":null,"auteur":null,"date":null,"objet":null,"texte":"x"})"},
        {"santé", J{{"sante", true}, {"texte", "secret"}, {"objet", "o"}},
         R"({"sens":null,"auteur":null,"date":null,"objet":null,"texte":"Message sur un dossier santé — à lire dans Dorsaline"})"},
        {"santé en texte", J{{"sante", "true"}, {"texte", "visible"}},
         R"({"sens":null,"auteur":null,"date":null,"objet":null,"texte":"visible"})"},
        {"texte blanc puis contenu", J{{"texte", "   "}, {"contenu", "c"}},
         R"({"sens":null,"auteur":null,"date":null,"objet":null,"texte":"c"})"},
        {"auteur et objet coupés sans marque",
         J{{"texte", "x"},
           {"auteur", repete_regle("a", 100)},
           {"objet", repete_regle("o", 250)},
           {"date", " 2025-01-02 "}},
         R"({"sens":null,"auteur":")" + repete_regle("a", 80) + R"(","date":"2025-01-02","objet":")" +
             repete_regle("o", 200) + R"(","texte":"x"})"},
    };
    for (const auto& c : cas) {
        auto e = mettre_en_forme_fil(c.message);
        EXPECT_EQ(e ? json_entree_fil(*e).dump() : std::string("ignore"), c.attendu) << c.nom;
    }
    // An instant needs a time and an offset. A bare day gives none, though the date's text is
    // still kept in the entry, as the last case above shows.
    EXPECT_TRUE(mettre_en_forme_fil(J{{"texte", "x"}, {"date", "2025-01-02 10:00:00+02:00"}})->instant);
    EXPECT_FALSE(mettre_en_forme_fil(J{{"texte", "x"}, {"date", "2025-01-02"}})->instant);
}

// The name composed from a first name and a last name is a person's name as a line shows it: each part may
// reach that bound alone where it enters, the two together are cut at a word's end and marked.
TEST(AssemblerNom, LeNomComposeTientDansLaBorneDUnNom) {
    // The bound is taken from the shared constant, but the cases with 39 and 40 letters are built
    // for a value of 80: 39 + 1 + 40 is exactly 80, and 40 + 1 + 40 is 81. Changing the constant
    // means reworking them.
    const auto n = commun::bornes::nom_caracteres;
    const std::string mot40 = repete_regle("m", 40);
    const struct {
        std::optional<std::string> prenom, nom;
        std::optional<std::string> attendu;
    } cas[] = {
        {"  Léa   Marie ", " Durand ", "Léa Marie Durand"},
        {std::nullopt, "   ", std::nullopt},
        // Exactly the bound: whole.
        {repete_regle("é", 39), mot40, repete_regle("é", 39) + " " + mot40},
        // One over: the last word goes.
        {repete_regle("é", 40), mot40, repete_regle("é", 40) + "…"},
        // Both parts at their own bound: one name at the bound, not 161 characters.
        {repete_regle("é", n), repete_regle("D", n), repete_regle("é", n - 1) + "…"},
        {"Jean Paul Pierre", repete_regle("D", n), "Jean Paul Pierre…"},
    };
    // When both parts are at the bound, the first word alone leaves no room for the mark, so it is
    // cut inside to `n - 1` letters. With `Jean Paul Pierre` the long last name is dropped whole,
    // since a word's end is available before it.
    for (const auto& c : cas) {
        const auto nom = assembler_nom(c.prenom, c.nom);
        EXPECT_EQ(nom, c.attendu) << c.prenom.value_or("-");
        if (nom) {
            // Counts characters, not bytes: 79 `é` and the ellipsis are 80 characters but 161
            // bytes.
            EXPECT_LE(commun::compter_scalaires(*nom), n);
        }
    }
}

// Flattens the members read into one string, with `-` for a missing agency, so one comparison
// covers content, order and count. `force`, when given, imposes the kind on each member.
std::string membres(const J& liste, std::optional<GenreDestinataire> force = std::nullopt) {
    std::vector<MembreAnnuaireBrut> bruts;
    // The raw members hold pointers into `liste`, so the loop takes references: a copy would die
    // at the end of its turn and leave the pointer dangling. A temporary passed by the caller
    // lives until the whole call ends, which is long enough.
    for (const auto& m : liste)
        bruts.emplace_back(&m, force);
    std::string s;
    for (const auto& d : lire_membres_annuaire(bruts))
        s += d.nom + "|" + d.numero + "|" + std::string(mot(d.genre)) + "|" + d.agence.value_or("-") + ";";
    return s;
}

// The name may come from `nomComplet`, `libelle`, or a first and last name joined, and the number
// from `poste`, `numero`, `telephone` or `sip`.
TEST(AnnuaireCabinet, LectureDesMembres) {
    // Two members share number 101: the first one stays and the second is dropped.
    EXPECT_EQ(membres(J::parse(R"([{"nomComplet":"A","poste":"101"},{"nomComplet":"B","poste":"101"}])")),
              "A|101|conseiller|-;");
    // The number loses its spaces but is not turned into the international form.
    EXPECT_EQ(membres(J::parse(R"([{"prenom":" Léa ","nom":"Durand","numero":"0692 12 34 56"}])")),
              "Léa Durand|0692123456|conseiller|-;");
    EXPECT_EQ(membres(J::parse(
                  R"([{"libelle":"Accueil","telephone":"102","genre":"agence","agence":"  Nord  "}])")),
              "Accueil|102|agence|Nord;");
    // The kind imposed by the caller wins over the member's own `type`.
    EXPECT_EQ(membres(J::parse(R"([{"libelle":"X","poste":"103","type":"agence"}])"),
                      GenreDestinataire::conseiller),
              "X|103|conseiller|-;");
    // A member without a number, one with a blank name and an entry that is not an object are
    // skipped one by one; the valid one beside them is still read.
    EXPECT_EQ(
        membres(J::parse(
            R"([{"nomComplet":"S","sip":"sip:104@pbx.example"},{"nomComplet":"Sans numéro"},{"nomComplet":"   ","poste":"105"},3])")),
        "S|sip:104@pbx.example|conseiller|-;");
    EXPECT_EQ(membres(J::parse(R"([{"nomComplet":")" + repete_regle("n", 90) + R"(","poste":"106"}])")),
              repete_regle("n", 80) + "|106|conseiller|-;");
    // The numbers run from 1000 to 1249 with no repeat, so the drop from 250 members to 200 comes
    // from the list's bound and not from the removal of duplicates.
    J beaucoup = J::array();
    for (int i = 0; i < 250; ++i)
        beaucoup.push_back(J{{"nomComplet", "M"}, {"poste", std::to_string(1000 + i)}});
    std::vector<MembreAnnuaireBrut> bruts;
    for (const auto& m : beaucoup)
        bruts.emplace_back(&m, std::nullopt);
    EXPECT_EQ(lire_membres_annuaire(bruts).size(), 200u);
}

// Runs a body through the whole path of a card: reading, link filtering, then writing back as
// JSON. A body that fails to read stops before the filter and gives `illisible`.
std::string fiche_lue(const std::string& corps, const std::string& origine = "https://cab.example") {
    auto f = lire_fiche_client(corps);
    if (!f) return "illisible";
    filtrer_urls_fiche(origine, *f);
    return json_fiche_client(*f).dump();
}

TEST(FicheClient, LectureEtLiens) {
    const std::string vide =
        R"({"disponible":false,"nom":null,"url":null,"foyer":[],"contrats":[],"echanges":[],"taches":[],"urlNouvelleTache":null,"urlNouveauRdv":null,"urlEcrire":null,"sinistres":[],"dossiers":[],"fiches":[]})";
    // An empty object reads as a default card, written with each of these keys present. The
    // optional `client` is left out rather than written as null.
    EXPECT_EQ(json_fiche_client(FicheClient{}).dump(), vide);
    EXPECT_EQ(fiche_lue("{}"), vide);
    // These refuse the whole card: a null or textual `disponible`, a number where a text is
    // expected, a repeated key, a root that is not an object, and content after the first value.
    for (const char* corps : {R"({"disponible":null})", R"({"disponible":"oui"})", R"({"nom":3})",
                              R"({"urlEcrire":1})", R"({"nom":"a","nom":"b"})", "[]", "{} {}"})
        EXPECT_EQ(fiche_lue(corps), "illisible") << corps;
    // Lists are read leniently: the 4 among the tasks is skipped and a missing due date becomes
    // null. An exchange without `resume` takes its `objet`, and the one without date and channel
    // is dropped. The card's name comes from the client when the root has none. Ana's relative
    // link is completed, while Paul, who had none, gains no `url` key.
    EXPECT_EQ(
        fiche_lue(
            R"({"disponible":true,"taches":[{"titre":"t1"},4,{"titre":"t2","echeance":"2025"}],"echanges":[{"date":"d","canal":"c","objet":"o"},{"resume":"r","objet":"o"}],"client":{"id":"C1","nom":"Léa","depuis":"2020"},"foyer":[{"nom":"Paul","lien":"fils"},{"nom":"Ana","lien":"mère","url":"/f/2"}]})"),
        R"({"disponible":true,"nom":"Léa","url":null,"foyer":[{"nom":"Paul","lien":"fils"},{"nom":"Ana","lien":"mère","url":"https://cab.example/f/2"}],"contrats":[],"echanges":[{"date":"d","canal":"c","resume":"o"}],"taches":[{"titre":"t1","echeance":null},{"titre":"t2","echeance":"2025"}],"urlNouvelleTache":null,"urlNouveauRdv":null,"urlEcrire":null,"client":{"id":"C1","nom":"Léa","depuis":"2020"},"sinistres":[],"dossiers":[],"fiches":[]})");
    // Unlike a wrongly typed scalar at the root, a list of the wrong type or a client with an
    // empty id is ignored, and the rest of the card still reads.
    EXPECT_EQ(fiche_lue(R"({"taches":"x","client":{"id":""}})"), vide);
    const std::pair<const char*, const char*> liens[] = {
        {"/c/1", "https://cab.example/c/1"},
        {"//autre.example/x", "https://cab.example/admin"},
        {"https://autre.example/x", "https://cab.example/admin"},
        {"https://cab.example.evil/x", "https://cab.example/admin"},
        {"https://cab.example", "https://cab.example"},
        {"https://cab.example/c/2", "https://cab.example/c/2"},
    };
    for (const auto& [lien, attendu] : liens) {
        auto f = lire_fiche_client(J{{"url", lien}}.dump());
        ASSERT_TRUE(f);
        filtrer_urls_fiche("https://cab.example", *f);
        EXPECT_EQ(f->url, attendu) << lien;
    }
}

// Notes are written and read back to an equal list, so the written form and the reader have to
// change together. A note without a number is written with an explicit null.
TEST(NotesLocales, LectureDuFichier) {
    const std::vector<NoteLocale> notes = {{"a1", "0692", "t", "2023-11-14T22:13:20+00:00"},
                                           {"a2", std::nullopt, "u", "2023-11-14T22:13:20.120+00:00"}};
    const auto texte = json_notes_locales(notes);
    EXPECT_EQ(
        texte,
        R"([{"idAppel":"a1","numero":"0692","texte":"t","creeLe":"2023-11-14T22:13:20+00:00"},{"idAppel":"a2","numero":null,"texte":"u","creeLe":"2023-11-14T22:13:20.120+00:00"}])");
    EXPECT_EQ(lire_notes_locales(texte), notes);
    // An unknown key and an absent `numero` are both accepted.
    EXPECT_TRUE(lire_notes_locales(R"([{"idAppel":"a","texte":"t","creeLe":"c","autre":1}])"));
    // One bad note refuses the whole file rather than being skipped: a root that is not a list, a
    // missing `creeLe`, a numeric `idAppel` or a repeated key.
    for (const char* faux :
         {"{}", R"([{"idAppel":"a","texte":"t"}])", R"([{"idAppel":1,"texte":"t","creeLe":"c"}])",
          R"([{"idAppel":"a","idAppel":"b","texte":"t","creeLe":"c"}])"})
        EXPECT_FALSE(lire_notes_locales(faux)) << faux;
}

}  // namespace
}  // namespace tarvenn::dorsaline
