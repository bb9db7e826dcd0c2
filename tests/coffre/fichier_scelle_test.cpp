#include "coffre/fichier_scelle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <numeric>

#include <gtest/gtest.h>

#include "coffre/fichiers_locaux.h"
#include "commun/hex.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn {
namespace {

CleScellement cle_suite() {
    CleScellement cle{};
    std::iota(cle.begin(), cle.end(), std::uint8_t{0});
    return cle;
}

NonceScellement nonce_suite() {
    NonceScellement n{};
    std::iota(n.begin(), n.end(), std::uint8_t{0});
    return n;
}

std::span<const std::uint8_t> octets(std::string_view t) {
    return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

// A sealed content opened as it comes, given in pieces of `morceau` bytes, the plaintext wanted until
// `voulu` bytes were shown: the plaintext shown once the tag checks, or the failure's text.
std::expected<std::vector<std::uint8_t>, std::string> ouvrir_par_morceaux(const CleScellement& cle,
                                                                         std::span<const std::uint8_t> contenu,
                                                                         std::size_t morceau,
                                                                         std::size_t voulu = SIZE_MAX) {
    std::vector<std::uint8_t> clair;
    OuvertureScellee ouverture(cle, [&](std::span<const std::uint8_t> o) {
        clair.insert(clair.end(), o.begin(), o.end());
        return clair.size() < voulu;
    });
    for (std::size_t i = 0; i < contenu.size(); i += morceau)
        ouverture.ajouter(contenu.subspan(i, std::min(morceau, contenu.size() - i)));
    if (auto r = ouverture.terminer(); !r) return std::unexpected(r.error());
    return clair;
}

struct Ouverture {
    std::string nom;
    std::function<std::expected<std::vector<std::uint8_t>, std::string>(const CleScellement&,
                                                                       std::span<const std::uint8_t>)>
        ouvrir;
    bool tout = true;  // the whole plaintext is shown; else its start only
};

// Every way to open a sealed content, which all say the same: whole, as it comes in pieces of one byte, of a
// few, around the tag's length and of the size a file is read in, and with its plaintext no longer wanted
// after its first bytes (the rest is only checked).
const std::vector<Ouverture>& ouvertures() {
    static const auto toutes = [] {
        std::vector<Ouverture> v{
            {"entier", [](const CleScellement& c, std::span<const std::uint8_t> o) {
                 return ouvrir_fichier_scelle(c, o);
             }}};
        for (std::size_t morceau : {1u, 7u, 16u, 17u, 65536u})
            v.push_back({"morceaux de " + std::to_string(morceau),
                         [morceau](const CleScellement& c, std::span<const std::uint8_t> o) {
                             return ouvrir_par_morceaux(c, o, morceau);
                         }});
        for (std::size_t morceau : {1u, 7u, 65536u})
            v.push_back({"début seul, morceaux de " + std::to_string(morceau),
                         [morceau](const CleScellement& c, std::span<const std::uint8_t> o) {
                             return ouvrir_par_morceaux(c, o, morceau, 3);
                         },
                         false});
        return v;
    }();
    return toutes;
}

// What an opening showed is the plaintext, or its start for an opening that stopped wanting it.
void verifier_clair(const Ouverture& o, const std::vector<std::uint8_t>& ouvert,
                    const std::vector<std::uint8_t>& clair) {
    if (o.tout) {
        EXPECT_EQ(ouvert, clair) << o.nom;
    } else {
        ASSERT_LE(ouvert.size(), clair.size()) << o.nom;
        EXPECT_GE(ouvert.size(), std::min<std::size_t>(3, clair.size())) << o.nom;
        EXPECT_TRUE(std::equal(ouvert.begin(), ouvert.end(), clair.begin())) << o.nom;
    }
}

// Computed with an independent AES-GCM implementation.
TEST(FichierScelle, VecteursFixes) {
    struct Cas {
        std::string_view clair, attendu;
    };
    const Cas cas[] = {
        {"", "4b5a56763100000102030405060708090a0bf4c2db1dc38805a37b92171c5d0a81cc"},
        {"[]", "4b5a56763100000102030405060708090a0b1c5f15304c90e6fa11cf1afc669f581eeeff"},
    };
    for (const auto& c : cas) {
        const auto scelle = sceller_fichier_avec_nonce(cle_suite(), nonce_suite(), octets(c.clair));
        EXPECT_EQ(commun::encoder_hex(scelle), c.attendu);
        for (const auto& o : ouvertures()) {
            const auto ouvert = o.ouvrir(cle_suite(), scelle);
            ASSERT_TRUE(ouvert.has_value()) << o.nom;
            verifier_clair(o, *ouvert, std::vector<std::uint8_t>(c.clair.begin(), c.clair.end()));
        }
    }
}

// A plaintext longer than the pieces a file is read in comes out whole from every opening (its start from
// those that stop wanting it).
TEST(FichierScelle, OuvertureParMorceaux) {
    std::vector<std::uint8_t> clair(3 * 65536 + 5);
    for (std::size_t i = 0; i < clair.size(); ++i)
        clair[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const auto scelle = sceller_fichier(cle_suite(), clair);
    for (const auto& o : ouvertures()) {
        const auto ouvert = o.ouvrir(cle_suite(), scelle);
        ASSERT_TRUE(ouvert.has_value()) << o.nom;
        verifier_clair(o, *ouvert, clair);
    }
}

TEST(FichierScelle, NonceNeufAChaqueScellement) {
    const auto a = sceller_fichier(cle_suite(), octets("historique"));
    const auto b = sceller_fichier(cle_suite(), octets("historique"));
    EXPECT_EQ(a.size(), 10 + surcout_scellement);
    EXPECT_NE(a, b);
    const auto ouvert = ouvrir_fichier_scelle(cle_suite(), b).value();
    EXPECT_EQ(std::string(ouvert.begin(), ouvert.end()), "historique");
}

TEST(FichierScelle, ContenusRefuses) {
    const auto bon = sceller_fichier(cle_suite(), octets("[{\"id\":\"1\"}]"));
    auto sans_zero = bon;
    sans_zero[5] = '!';
    auto autre_magie = bon;
    autre_magie[0] = 'k';
    const std::vector<std::uint8_t> trente_trois(bon.begin(), bon.begin() + 33);
    const std::vector<std::uint8_t> vide;
    for (const auto& [nom, ouvrir, tout] : ouvertures()) {
        SCOPED_TRACE(nom);
        for (const auto& contenu : {sans_zero, autre_magie, trente_trois, vide})
            EXPECT_EQ(ouvrir(cle_suite(), contenu).error(), "fichier chiffré illisible");

        // Every bit from the nonce on is covered by the tag.
        for (std::size_t i = 6; i < bon.size(); ++i) {
            for (int bit = 0; bit < 8; bit += 7) {
                auto altere = bon;
                altere[i] ^= static_cast<std::uint8_t>(1u << bit);
                EXPECT_EQ(ouvrir(cle_suite(), altere).error(), "fichier chiffré altéré ou clé différente")
                    << "octet " << i;
            }
        }
        auto autre_cle = cle_suite();
        autre_cle[31] ^= 1;
        EXPECT_EQ(ouvrir(autre_cle, bon).error(), "fichier chiffré altéré ou clé différente");
        // Cut at the end but still long enough: the tag no longer matches.
        const std::vector<std::uint8_t> tronque(bon.begin(), bon.end() - 1);
        EXPECT_EQ(ouvrir(cle_suite(), tronque).error(), "fichier chiffré altéré ou clé différente");
    }
}

std::vector<std::uint8_t> charger_fichier(const std::filesystem::path& chemin) {
    return coffre::charger_fichier_entier(chemin).value_or(std::vector<std::uint8_t>{});
}

std::vector<std::string> noms_dans(const std::filesystem::path& dossier) {
    std::vector<std::string> noms;
    for (const auto& e : std::filesystem::directory_iterator(dossier))
        noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
}

// A plaintext given in pieces, its start rewritten at the end: the usual reader opens the final plaintext,
// and the walk at the end sees it too. Sizes around the pieces the writer works in.
TEST(EcritureScellee, OuverteParLeLecteurHabituel) {
    struct Cas {
        std::size_t taille, morceau;
    };
    const Cas cas[] = {{0, 1}, {10, 3}, {42, 42}, {65536 + 7, 4096}, {200000, 70000}, {200000, 200000}};
    fakes::DossierTemporaire d;
    const FichierScelle cible{d.chemin() / "sous" / "appel.flac.kzv", cle_suite()};
    for (const auto& c : cas) {
        std::vector<std::uint8_t> clair(c.taille);
        for (std::size_t i = 0; i < clair.size(); ++i)
            clair[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        auto e = EcritureScellee::commencer(cible, 42);
        ASSERT_TRUE(e.has_value()) << e.error();
        for (std::size_t i = 0; i < clair.size(); i += c.morceau)
            ASSERT_TRUE(e->ajouter(std::span(clair).subspan(i, std::min(c.morceau, clair.size() - i))));
        EXPECT_EQ(e->taille(), c.taille);
        // Only the start, as far as it was given, can change.
        const std::vector<std::uint8_t> nouveau{0xAA, 0xBB, 0xCC};
        EXPECT_EQ(e->reecrire_debut(8, nouveau), c.taille >= 11) << c.taille;
        EXPECT_FALSE(e->reecrire_debut(40, nouveau)) << c.taille;
        if (c.taille >= 11) std::copy(nouveau.begin(), nouveau.end(), clair.begin() + 8);

        std::vector<std::uint8_t> parcouru;
        auto r = e->terminer(
            [&](std::span<const std::uint8_t> o) { parcouru.insert(parcouru.end(), o.begin(), o.end()); });
        ASSERT_TRUE(r.has_value()) << r.error();
        const auto scelle = charger_fichier(cible.chemin);
        EXPECT_EQ(scelle.size(), c.taille + surcout_scellement);
        auto ouvert = ouvrir_fichier_scelle(cible.cle, scelle);
        ASSERT_TRUE(ouvert.has_value()) << c.taille;
        EXPECT_TRUE(*ouvert == clair) << c.taille;
        EXPECT_TRUE(parcouru == clair) << c.taille;
        EXPECT_EQ(noms_dans(cible.chemin.parent_path()), std::vector<std::string>{"appel.flac.kzv"});
    }
}

// A writer dropped halfway or killed halfway: the file in place stays whole, and only the killed writer's
// temporary file remains, for the start-up clean-up.
TEST(EcritureScellee, InterrompueSansToucherAuFichierEnPlace) {
    fakes::DossierTemporaire d;
    const FichierScelle cible{d.chemin() / "appel.flac.kzv", cle_suite()};
    ASSERT_TRUE(cible.ecrire(std::string_view("ancien")).has_value());
    const std::vector<std::uint8_t> morceau(100000, 0x5A);
    {
        auto e = EcritureScellee::commencer(cible, 42);
        ASSERT_TRUE(e.has_value());
        ASSERT_TRUE(e->ajouter(morceau));
    }
    EXPECT_EQ(noms_dans(d.chemin()), std::vector<std::string>{"appel.flac.kzv"});

    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    const pid_t fils = ::fork();
    ASSERT_GE(fils, 0);
    if (fils == 0) {
        ::close(tube[0]);
        auto e = EcritureScellee::commencer(cible, 42);
        for (int i = 0; e && i < 3; ++i)
            (void)e->ajouter(morceau);
        (void)!::write(tube[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(tube[1]);
    char c = 0;
    const bool pret = ::read(tube[0], &c, 1) == 1;
    ::kill(fils, SIGKILL);
    ::waitpid(fils, nullptr, 0);
    ::close(tube[0]);
    ASSERT_TRUE(pret);
    auto ouvert = ouvrir_fichier_scelle(cible.cle, charger_fichier(cible.chemin));
    ASSERT_TRUE(ouvert.has_value());
    EXPECT_EQ(std::string(ouvert->begin(), ouvert->end()), "ancien");
    auto restes = noms_dans(d.chemin());
    ASSERT_EQ(restes.size(), 2u);
    EXPECT_TRUE(restes[1].starts_with("appel.flac.tmp.")) << restes[1];
    coffre::nettoyer_temporaires(d.chemin());
    EXPECT_EQ(noms_dans(d.chemin()), std::vector<std::string>{"appel.flac.kzv"});
}

}  // namespace
}  // namespace tarvenn
