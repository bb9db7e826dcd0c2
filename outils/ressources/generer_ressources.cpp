// Build-time generator of the embedded asset table: every file of the interface's build, compressed with
// brotli, as constant C++ data sorted by key, with the SHA-256 hash texts of the scripts.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Actif {
    std::string cle;
    std::string brut;
    std::string compresse;
};

std::optional<std::string> lire_fichier(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::optional<std::string> compresser(const std::string& brut) {
    std::string sortie(BrotliEncoderMaxCompressedSize(brut.size()) + 16, '\0');
    size_t taille = sortie.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, brut.size(),
                               reinterpret_cast<const uint8_t*>(brut.data()), &taille,
                               reinterpret_cast<uint8_t*>(sortie.data())))
        return std::nullopt;
    sortie.resize(taille);
    return sortie;
}

// "'sha256-" + Base64(SHA-256(bytes)) + "'"
std::string empreinte_script(const std::string& brut) {
    unsigned char condense[EVP_MAX_MD_SIZE];
    unsigned int longueur = 0;
    EVP_Digest(brut.data(), brut.size(), condense, &longueur, EVP_sha256(), nullptr);
    unsigned char base64[64] = {};
    EVP_EncodeBlock(base64, condense, static_cast<int>(longueur));
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

// The bytes as a C++ string literal, cut into lines; every byte outside printable ASCII is an octal escape
// of three digits, so no escape can swallow the character after it.
void ecrire_litteral(std::ostream& o, const std::string& octets) {
    constexpr std::size_t par_ligne = 96;
    o << "\n        \"";
    std::size_t colonne = 0;
    for (unsigned char c : octets) {
        if (colonne >= par_ligne) {
            o << "\"\n        \"";
            colonne = 0;
        }
        if (c == '"' || c == '\\') {
            o << '\\' << c;
            colonne += 2;
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            o << c;
            colonne += 1;
        } else {
            char echappe[5];
            std::snprintf(echappe, sizeof echappe, "\\%03o", c);
            o << echappe;
            colonne += 4;
        }
    }
    o << '"';
}

std::string cle_texte(const std::string& cle) {
    std::string r;
    for (char c : cle) {
        if (c == '"' || c == '\\') r += '\\';
        r += c;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage : generer_ressources DOSSIER_DIST SORTIE.cpp\n";
        return 2;
    }
    const fs::path dist = argv[1];
    std::error_code ec;
    if (!fs::is_regular_file(dist / "index.html", ec)) {
        std::cerr << "generer_ressources : " << (dist / "index.html").string() << " absent\n";
        return 1;
    }
    std::vector<Actif> actifs;
    for (const auto& entree : fs::recursive_directory_iterator(dist, ec)) {
        if (!entree.is_regular_file()) continue;
        const std::string relatif = fs::relative(entree.path(), dist).generic_string();
        auto brut = lire_fichier(entree.path());
        if (!brut) {
            std::cerr << "generer_ressources : lecture impossible de " << relatif << "\n";
            return 1;
        }
        auto compresse = compresser(*brut);
        if (!compresse) {
            std::cerr << "generer_ressources : compression impossible de " << relatif << "\n";
            return 1;
        }
        actifs.push_back({"/" + relatif, std::move(*brut), std::move(*compresse)});
    }
    if (ec) {
        std::cerr << "generer_ressources : " << ec.message() << "\n";
        return 1;
    }
    std::sort(actifs.begin(), actifs.end(), [](const Actif& a, const Actif& b) { return a.cle < b.cle; });

    std::ostringstream o;
    o << "// Generated from the interface's build: do not edit.\n"
         "#include \"interface/actifs.h\"\n\n"
         "namespace tarvenn::interface {\nnamespace {\n\n"
         "constexpr ActifCompresse table[] = {\n";
    for (const auto& a : actifs) {
        o << "    {\"" << cle_texte(a.cle) << "\",\n     std::string_view(";
        ecrire_litteral(o, a.compresse);
        o << ",\n        " << a.compresse.size() << "),\n     " << a.brut.size() << "},\n";
    }
    o << "};\n\nconstexpr std::string_view scripts[] = {\n";
    std::size_t nombre_scripts = 0;
    for (const auto& a : actifs) {
        if (a.cle.ends_with(".js") || a.cle.ends_with(".mjs")) {
            o << "    \"" << empreinte_script(a.brut) << "\",\n";
            ++nombre_scripts;
        }
    }
    if (nombre_scripts == 0) o << "    \"\",\n";
    o << "};\n\n}  // namespace\n\n"
         "std::span<const ActifCompresse> actifs_compresses() { return table; }\n"
         "std::span<const std::string_view> empreintes_scripts() { return std::span(scripts, "
      << nombre_scripts << "); }\n\n}  // namespace tarvenn::interface\n";

    // Written only when it changed, so an unchanged interface does not rebuild the table.
    const fs::path sortie = argv[2];
    const std::string texte = o.str();
    if (auto ancien = lire_fichier(sortie); ancien && *ancien == texte) return 0;
    const fs::path temporaire = sortie.string() + ".tmp";
    {
        std::ofstream f(temporaire, std::ios::binary | std::ios::trunc);
        f << texte;
        if (!f) {
            std::cerr << "generer_ressources : écriture impossible de " << temporaire.string() << "\n";
            return 1;
        }
    }
    fs::rename(temporaire, sortie, ec);
    if (ec) {
        std::cerr << "generer_ressources : " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
