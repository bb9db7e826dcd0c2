// The embedded assets as the application scheme serves them: path rules and fallbacks, content types, the
// policy header with the script hashes, and the table's streams against the interface's build.
#include "cadre/schema_application.h"
#include "interface/actifs.h"
#include "interface/configuration.h"
#include "interface/table_ressources.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

namespace tarvenn::interface {
namespace {

namespace fs = std::filesystem;

std::string texte(const std::vector<unsigned char>& v) {
    return {v.begin(), v.end()};
}

// Returns the form a Content-Security-Policy source list takes: the SHA-256 of the exact bytes, in
// base64, inside single quotes. The digest is 32 bytes, which gives 44 base64 characters plus a
// terminating NUL, so b[64] is large enough; a longer digest such as SHA-512 would need 89 bytes
// there.
std::string empreinte(std::string_view octets) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(octets.data(), octets.size(), d, &n, EVP_sha256(), nullptr);
    unsigned char b[64] = {};
    EVP_EncodeBlock(b, d, static_cast<int>(n));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b)) + "'";
}

// Binary mode keeps the bytes as they are on disk, which the hash and content comparisons need. A
// file that cannot be opened reads as an empty string, not as an error.
std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The script's file name changes with the build, so it is taken from the embedded page itself.
// Without a match the test is marked failed and the returned key is empty.
std::string cle_script_principal() {
    const TableEmbarquee table;
    const auto page = texte(*table.lire("/index.html"));
    std::smatch m;
    EXPECT_TRUE(std::regex_search(page, m, std::regex(R"re(src="(/assets/index-[^"]+\.js)")re")));
    return m[1];
}

// Takes the first font in table order. With no font the key is empty, which is served as the page,
// so the type check in TableEmbarqueeServie fails.
std::string cle_police() {
    for (const auto& a : actifs_compresses())
        if (a.cle.ends_with(".woff2")) return std::string(a.cle);
    return {};
}

// A small table for the path rules alone.
class TableEssai final : public cadre::TableActifs {
  public:
    // std::less<> lets find() take a string_view directly, without building a std::string for each
    // lookup.
    std::map<std::string, std::string, std::less<>> actifs;
    std::optional<std::vector<unsigned char>> lire(std::string_view cle) const override {
        auto it = actifs.find(cle);
        if (it == actifs.end()) return std::nullopt;
        return std::vector<unsigned char>(it->second.begin(), it->second.end());
    }
    // The key is ignored: the same two fixed hashes come back whichever page is asked for.
    std::vector<std::string_view> empreintes(std::string_view) const override {
        return {"'sha256-A'", "'sha256-B'"};
    }
};

TEST(Ressources, ReglesDesChemins) {
    EXPECT_EQ(cadre::chemin_demande(""), "index.html");
    EXPECT_EQ(cadre::chemin_demande("/"), "index.html");
    EXPECT_EQ(cadre::chemin_demande("/reglages/"), "reglages");
    // Escapes are decoded, including %2F, which becomes a real slash in the result.
    EXPECT_EQ(cadre::chemin_demande("/a%2Fb%41"), "a/bA");
    // Malformed escapes stay as typed: "zz" is not hexadecimal and "%4" stops one digit short.
    EXPECT_EQ(cadre::chemin_demande("/bad%zz%4"), "bad%zz%4");

    TableEssai t;
    t.actifs = {{"/index.html", "<!DOCTYPE html><p>racine"},
                {"/aide.html", "<!doctype html><p>aide"},
                {"/guide/index.html", "<!doctype html><p>guide"},
                {"/app.js", "export{};"}};
    struct Cas {
        const char* demande;
        const char* cle;
    };
    // A request may name a key exactly, omit ".html", or name a folder holding an index.html.
    // Lookup is case-sensitive and follows decoding, so "/%61pp.js" finds "/app.js" while
    // "/App.js" matches no key and falls back to the root page.
    const Cas cas[] = {{"/", "/index.html"},     {"", "/index.html"},
                       {"/aide", "/aide.html"},  {"/guide/", "/guide/index.html"},
                       {"/app.js", "/app.js"},   {"/App.js", "/index.html"},
                       {"/%61pp.js", "/app.js"}, {"/rien/du/tout", "/index.html"}};
    for (const auto& c : cas) {
        auto s = cadre::servir_actif(t, c.demande, "script-src 'self'");
        ASSERT_TRUE(s) << c.demande;
        EXPECT_EQ(s->cle, c.cle) << c.demande;
    }
    EXPECT_FALSE(cadre::servir_actif(TableEssai{}, "/", "x")) << "no page at all: nothing served";
    auto sans = cadre::SourceActifs(std::make_shared<TableEssai>(), "x", [](std::string_view) {});
    EXPECT_FALSE(sans.trouver("/"));
}

TEST(Ressources, TypesEtPolitique) {
    // The leading bytes win over the extension: a "wOF2" signature makes this a font despite the
    // ".js" name, and the doctype below, in any letter case, makes a page.
    const std::vector<unsigned char> police = {'w', 'O', 'F', '2', 0};
    EXPECT_EQ(cadre::type_contenu(police, "/x.js"), "application/font-woff");
    const std::string page = "<!DocType html>";
    EXPECT_EQ(
        cadre::type_contenu({reinterpret_cast<const unsigned char*>(page.data()), page.size()}, "/a.js"),
        "text/html");
    // One byte with no known signature, so only the extension can decide the type.
    const std::vector<unsigned char> rien = {'x'};
    EXPECT_EQ(cadre::type_contenu(rien, "/a.mjs"), "text/javascript");
    EXPECT_EQ(cadre::type_contenu(rien, "/a.css"), "text/css");
    EXPECT_EQ(cadre::type_contenu(rien, "/a.html"), "text/html");
    // The dot belongs to the folder name, so the last segment has no extension and the generic
    // type applies.
    EXPECT_EQ(cadre::type_contenu(rien, "/a.d/b"), "application/octet-stream");

    const std::string_view h[] = {"'sha256-A'", "'sha256-B'"};
    // The hashes are appended to script-src alone, and the irregular spacing around the semicolons
    // comes out normalised.
    EXPECT_EQ(cadre::politique_avec_empreintes(
                  "default-src 'self';  script-src 'self' ;style-src 'unsafe-inline'", h),
              "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'unsafe-inline'");
    // The directive name must match whole: script-src-elem merely begins with script-src and stays
    // unchanged.
    EXPECT_EQ(cadre::politique_avec_empreintes("script-src-elem 'self'", h), "script-src-elem 'self'");
}

TEST(Ressources, TableEmbarqueeServie) {
    auto source = table_ressources();
    const std::string script = cle_script_principal();
    // Index 9 is the second letter after "/assets/", the "n" of "index". Changing its case gives a
    // key the table lacks, so the page is expected; escaping it as "%6E" below must still reach
    // the script.
    std::string script_casse = script;
    script_casse[9] = static_cast<char>(std::isupper(script_casse[9]) ? std::tolower(script_casse[9])
                                                                      : std::toupper(script_casse[9]));
    std::string script_echappe = script;
    {
        // Holds "%", two hexadecimal digits and the terminating NUL.
        char e[4];
        std::snprintf(e, sizeof e, "%%%02X", static_cast<unsigned char>(script[9]));
        script_echappe.replace(9, 1, e);
    }
    struct Cas {
        std::string demande;
        std::string type;
        bool page;
    };
    const Cas cas[] = {{"/", "text/html", true},
                       {"", "text/html", true},
                       {"/index.html", "text/html", true},
                       {"/reglages", "text/html", true},
                       {"/reglages/", "text/html", true},
                       {script, "text/javascript", false},
                       {script_casse, "text/html", true},
                       {script_echappe, "text/javascript", false},
                       {cle_police(), "application/font-woff", false}};
    const std::string politique_attendue = [] {
        std::string p(politique_securite());
        std::string ajout;
        for (auto e : empreintes_scripts())
            (ajout += ' ') += e;
        // 17 is the length of "script-src 'self'", so the hashes land just after it, each preceded
        // by a space. The policy must contain that exact text, and the order must be that of
        // empreintes_scripts(), since whole strings are compared.
        return p.replace(p.find("script-src 'self'") + 17, 0, ajout);
    }();
    for (const auto& c : cas) {
        auto r = source->trouver(c.demande);
        ASSERT_TRUE(r) << c.demande;
        EXPECT_EQ(r->type, c.type) << c.demande;
        if (c.page) {
            EXPECT_TRUE(texte(r->contenu).starts_with("<!doctype html>")) << c.demande;
            ASSERT_EQ(r->en_tetes.size(), 1u) << c.demande;
            EXPECT_EQ(r->en_tetes[0].first, "Content-Security-Policy");
            EXPECT_EQ(r->en_tetes[0].second, politique_attendue);
        } else {
            EXPECT_TRUE(r->en_tetes.empty()) << c.demande;
        }
    }
    EXPECT_TRUE(texte(source->trouver(cle_police())->contenu).starts_with("wOF2"));
    EXPECT_TRUE(politique_attendue.find("style-src 'self' 'unsafe-inline';") != std::string::npos);
}

TEST(Ressources, FluxEtEmpreintesConformesALaConstruction) {
    const fs::path dist = TARVENN_DIST_INTERFACE;
    std::size_t fichiers = 0;
    for (const auto& e : fs::recursive_directory_iterator(dist))
        if (e.is_regular_file()) ++fichiers;
    const auto table = actifs_compresses();
    ASSERT_EQ(table.size(), fichiers);
    std::vector<std::string> attendues;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& a = table[i];
        if (i > 0) {
            EXPECT_LT(table[i - 1].cle, a.cle) << "keys are sorted and unique";
        }
        // The leading slash is dropped because joining an absolute path with operator/ would
        // discard dist.
        const std::string brut = lire(dist / std::string(a.cle.substr(1)));
        auto decompresse = decompresser(a.donnees, a.taille);
        ASSERT_TRUE(decompresse) << a.cle;
        EXPECT_TRUE(texte(*decompresse) == brut) << a.cle << " differs from the build";
        // Collected in table order, which empreintes_scripts() must therefore follow too.
        if (a.cle.ends_with(".js")) attendues.push_back(empreinte(brut));
    }
    const auto empreintes = empreintes_scripts();
    ASSERT_EQ(empreintes.size(), attendues.size());
    for (std::size_t i = 0; i < attendues.size(); ++i) {
        EXPECT_EQ(empreintes[i], attendues[i]);
        // 8 characters for the opening quote and "sha256-", 44 of base64, 1 for the closing quote.
        EXPECT_EQ(empreintes[i].size(), 53u);
    }
    const std::string page = lire(dist / "index.html");
    EXPECT_EQ(page.find("<script>"), std::string::npos) << "no inline script";
    EXPECT_EQ(page.find("<style"), std::string::npos) << "no inline style";
    EXPECT_NE(page.find(R"(<div id="racine"></div>)"), std::string::npos);
    EXPECT_NE(page.find(R"(lang="fr")"), std::string::npos);

    // A damaged stream or a wrong size decodes to nothing, never to partial bytes.
    const auto& premier = table[0];
    EXPECT_FALSE(decompresser(premier.donnees.substr(0, premier.donnees.size() / 2), premier.taille));
    EXPECT_FALSE(decompresser(premier.donnees, premier.taille + 1));
    // 13 is the text's own length, so the size given is plausible and the refusal has to come from
    // decoding.
    EXPECT_FALSE(decompresser("pas du brotli", 13));
}

TEST(Ressources, GenerateurEmpreinteConnue) {
    // The generator on a one-script build: the hash text of "export{};\n" is a known value.
    const fs::path dossier = fs::temp_directory_path() / ("tarvenn-generateur-" + std::to_string(::getpid()));
    fs::create_directories(dossier / "dist/assets");
    // Both streams are temporaries, closed at the end of their statement, so the files are
    // complete before the generator runs.
    std::ofstream(dossier / "dist/index.html") << "<!doctype html>";
    std::ofstream(dossier / "dist/assets/a.js", std::ios::binary) << "export{};\n";
    const std::string commande = std::string(TARVENN_GENERATEUR) + " " + (dossier / "dist").string() + " " +
                                 (dossier / "sortie.cpp").string();
    ASSERT_EQ(std::system(commande.c_str()), 0);
    const std::string sortie = lire(dossier / "sortie.cpp");
    EXPECT_NE(sortie.find("\"'sha256-Tgmg+EgBOPWFI2uk+20xnulCU/hQosC3ydMP4fomKik='\""), std::string::npos);
    // Keys are written in sorted order, "/assets" before "/index". If the script's key were
    // absent, find() would return npos and the comparison would fail.
    EXPECT_LT(sortie.find("\"/assets/a.js\""), sortie.find("\"/index.html\""));
    fs::remove(dossier / "dist/index.html");
    EXPECT_NE(std::system((commande + " 2>/dev/null").c_str()), 0) << "a build without its page is refused";
    fs::remove_all(dossier);
}

}  // namespace
}  // namespace tarvenn::interface
