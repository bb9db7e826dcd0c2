// The system's failures said in French first, with the system's own words after.
#include "commun/erreur_systeme.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tarvenn::commun {
namespace {

TEST(ErreurSysteme, FrenchWordsFirstThenTheSystems) {
    const struct {
        int code;
        const char* francais;
    } cas[] = {
        {EADDRNOTAVAIL, "adresse locale indisponible"},
        {ECONNREFUSED, "connexion refusée"},
        {ENOENT, "fichier ou dossier introuvable"},
        {EACCES, "accès refusé"},
        {ENOSPC, "disque plein"},
        {ENETUNREACH, "réseau injoignable"},
    };
    for (const auto& c : cas) {
        const std::string systeme = std::system_category().message(c.code);
        EXPECT_EQ(texte_erreur_systeme(c.code), std::string(c.francais) + " (" + systeme + ")") << c.code;
        // The same from an error code, as the network and file libraries hand them.
        EXPECT_EQ(texte_erreur_systeme(std::error_code(c.code, std::system_category())),
                  texte_erreur_systeme(c.code));
        EXPECT_EQ(texte_erreur_systeme(std::make_error_code(static_cast<std::errc>(c.code))),
                  texte_erreur_systeme(c.code));
    }
}

// The words alone end the program's messages about its own files ("enregistrement de x impossible : …"): the
// same words as the longer form, a link refused where the files are opened without following one.
TEST(ErreurSysteme, TheWordsAloneAreTheLongFormsFirstPart) {
    const struct {
        int code;
        const char* mots;
    } cas[] = {
        {ENOSPC, "disque plein"},
        {EDQUOT, "quota du disque atteint"},
        {EISDIR, "un dossier porte ce nom"},
        {ENOTDIR, "un fichier occupe la place d'un dossier"},
        {ELOOP, "lien symbolique refusé"},
        {ENOENT, "fichier ou dossier introuvable"},
        {EDOM, "erreur système 33"},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(mots_erreur_systeme(c.code), c.mots) << c.code;
        EXPECT_TRUE(texte_erreur_systeme(c.code).starts_with(std::string(c.mots) + " (")) << c.code;
    }
}

TEST(ErreurSysteme, AnUnlistedValueSaysItsNumberInFrench) {
    EXPECT_EQ(texte_erreur_systeme(EDOM),
              "erreur système " + std::to_string(EDOM) + " (" + std::system_category().message(EDOM) + ")");
}

// Another library's category keeps its own text: it is that library's detail, not an errno value.
TEST(ErreurSysteme, AnotherCategoryKeepsItsText) {
    class Categorie : public std::error_category {
        const char* name() const noexcept override { return "essai"; }
        std::string message(int) const override { return "délai du résolveur dépassé"; }
    };
    static const Categorie categorie;
    EXPECT_EQ(texte_erreur_systeme(std::error_code(EADDRNOTAVAIL, categorie)), "délai du résolveur dépassé");
}

// A text from the engine or a library: French words first when it holds a system's message, whole after them.
TEST(ErreurSysteme, FrenchFirstForATextFromElsewhere) {
    const std::string refuse = std::system_category().message(ECONNREFUSED);
    const std::string domaine = std::system_category().message(EDOM);
    const struct {
        std::string texte;
        std::string attendu;
    } cas[] = {
        {std::system_category().message(EADDRNOTAVAIL),
         "adresse locale indisponible (" + std::system_category().message(EADDRNOTAVAIL) + ")"},
        {"sip: " + refuse + " [111]", "connexion refusée (sip: " + refuse + " [111])"},
        {domaine, "erreur système " + std::to_string(EDOM) + " (" + domaine + ")"},
        // Already the program's words, or a peer's reason: as they are.
        {texte_erreur_systeme(ECONNREFUSED), texte_erreur_systeme(ECONNREFUSED)},
        {"486 Busy Here", "486 Busy Here"},
        {"", ""},
    };
    for (const auto& c : cas)
        EXPECT_EQ(francais_d_abord(c.texte), c.attendu) << c.texte;
}

}  // namespace
}  // namespace tarvenn::commun
