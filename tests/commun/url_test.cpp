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

}  // namespace
}  // namespace tarvenn::commun
