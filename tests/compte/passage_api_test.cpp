// The pass-through's rules on their own: which requests may leave, the query-string form, where a bearer
// token may go, coded refusals, attachment and export addresses, media types and the export's file name.
#include "compte/passage_api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tarvenn::compte {
namespace {

using commun::Json;

TEST(PassageApi, ControleDesDemandes) {
    const std::string ok = "ok";
    const std::string non_prevue = texte_demande_non_prevue;
    const commandes::Paires seize(16, {"k", ""});
    commandes::Paires dix_sept = seize;
    dix_sept.emplace_back("k", "");
    // The two quotes count: 1,048,574 letters serialise to 1,048,576 bytes, which is still
    // accepted. `trop_gros` gives 1,048,577.
    const Json gros = Json(std::string(1'048'576 - 2, 'a'));   // serialises to exactly 1 MiB
    const Json trop_gros = Json(std::string(1'048'575, 'a'));  // 1 MiB + 1 byte
    struct Cas {
        std::string espace, methode, chemin;
        commandes::Paires paires;
        std::optional<Json> corps;
        std::string attendu;
    };
    // The path prefix must suit the space: `/api/v1/app/` is open to "compte" but not to "poste".
    // After `/comptes/v2/`, 119 letters pass and 120 do not. An oversized body gets the general
    // refusal with PUT, since the method is judged first, its own text with POST and DELETE, and
    // no refusal with GET, where the body is dropped.
    const std::vector<Cas> cas = {
        {"compte", "GET", "/comptes/v2/", {}, {}, ok},
        {"compte", "GET", "/comptes/v2", {}, {}, non_prevue},
        {"poste", "GET", "/postes/v2/a.b", {}, {}, non_prevue},
        {"compte", "GET", "/comptes/v2/a%20b", {}, {}, non_prevue},
        {"compte", "GET", "/comptes/v2/a//b", {}, {}, non_prevue},
        {"poste", "GET", "/api/v1/app/x", {}, {}, non_prevue},
        {"compte", "GET", "/api/v1/app/x", {}, {}, ok},
        {"autre", "GET", "/comptes/v2/x", {}, {}, non_prevue},
        {"compte", "GET", "/comptes/v2/" + std::string(119, 'a'), {}, {}, ok},
        {"compte", "GET", "/comptes/v2/" + std::string(120, 'a'), {}, {}, non_prevue},
        {"compte", "GET", "/comptes/v2/x", seize, {}, ok},
        {"compte", "GET", "/comptes/v2/x", dix_sept, {}, non_prevue},
        {"compte", "GET", "/comptes/v2/x", {{"", "v"}}, {}, non_prevue},
        {"compte", "GET", "/comptes/v2/x", {{std::string(33, 'k'), "v"}}, {}, non_prevue},
        {"compte", "GET", "/comptes/v2/x", {{"a-b", "v"}}, {}, non_prevue},
        {"compte", "GET", "/comptes/v2/x", {{"k", std::string(512, 'v')}}, {}, ok},
        {"compte", "GET", "/comptes/v2/x", {{"k", std::string(513, 'v')}}, {}, non_prevue},
        {"compte", "GET", "/comptes/v2/x", {{"k", "a\nb"}}, {}, non_prevue},
        {"compte", "GET", "/comptes/v2/x", {{"k", "a\u0085b"}}, {}, non_prevue},
        {"compte", "GET", "/comptes/v2/x", {{"k", "é ü"}}, {}, ok},
        {"compte", "PUT", "/comptes/v2/x", {}, trop_gros, non_prevue},
        {"compte", "get", "/comptes/v2/x", {}, {}, non_prevue},
        {"compte", "POST", "/comptes/v2/x", {}, gros, ok},
        {"compte", "POST", "/comptes/v2/x", {}, trop_gros, texte_contenu_trop_lourd},
        {"compte", "DELETE", "/comptes/v2/x", {}, trop_gros, texte_contenu_trop_lourd},
        {"compte", "GET", "/comptes/v2/x", {}, trop_gros, ok},
    };
    for (const auto& c : cas) {
        auto r = verifier_demande_v2(c.espace, c.methode, c.chemin, c.paires, c.corps);
        EXPECT_EQ(r ? ok : r.error(), c.attendu)
            << c.espace << " " << c.methode << " " << c.chemin.substr(0, 40);
    }
    // A body goes only with POST and DELETE, serialised compactly.
    auto avec = verifier_demande_v2("compte", "POST", "/comptes/v2/x", {}, Json{{"a", 1}, {"b", "é"}});
    EXPECT_EQ(avec->corps, std::optional<std::string>(R"({"a":1,"b":"é"})"));
    EXPECT_FALSE(verifier_demande_v2("compte", "GET", "/comptes/v2/x", {}, Json{{"a", 1}})->corps);
    // A JSON null means no body, even with POST.
    EXPECT_FALSE(verifier_demande_v2("compte", "POST", "/comptes/v2/x", {}, Json(nullptr))->corps);
}

TEST(PassageApi, AdressesEtJetons) {
    // A pair with an empty value is left out, a space becomes `+` and `&` becomes `%26`, so a
    // value cannot open a new pair.
    EXPECT_EQ(
        joindre_parametres_requete("https://h", "/comptes/v2/x", {{"a", "1 2"}, {"vide", ""}, {"b", "&"}}),
        "https://h/comptes/v2/x?a=1+2&b=%26");
    EXPECT_EQ(joindre_parametres_requete("https://h", "/comptes/v2/x", {{"vide", ""}}),
              "https://h/comptes/v2/x");

    // The first address ends in a slash and the one expected below does not: it is dropped so that
    // a path can be joined without doubling it.
    ConfigurationCompte c{
        "https://api.tarvenn.example/", "https://app.tarvenn.example", "tarvenn.example", {}};
    EXPECT_EQ(adresse_api_application(c, "/api/v1/app/x"), "https://app.tarvenn.example");
    EXPECT_EQ(adresse_api_application(c, "/comptes/v2/x"), "https://api.tarvenn.example");
    // When the account base is outside the domain, application paths stay on that base instead of
    // going to the second address.
    ConfigurationCompte ailleurs{
        "https://autre.example", "https://app.tarvenn.example", "tarvenn.example", {}};
    EXPECT_EQ(adresse_api_application(ailleurs, "/api/v1/app/x"), "https://autre.example");

    for (const char* permis : {"https://tarvenn.example/x", "https://API.tarvenn.example:8443/x"})
        EXPECT_TRUE(jeton_permis(c, permis)) << permis;
    // Refused in turn: plain HTTP, the domain as a mere prefix of a longer host, a suffix with no
    // dot before it, a user part, and text that does not parse as an address.
    for (const char* refuse :
         {"http://api.tarvenn.example/x", "https://tarvenn.example.evil/x", "https://xtarvenn.example/x",
          "https://u@api.tarvenn.example/x", "pas une adresse"})
        EXPECT_FALSE(jeton_permis(c, refuse)) << refuse;
}

TEST(PassageApi, ReponsesLues) {
    // A refusal is coded when the text of its deciding field starts with `CODE_`, underscore
    // included. `motif` comes before `erreur` and decides as soon as it is present: with the
    // number 1 in it, a good `erreur` no longer counts. A body that is not a JSON object is not
    // coded.
    const std::vector<std::pair<std::string, bool>> codees = {
        {R"({"erreur":"CODE_FAUX"})", true},
        {R"({"motif":"CODE_X","erreur":"autre"})", true},
        {R"({"code":"CODE_"})", true},
        {R"({"erreur":"FAUX"})", false},
        {R"({"motif":1,"erreur":"CODE_X"})", false},
        {R"({"erreur":"CODE"})", false},
        {"ok", false},
        {"", false},
        {R"(["CODE_X"])", false},
    };
    for (const auto& [corps, attendu] : codees)
        EXPECT_EQ(erreur_codee_v2(corps), attendu) << corps;
    EXPECT_EQ(corps_json("ok"), Json(nullptr));
    EXPECT_EQ(corps_json(""), Json(nullptr));
    EXPECT_EQ(corps_json(R"({"b":1,"a":2})").dump(), R"({"b":1,"a":2})");

    EXPECT_EQ(type_media("image/png; charset=x"), "image/png");
    EXPECT_EQ(type_media("  text/plain\t"), "text/plain");
    EXPECT_EQ(type_media(" ; x"), "application/octet-stream");
    EXPECT_EQ(type_media("image/pngé"), "application/octet-stream");
    EXPECT_EQ(type_media(std::nullopt), "application/octet-stream");
}

TEST(PassageApi, PiecesEtExports) {
    // The name here has exactly 8 characters, the shortest accepted: 7 are refused below, as are
    // 513, a further slash and another path.
    EXPECT_TRUE(url_piece_valide("/v2/piece/abcd-_.8"));
    for (const std::string& url : {std::string("/v2/piece/abc"), std::string("/v2/piece/abcdefg"),
                                   "/v2/piece/" + std::string(513, 'a'), std::string("/v2/piece/abcdefgh/"),
                                   std::string("/v2/pieces/abcdefgh")})
        EXPECT_FALSE(url_piece_valide(url)) << url;

    // A full address is accepted for the domain or a subdomain over HTTPS, whatever the letter
    // case, but what comes back is the path and query alone: the host in the link is checked, then
    // discarded.
    const ConfigurationCompte c{"https://api.tarvenn.example", "", "tarvenn.example", {}};
    const std::string p = "/comptes/v2/compte/export/telecharger?jeton=abc";
    EXPECT_EQ(chemin_export(c, p), p);
    EXPECT_EQ(chemin_export(c, "https://tarvenn.example" + p), p);
    EXPECT_EQ(chemin_export(c, "https://dl.TARVENN.example" + p), p);
    // Unlike the bearer rule, a port is refused here. The list also covers a missing path, a query
    // without `jeton`, and dot segments, a fragment or a space after an otherwise good link.
    for (const std::string& refuse :
         {std::string(), "https://evil.example" + p, "https://u@tarvenn.example" + p,
          "https://tarvenn.example:8443" + p, std::string("https://tarvenn.example"),
          std::string("/comptes/v2/compte/export/telecharger?x=1"), p + "/../x", p + "#f", p + " x",
          "http://tarvenn.example" + p})
        EXPECT_EQ(chemin_export(c, refuse), std::unexpected(std::string("Adresse refusée."))) << refuse;
}

TEST(PassageApi, NomDExportALaDateLocale) {
    // 2026-01-15T11:30:00Z: already the 16th at UTC+14, still the 15th at UTC−11.
    const std::int64_t instant = 1'768'476'600'000;
    const char* avant = std::getenv("TZ");
    // Copied now, because `setenv` may invalidate the pointer that `getenv` returned. Keeping
    // nullopt apart from an empty text lets the end restore an unset variable as unset.
    const std::optional<std::string> sauve = avant ? std::optional<std::string>(avant) : std::nullopt;
    ::setenv("TZ", "Pacific/Kiritimati", 1);
    ::tzset();
    // 11:30 UTC plus 14 hours is 01:30 on the 16th; minus 11 hours it is 00:30 on the 15th.
    // `tzset` follows each `setenv` so that the C library takes up the new zone.
    EXPECT_EQ(nom_export(instant), "tarvenn-export-2026-01-16.json");
    ::setenv("TZ", "Pacific/Pago_Pago", 1);
    ::tzset();
    EXPECT_EQ(nom_export(instant), "tarvenn-export-2026-01-15.json");
    // The zone belongs to the whole process, so later tests would inherit it. The checks above are
    // EXPECT, which lets this run after a mismatch too.
    if (sauve)
        ::setenv("TZ", sauve->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace tarvenn::compte
