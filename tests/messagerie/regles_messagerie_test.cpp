// The small rules of the messaging requests: recipients, emoji, local reactions and deletion, SMS text,
// file names, audio signatures, download addresses and content types, the thread query, the error waits.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "fakes/dossier_temporaire.h"
#include "messagerie/actions_message.h"
#include "messagerie/envoi_message.h"
#include "messagerie/envoi_pieces.h"
#include "messagerie/fil_messages.h"
#include "messagerie/lecture_pieces.h"
#include "messagerie/patient.h"

namespace tarvenn::messagerie {
namespace {

using J = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(Destinataire, Normalise) {
    struct Cas {
        J entree;
        std::optional<std::string> attendu;
    };
    const std::vector<Cas> cas = {
        {{{"type", "poste"}, {"id", "p1"}, {"autre", 1}}, R"({"type":"poste","id":"p1"})"},
        {{{"type", "membre"}, {"id", "m1"}}, R"({"type":"membre","id":"m1"})"},
        {{{"type", "agence"}, {"etablissement", "ag"}}, R"({"type":"agence","etablissement":"ag"})"},
        {{{"type", "secretariat"}}, R"({"type":"secretariat"})"},
        {{{"type", "secretariat"}, {"etablissement", ""}}, R"({"type":"secretariat"})"},
        {{{"type", "fil"}, {"cle", "k"}}, R"({"type":"fil","cle":"k"})"},
        {{{"type", "poste"}, {"id", std::string(200, 'x')}},
         R"({"type":"poste","id":")" + std::string(200, 'x') + "\"}"},
        {{{"type", "poste"}, {"id", ""}}, std::nullopt},
        {{{"type", "poste"}, {"id", std::string(201, 'x')}}, std::nullopt},
        {{{"type", "poste"}, {"id", "a\tb"}}, std::nullopt},
        {{{"type", "poste"}, {"id", "a\u0085b"}}, std::nullopt},
        {{{"type", "poste"}, {"id", 12}}, std::nullopt},
        {{{"type", "etablissement"}, {"id", "x"}}, std::nullopt},
        {{{"id", "x"}}, std::nullopt},
        {"poste", std::nullopt},
    };
    for (const auto& c : cas) {
        auto r = lire_destinataire_message(c.entree);
        if (!c.attendu)
            EXPECT_FALSE(r) << c.entree.dump();
        else
            EXPECT_EQ(r ? r->dump() : "", *c.attendu);
    }
}

TEST(ErreurMessage, TextesDesRefus) {
    struct Cas {
        uint16_t statut;
        std::string corps;
        std::string attendu;
    };
    const std::vector<Cas> cas = {
        {400, "{}", "Demande refusée par le standard."},
        {403, R"({"motif":"pas_auteur"})", "Seul l'auteur peut modifier ou supprimer ce message."},
        {404, R"({"erreur":"message cité supprimé"})", "Le message cité n'est plus disponible."},
        {404, R"({"erreur":"x","detail":"cité"})",
         "Message introuvable (supprimé, ou plus lisible depuis ce poste)."},
        {409, R"({"motif":"trop"})", "Trop de réactions sur ce message."},
        {409, R"({"motif":"supprime"})", "Ce message a été supprimé."},
        {409, R"({"motif":"delai_depasse"})",
         "Ce message ne se modifie plus (15 minutes passées, ou message vocal)."},
        {409, R"({"motif":"autre"})", "Le standard a répondu 409."},
        {500, "", "Le standard a répondu 500."},
    };
    for (const auto& c : cas) {
        auto e = erreur_message_poste(c.statut, c.corps);
        EXPECT_EQ(e.message, c.attendu) << c.statut << " " << c.corps;
        EXPECT_EQ(e.statut, c.statut);
    }
}

TEST(Emoji, Regle) {
    for (const char* bon : {"👍", "❤\uFE0F", "#\uFE0F\u20E3", "1\uFE0F\u20E3", "👨‍👩‍👧"})
        EXPECT_TRUE(emoji_valide(bon)) << bon;
    const std::string trop_long = "👍👍👍👍👍👍👍👍👍";  // 36 bytes
    for (const std::string& mauvais :
         {std::string("ok"), std::string("👍 "), std::string("#"), std::string("#\uFE0F\u20E3a"), trop_long,
          std::string(""), std::string("👍\u00A0"), std::string("a👍")})
        EXPECT_FALSE(emoji_valide(mauvais)) << mauvais;
}

TEST(ReactionLocale, AjoutEtRetrait) {
    std::vector<ReactionMessage> r{{"👍", 1, false, {}}, {"❤", 1, true, {}}, {"😀", 3, true, {}}};
    appliquer_reaction_locale(r, "👍", true);
    appliquer_reaction_locale(r, "👍", true);
    EXPECT_EQ(r[0].nombre, 2u);
    EXPECT_TRUE(r[0].moi);
    appliquer_reaction_locale(r, "❤", false);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].emoji, "😀");
    appliquer_reaction_locale(r, "😀", false);
    EXPECT_EQ(r[1].nombre, 2u);
    EXPECT_FALSE(r[1].moi);
    appliquer_reaction_locale(r, "😀", false);
    EXPECT_EQ(r[1].nombre, 2u);
    appliquer_reaction_locale(r, "🎉", false);
    appliquer_reaction_locale(r, "🎉", true);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2], (ReactionMessage{"🎉", 1, true, {}}));
}

TEST(Suppression, FormeLocale) {
    MessagePoste m;
    m.texte = "x";
    m.vocal = VocalMessage{};
    m.pieces.push_back({});
    m.reactions.push_back({});
    m.peut = PeutMessage{true, true, true};
    marquer_message_supprime(m);
    EXPECT_TRUE(m.supprime);
    EXPECT_EQ(m.texte, "Message supprimé");
    EXPECT_FALSE(m.vocal);
    EXPECT_TRUE(m.pieces.empty() && m.reactions.empty());
    EXPECT_EQ(m.peut, (PeutMessage{false, false, false}));
}

TEST(Sms, Nettoyage) {
    std::string e320, e321;
    for (int i = 0; i < 320; ++i)
        e320 += "é";
    e321 = e320 + "é";
    EXPECT_EQ(nettoyer_sms(e320), e320);
    EXPECT_FALSE(nettoyer_sms(e321));
    EXPECT_FALSE(nettoyer_sms(" \r\n\n "));
    EXPECT_EQ(nettoyer_sms("a\r\nb\tc\rd\u0085e"), "a\nbcde");
}

std::string repeter(const std::string& motif, int n) {
    std::string texte;
    for (int i = 0; i < n; ++i)
        texte += motif;
    return texte;
}

TEST(NomFichier, Regles) {
    const std::string a150(150, 'a');
    const std::string b150(150, 'b');
    std::string e130, e112;
    for (int i = 0; i < 130; ++i)
        e130 += "é";
    for (int i = 0; i < 112; ++i)
        e112 += "é";
    struct Cas {
        std::string nom;
        std::optional<std::string> attendu;
    };
    const std::vector<Cas> cas = {
        {a150 + ".pdf", std::string(116, 'a') + ".pdf"},
        {b150 + ".documentation", std::string(120, 'b')},
        {e130 + ".épreuve", e112 + ".épreuve"},
        {"..\\..\\etc/passwd", "passwd"},
        {"../../etc/passwd", "passwd"},
        {"  rapport\u0001.pdf  ", "rapport.pdf"},
        {"dossier/", std::nullopt},
        {"\x01\x02", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        // A file name holds 255 bytes: long names of several-byte characters are cut between two characters.
        {repeter("文", 86) + ".pdf", repeter("文", 81) + ".pdf"},
        {repeter("😀", 116) + ".pdf", repeter("😀", 61) + ".pdf"},
        {repeter("😀", 116) + "x", repeter("😀", 62)},
        {repeter("é", 200) + ".pdf", repeter("é", 116) + ".pdf"},
        // Bidirectional controls would show the name in another order than it is.
        {"facture\u202Etxt.exe", "facturetxt.exe"},
        {"\u2067rapport\u2069\u200F.pdf\u061C", "rapport.pdf"},
        {"\u202E", std::nullopt},
    };
    for (const auto& c : cas)
        EXPECT_EQ(nom_fichier_piece(c.nom), c.attendu) << c.nom;
}

// The longest names the rules give still save, numbered too.
TEST(Telechargement, NomsLongsEnregistres) {
    fakes::DossierTemporaire dossier;
    const std::vector<std::filesystem::path> dossiers{dossier.chemin()};
    for (const auto& brut : {repeter("文", 86) + ".pdf", repeter("😀", 116), repeter("é", 200) + ".txt"}) {
        const auto nom = nom_fichier_piece(brut);
        ASSERT_TRUE(nom) << brut;
        for (const char* numero : {"", " (2)"}) {
            auto chemin = ecrire_telechargement(dossiers, *nom, "x");
            ASSERT_TRUE(chemin) << brut << numero << " : " << chemin.error();
            EXPECT_NE(chemin->filename().string().find(numero), std::string::npos);
        }
    }
}

TEST(Audio, Signatures) {
    auto type = [](std::vector<uint8_t> o) { return type_audio_vocal(o); };
    EXPECT_EQ(type({0x1A, 0x45, 0xDF, 0xA3}), "audio/webm");
    EXPECT_EQ(type({'O', 'g', 'g', 'S', 0}), "audio/ogg");
    EXPECT_EQ(type({0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '}), "audio/mp4");
    EXPECT_FALSE(type({0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A'}));
    EXPECT_FALSE(type({'R', 'I', 'F', 'F', 0, 0, 0, 0}));
}

TEST(Adresses, TelechargementEtFraicheur) {
    EXPECT_TRUE(adresse_piece_valide("/postes/messages/piece/abc"));
    for (const char* mauvaise :
         {"/postes/messages/vocal/abc", "/postes/messages/piece/../x", "/postes/messages/piec",
          "/postes/messages/piece/%2E%2e/x", "/postes/messages/piece/a b", "/postes/messages/piece//x",
          "/postes/messages/piece/a#b", "https://x/postes/messages/piece/a"})
        EXPECT_FALSE(adresse_piece_valide(mauvaise)) << mauvaise;
    EXPECT_TRUE(adresse_vocal_valide("/postes/v"));
    EXPECT_FALSE(adresse_vocal_valide("/postes"));

    const int64_t maintenant = 1'700'000'000'000;  // 2023-11-14T22:13:20Z
    EXPECT_FALSE(adresse_fraiche("/postes/x", "2023-11-14T22:13:40Z", maintenant));
    EXPECT_TRUE(adresse_fraiche("/postes/x", "2023-11-14T22:14:00Z", maintenant));
    EXPECT_TRUE(adresse_fraiche("/postes/x", std::nullopt, maintenant));
    EXPECT_TRUE(adresse_fraiche("/postes/x", "demain", maintenant));
    EXPECT_FALSE(adresse_fraiche("", std::nullopt, maintenant));

    EXPECT_EQ(type_contenu(std::string("image/png; charset=x")), "image/png");
    EXPECT_FALSE(type_contenu(std::string(" ; x")));
    EXPECT_FALSE(type_contenu(std::string("image/p\xC3\xA9")));
    EXPECT_FALSE(type_contenu(std::nullopt));
}

TEST(Telechargement, NomsNumerotesSansRemplacer) {
    fakes::DossierTemporaire dossier;
    const std::vector<std::filesystem::path> dossiers{dossier.chemin() / "bloque" / "x",
                                                      dossier.chemin() / "dl"};
    std::ofstream(dossier.chemin() / "bloque") << "fichier, pas dossier";
    auto premier = ecrire_telechargement(dossiers, "rapport.pdf", "1");
    auto second = ecrire_telechargement(dossiers, "rapport.pdf", "2");
    auto profil = ecrire_telechargement(dossiers, ".profil", "3");
    auto profil2 = ecrire_telechargement(dossiers, ".profil", "4");
    ASSERT_TRUE(premier && second && profil && profil2);
    EXPECT_EQ(premier->filename(), "rapport.pdf");
    EXPECT_EQ(second->filename(), "rapport (2).pdf");
    EXPECT_EQ(profil2->filename(), ".profil (2)");
    std::ifstream lu(*premier);
    std::string contenu;
    lu >> contenu;
    EXPECT_EQ(contenu, "1");
    EXPECT_EQ(ecrire_telechargement({dossier.chemin() / "bloque" / "y"}, "a", "x").error(),
              "Le fichier n'a pas pu être enregistré.");
}

TEST(FilMessages, RequeteEtAttentes) {
    EXPECT_EQ(requete_messages(std::nullopt, 0, std::nullopt, "1234567"), "attendre=0&limite=200");
    EXPECT_EQ(requete_messages("k 1", 30, "org/1", std::string(64, 'a')),
              "apres=k+1&attendre=25&limite=200&organisation=org%2F1&appareil=" + std::string(64, 'a'));
    EXPECT_EQ(requete_messages(std::nullopt, 25, std::nullopt, "appareil.1"), "attendre=25&limite=200");

    struct Cas {
        std::optional<uint16_t> statut;
        bool suiveur;
        std::chrono::milliseconds attendu;
    };
    std::chrono::milliseconds attente = 5s;
    const std::vector<Cas> suite = {{500, false, 5s},   {500, false, 10s}, {500, false, 20s},
                                    {401, false, 600s}, {403, false, 80s}, {403, true, 600s},
                                    {404, true, 900s},  {429, false, 60s}, {std::nullopt, false, 120s}};
    for (const auto& c : suite)
        EXPECT_EQ(attente_apres_erreur(c.statut, c.suiveur, attente), c.attendu);
    EXPECT_EQ(attente, 120s);
}

}  // namespace
}  // namespace tarvenn::messagerie
