#include "commun/url.h"

#include <gtest/gtest.h>

namespace tarvenn::commun {
namespace {

TEST(Url, Parties) {
    const auto u = analyser_url("https://H.Example:443/a/b?x=1&y=%20#frag");
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->schema, "https");
    EXPECT_EQ(u->hote, "H.Example");
    EXPECT_EQ(u->hote_minuscule(), "h.example");
    EXPECT_FALSE(u->port.has_value());  // the scheme's own port counts as none
    EXPECT_EQ(u->chemin, "/a/b");
    EXPECT_EQ(u->requete, "x=1&y=%20");
    EXPECT_EQ(u->fragment, "frag");
    EXPECT_FALSE(u->a_identifiants());

    const auto v = analyser_url("HTTPS://moi:secret@Tarvenn.Example:/x");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->schema, "https");
    EXPECT_FALSE(v->port.has_value());
    EXPECT_TRUE(v->a_identifiants());
    EXPECT_EQ(v->utilisateur, "moi");
    EXPECT_EQ(v->chemin, "/x");
    EXPECT_FALSE(v->requete.has_value());

    EXPECT_EQ(analyser_url("http://localhost:8080")->port, 8080);
    EXPECT_EQ(analyser_url("https://h.example:80/")->port, 80);
    EXPECT_FALSE(analyser_url("http://h.example:80/")->port.has_value());
    EXPECT_EQ(analyser_url("https://a.example/b/../c")->serialisee, "https://a.example/c");
    EXPECT_EQ(analyser_url("http://localhost:8080")->serialisee, "http://localhost:8080/");
}

TEST(Url, Refus) {
    const std::string_view refus[] = {
        "",
        "https://a b.example/",
        "https://a.example/ x",
        "https://a.example/\tx",
        "https://a.example/\u00A0",
        "https://a.example/\u2028",
        "https://a.example/\x01",
        "https://a.example/\x7F",
        std::string_view("https://a.example/\0", 19),
        "https://a.example/\xFF",
        "tel:+33612345678",
        "javascript:alert(1)",
        "a.example/x",
        "//a.example/x",
        "https://a.example:99999/",
        "https://",
    };
    for (const auto& t : refus)
        EXPECT_FALSE(analyser_url(t).has_value()) << testing::PrintToString(t);
}

TEST(Url, HotesExactsJamaisParPrefixe) {
    struct Cas {
        std::string_view url;
        bool local, domaine;
    };
    const Cas cas[] = {
        {"http://localhost:1420/", true, false},
        {"http://LOCALHOST/", true, false},
        {"http://127.0.0.1:9/x", true, false},
        {"http://localhost.evil.example/", false, false},
        {"http://127.0.0.1.evil.example/", false, false},
        {"http://127.0.0.2/", false, false},
        {"https://tarvenn.example/", false, true},
        {"https://www.Tarvenn.Example/a", false, true},
        {"https://a.b.tarvenn.example/", false, true},
        {"https://xtarvenn.example/", false, false},
        {"https://tarvenn.example.evil/", false, false},
        {"https://tarvenn.example./", false, false},  // a trailing dot stays and matches nothing
        {"https://evil.example/tarvenn.example", false, false},
        {"https://tarvenn.example@evil.example/", false, false},
    };
    for (const auto& c : cas) {
        const auto u = analyser_url(c.url);
        ASSERT_TRUE(u.has_value()) << c.url;
        EXPECT_EQ(hote_local(*u), c.local) << c.url;
        EXPECT_EQ(hote_dans_domaine(*u, "Tarvenn.example"), c.domaine) << c.url;
    }
    EXPECT_TRUE(hote_exact(*analyser_url("https://WWW.tarvenn.example/"), "www.tarvenn.EXAMPLE"));
    EXPECT_FALSE(hote_dans_domaine(*analyser_url("https://tarvenn.example/"), ""));
}

// The two query encodings side by side: a component keeps "~" and escapes space and "*"; a form value keeps
// "*", writes space as "+" and escapes "~". Neither lets a typed "/", "?", "&", "=" or "+" through.
TEST(Url, EncodagesDeRequete) {
    struct Cas {
        std::string_view texte, composant, formulaire;
    };
    const Cas cas[] = {
        {"AZaz09-._", "AZaz09-._", "AZaz09-._"},
        {"é a+b", "%C3%A9%20a%2Bb", "%C3%A9+a%2Bb"},
        {"~*'()!", "~%2A%27%28%29%21", "%7E*%27%28%29%21"},
        {"/?&=", "%2F%3F%26%3D", "%2F%3F%26%3D"},
        {"+33 6 12", "%2B33%206%2012", "%2B33+6+12"},
        {std::string_view("\0\x7f\xff", 3), "%00%7F%FF", "%00%7F%FF"},
        {"", "", ""},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(encoder_composant_url(c.texte), c.composant) << c.texte;
        EXPECT_EQ(encoder_formulaire(c.texte), c.formulaire) << c.texte;
    }
}

// A path from an answer joins the base's origin: the base's own path, query and fragment are dropped, its
// port kept, dot segments resolved; a base that does not parse gives nothing.
TEST(Url, CheminResoluSurUneBase) {
    struct Cas {
        std::string_view base, chemin;
        std::optional<std::string> attendu;
    };
    const Cas cas[] = {
        {"https://api.example/v1/x?q=1#f", "/fiche/12?onglet=a", "https://api.example/fiche/12?onglet=a"},
        {"http://127.0.0.1:8443/base/", "/a/../b", "http://127.0.0.1:8443/b"},
        {"https://api.example", "/", "https://api.example/"},
        {"pas une adresse", "/a", std::nullopt},
    };
    for (const auto& c : cas)
        EXPECT_EQ(resoudre_chemin(c.base, c.chemin), c.attendu) << c.base << " + " << c.chemin;
}

TEST(AdresseCabinet, OriginesEtRefus) {
    const std::pair<std::string, std::string> acceptees[] = {
        {"  HTTPS://Cabinet.Example.FR:443/app/// ", "https://cabinet.example.fr"},
        {"cabinet.example.fr:8443/x?y#z", "https://cabinet.example.fr:8443"},
        {"http://LOCALHOST:3000/", "http://localhost:3000"},
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"cabinet.example.fr", "https://cabinet.example.fr"},
        {"https://", "https://https"},
        {"https://bücher.example/", "https://xn--bcher-kva.example"},
        {"http://2130706433/", "http://127.0.0.1"},
    };
    for (const auto& [texte, origine] : acceptees) {
        auto r = verifier_adresse_cabinet(texte);
        ASSERT_TRUE(r.has_value()) << texte << " : " << r.error();
        EXPECT_EQ(*r, origine) << texte;
    }
    const std::pair<std::string, std::string> refusees[] = {
        {"http://[::1]:3000", "L'adresse du cabinet doit être en HTTPS."},
        {"http://127.0.0.1.example.net", "L'adresse du cabinet doit être en HTTPS."},
        {"http://cabinet.example.fr", "L'adresse du cabinet doit être en HTTPS."},
        {"ftp://cabinet.example.fr", "L'adresse du cabinet doit être en HTTPS."},
        {"file:///etc", "Adresse du cabinet sans domaine."},
        {"exemple.fr:99999", "Adresse du cabinet illisible."},
        {"cabinet example.fr", "Adresse du cabinet illisible."},
    };
    for (const auto& [texte, message] : refusees) {
        auto r = verifier_adresse_cabinet(texte);
        ASSERT_FALSE(r.has_value()) << texte << " -> " << *r;
        EXPECT_EQ(r.error(), message) << texte;
    }
}

}  // namespace
}  // namespace tarvenn::commun
