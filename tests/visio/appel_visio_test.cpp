// Video call records: the lenient readers' fallbacks, the writers' member order, the error answers of the
// video endpoints, the colleague's station behind a call's address and the host allow-list.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "visio/appel_visio.h"
#include "visio/erreurs_visio.h"

namespace tarvenn::visio {
namespace {

using nlohmann::json;

// Stands in for the link check and refuses every link, so a "lien" in a body reads as none
// whatever its text.
VerificationLien aucun_lien() {
    return [](std::string_view) { return std::optional<std::string>(); };
}

// Covers which elements give an incoming call and how the caller's name is chosen: a string as it
// stands, else an object's "nom", else its "poste", else "Un collègue".
TEST(EntranteVisio, AppelantEtIdentifiant) {
    struct Cas {
        const char* element;
        std::optional<std::string> appel;  // none: the element is skipped
        std::string nom;
        std::optional<std::string> poste;
    };
    // The identifier is trimmed, then checked: "abc123" passes, while "abc12" (five characters),
    // "abc 123" (a blank inside) and the number 123456 each drop the element. A name given as a
    // bare string keeps its outer blanks, but one inside an object is trimmed. A blank station
    // counts as none.
    const Cas cas[] = {
        {R"({"appel":"abc123"})", "abc123", "Un collègue", std::nullopt},
        {R"({"appel":"abc123","de":"  Julie Martin  "})", "abc123", "  Julie Martin  ", std::nullopt},
        {R"({"appel":"abc123","de":{"poste":"204"}})", "abc123", "204", "204"},
        {R"({"appel":"abc123","de":{"nom":" Paul ","poste":" "}})", "abc123", "Paul", std::nullopt},
        {R"({"appel":"abc123","de":42})", "abc123", "Un collègue", std::nullopt},
        {R"({"appel":"abc12"})", std::nullopt, "", std::nullopt},
        {R"({"appel":"abc 123"})", std::nullopt, "", std::nullopt},
        {R"({"appel":"  abc123  "})", "abc123", "Un collègue", std::nullopt},
        {R"({"appel":123456})", std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cas) {
        auto v = lire_visio_entrante(json::parse(c.element));
        // The two optionals are compared first, so past the continue both the read value and the
        // expected identifier exist and can be dereferenced.
        ASSERT_EQ(v.has_value(), c.appel.has_value()) << c.element;
        if (!v) continue;
        EXPECT_EQ(v->appel, *c.appel) << c.element;
        EXPECT_EQ(v->de.nom, c.nom) << c.element;
        EXPECT_EQ(v->de.poste, c.poste) << c.element;
    }
    // A party's name is a person's name, cut at 80 characters however it is given; its station, a label, at
    // 120.
    const std::string long_nom(200, 'x');
    // With a station alone, the same 200 characters give both fields: the name is cut at 80 and
    // the station kept up to 120, so the two limits apply separately.
    for (const json& de : {json(long_nom), json{{"nom", long_nom}}, json{{"poste", long_nom}}}) {
        auto long_ = lire_visio_entrante(json{{"appel", "abc123"}, {"de", de}});
        ASSERT_TRUE(long_) << de.dump();
        EXPECT_EQ(long_->de.nom, std::string(80, 'x')) << de.dump();
        if (de.is_object() && de.contains("poste")) {
            EXPECT_EQ(long_->de.poste, std::string(120, 'x'));
        }
    }
}

TEST(AppelVisio, LectureEtEcriture) {
    auto a = lire_appel_visio(
        R"({"appel":"xyz789","etat":"accepte","role":"appelant","de":{"nom":"A","poste":"201"},"vers":"B",)"
        R"("lien":"https://ailleurs/v/x","expire":"2026-01-01T10:00:00Z","inconnu":1})",
        std::nullopt, aucun_lien());
    // Read then written again, the bare string "B" becomes an object with a null station, the
    // unknown member disappears and the refused link comes out as null. Comparing the dumped text
    // also fixes the member order, which is not alphabetical as the default nlohmann object would
    // make it.
    ASSERT_TRUE(a);
    EXPECT_EQ(json_appel_visio(*a).dump(),
              R"({"appel":"xyz789","etat":"accepte","role":"appelant","de":{"nom":"A","poste":"201"},)"
              R"("vers":{"nom":"B","poste":null},"lien":null,"expire":"2026-01-01T10:00:00Z"})");

    struct Cas {
        const char* corps;
        std::optional<std::string> repli;
        std::optional<std::string> appel;
        std::string etat;
        std::optional<std::string> role;
    };
    // The fallback identifier serves when the body has none or an invalid one, even for an array,
    // but a body that is not JSON gives nothing despite it. States and roles must match exactly:
    // "Sonne" reads as "termine", and "appelé" with its accent leaves no role.
    const Cas cas[] = {
        {R"({"etat":"Sonne"})", "repli1", "repli1", "termine", std::nullopt},
        {R"({"appel":"bad id","etat":"sonne"})", "repli1", "repli1", "sonne", std::nullopt},
        {R"({})", std::nullopt, std::nullopt, "", std::nullopt},
        {R"(pas du json)", "repli1", std::nullopt, "", std::nullopt},
        {R"({"appel":"abcdef","role":"appelé"})", std::nullopt, "abcdef", "termine", std::nullopt},
        {R"({"appel":"abcdef","etat":"occupe","role":"appele"})", std::nullopt, "abcdef", "occupe", "appele"},
        {R"([1,2])", "repli1", "repli1", "termine", std::nullopt},
    };
    for (const auto& c : cas) {
        auto r = lire_appel_visio(c.corps, c.repli, aucun_lien());
        ASSERT_EQ(r.has_value(), c.appel.has_value()) << c.corps;
        if (!r) continue;
        EXPECT_EQ(r->appel, *c.appel) << c.corps;
        EXPECT_EQ(r->etat, c.etat) << c.corps;
        EXPECT_EQ(r->role, c.role) << c.corps;
    }
    // Since an unknown state reads as "termine", a call whose state can't be understood counts as
    // finished.
    EXPECT_TRUE(visio_finie("termine"));
    EXPECT_FALSE(visio_finie("accepte"));
}

TEST(AppelVisio, EntranteSerialisee) {
    // Missing optional values are written as explicit nulls, so the members are present in each
    // record.
    VisioEntrante v{"abc123", {"Julie", std::nullopt}, "2026-01-01T10:00:00Z", std::nullopt};
    EXPECT_EQ(
        json_visio_entrante(v).dump(),
        R"({"appel":"abc123","de":{"nom":"Julie","poste":null},"depuis":"2026-01-01T10:00:00Z","expire":null})");
}

TEST(ErreurVisio, TexteDuStandardOuTexteCommun) {
    struct Cas {
        uint16_t statut;
        const char* corps;
        const char* message;
    };
    // The standard's own "erreur" text is shown, trimmed, for 404, 409 and 410. A 500 ignores it
    // and gives the common text with the status, and a 404 without it is told as a service not yet
    // available.
    const Cas cas[] = {
        {409, R"({"erreur":"  Appel déjà pris  "})", "Appel déjà pris"},
        {409, "", "Le standard a répondu 409."},
        {404, R"({"motif":"x"})", "La visio n'est pas encore en service sur le standard."},
        {404, R"({"erreur":"Poste inconnu"})", "Poste inconnu"},
        {500, R"({"erreur":"panne"})", "Le standard a répondu 500."},
        {429, "", "Trop de demandes au standard : nouvel essai dans une minute."},
        {410, R"({"erreur":"Expiré"})", "Expiré"},
    };
    for (const auto& c : cas) {
        auto e = erreur_visio(c.statut, c.corps);
        EXPECT_EQ(e.message, c.message) << c.statut << " " << c.corps;
        EXPECT_EQ(e.statut, c.statut);
    }
}

TEST(NumeroDeUriSip, PosteOuTelephone) {
    struct Cas {
        std::optional<std::string> texte;
        std::optional<std::string> poste;
    };
    // Scheme, host, parameters and outer blanks are removed before the choice. A ten-digit number
    // is a telephone, and a leading plus rules out a station even for the short "+204". Letters
    // and a dash are accepted, as in "poste-12".
    const Cas cas[] = {
        {"sip:204@pbx.example", "204"}, {"sip:0612345678@pbx.example", std::nullopt},
        {"+33612345678", std::nullopt}, {"+204", std::nullopt},
        {"poste-12", "poste-12"},       {" sip:alice;transport=tcp ", "alice"},
        {"sip:", std::nullopt},         {std::nullopt, std::nullopt},
    };
    for (const auto& c : cas)
        EXPECT_EQ(numero_de_uri_sip(c.texte), c.poste) << c.texte.value_or("(aucun)");
}

TEST(DomaineAutorise, SousDomaineMaisPasSuffixe) {
    const std::vector<std::string> domaines = {"tarvenn.example", "visio.autre.example"};
    // A host matches when it equals a listed domain or ends with a dot followed by it.
    // "eviltarvenn.example" has the right ending without the dot, and listing
    // "visio.autre.example" does not admit its parent "autre.example".
    EXPECT_TRUE(domaine_autorise(domaines, "tarvenn.example"));
    EXPECT_TRUE(domaine_autorise(domaines, "visio.tarvenn.example"));
    EXPECT_FALSE(domaine_autorise(domaines, "eviltarvenn.example"));
    EXPECT_FALSE(domaine_autorise(domaines, "tarvenn.example.evil"));
    EXPECT_FALSE(domaine_autorise(domaines, "autre.example"));
}

}  // namespace
}  // namespace tarvenn::visio
