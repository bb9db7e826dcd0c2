// Relay name look-ups: the firm's link rule, the contact statuses and the admin page on failure, and a batch
// that fills the name cache and stops once a call rings.
#include <gtest/gtest.h>

#include "coeur/acces_coeur.h"
#include "coeur/historique_noms.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/module_dorsaline.h"
#include "fakes/resultat_tache.h"
#include "suivi/noms_contacts.h"
#include "suivi/outils_suivi.h"

namespace tarvenn::suivi {
namespace {

TEST(UrlAdmin, LiensGardesChezLeCabinet) {
    const std::string o = "https://cab.example";
    const std::pair<const char*, std::string> cas[] = {
        {"/x", o + "/x"},
        {"/", o + "/"},
        {"https://cab.example/fiche/3", "https://cab.example/fiche/3"},
        {"https://cab.example", "https://cab.example"},
        {"https://cab.example.evil/x", o + "/admin"},
        {"https://autre.example/x", o + "/admin"},
        {"//evil.example/x", o + "/admin"},
        {"/\\evil.example", o + "/admin"},
        {"", o + "/admin"},
    };
    for (const auto& [url, attendu] : cas)
        EXPECT_EQ(url_admin(o, url), attendu) << url;
}

class NomsContacts : public ::testing::Test {
  protected:
    NomsContacts() {
        auto relais = std::make_shared<coeur::Appairage>();
        relais->origine = "https://cab.example";
        *dorsaline::relais_dorsaline(*essai.c).verrouiller() = relais;
        // With this prefix, "0692 00 00 01" becomes "+262692000001", the form the fake look-up
        // below compares with.
        tarvenn::coeur::etat_coeur(*essai.c).verrouiller()->reglages.indicatif = "+262";
    }

    template <class T>
    auto attendre(asio::awaitable<T> tache) {
        auto futur = fakes::lancer_futur(essai.runtime, std::move(tache));
        auto r = fakes::obtenir(futur);
        EXPECT_TRUE(r.has_value());
        if constexpr (!std::is_void_v<T>) return *r;
    }

    CoeurEssai essai;
    std::vector<std::string> demandes;
    // Stands in for the relay and records each number asked, so that tests can count the requests.
    // The coroutine reaches the fixture through this closure, which must therefore outlive a
    // running look-up.
    DemandeContact demander =
        [this](coeur::Appairage,
               std::string numero) -> asio::awaitable<std::expected<ContactBrut, std::string>> {
        demandes.push_back(numero);
        if (numero == "+262692000001") co_return ContactBrut{"CONNU", "  Mme Hoarau ", "/clients/1"};
        if (numero == "+262692000002")
            co_return ContactBrut{"PLUSIEURS", std::nullopt, "https://ailleurs.example"};
        if (numero == "+262692000003") co_return ContactBrut{"autre", "x", std::nullopt};
        co_return std::unexpected(std::string("réponse illisible"));
    };
};

TEST_F(NomsContacts, StatutsEtPageDuCabinet) {
    using R = ResultatContact;
    // The name comes back with its spaces untouched; the trimming shows only in the name cache.
    EXPECT_EQ(attendre(chercher_contact(essai.c, "0692 00 00 01", demander)),
              (R{"  Mme Hoarau ", "https://cab.example/clients/1", StatutContact::CONNU}));
    EXPECT_EQ(attendre(chercher_contact(essai.c, "0692000002", demander)),
              (R{std::nullopt, "https://cab.example/admin", StatutContact::PLUSIEURS}));
    // An unknown status counts as unavailable, but the name that came with it is kept. With no
    // link in the answer, there is no page either.
    EXPECT_EQ(attendre(chercher_contact(essai.c, "0692000003", demander)),
              (R{"x", std::nullopt, StatutContact::INDISPONIBLE}));
    // A failed look-up still gives a page for the number. Its "+" is written %2B because a bare
    // "+" in a query is commonly read as a space.
    EXPECT_EQ(attendre(chercher_contact(essai.c, "0692000009", demander)),
              (R{std::nullopt, "https://cab.example/admin/appel-entrant?num=%2B262692000009",
                 StatutContact::INDISPONIBLE}));
    *dorsaline::relais_dorsaline(*essai.c).verrouiller() = nullptr;
    // Without a relay the result is empty and nothing is asked, hence four requests for five
    // look-ups.
    EXPECT_EQ(attendre(chercher_contact(essai.c, "0692000001", demander)), R{});
    EXPECT_EQ(demandes.size(), 4u);
}

TEST_F(NomsContacts, LotQuiRempliLeCacheEtSArreteSurUneSonnerie) {
    // The caller raises this flag before the batch starts, and the batch lowers it when it ends.
    essai.c->recherche_noms_en_cours = true;
    attendre(identifier_numeros(essai.c, {"+262692000001", "+262692000002"}, demander));
    EXPECT_FALSE(essai.c->recherche_noms_en_cours);
    EXPECT_EQ(coeur::nom_en_cache(*essai.c->cache_noms.verrouiller(), "+262692000001"), "Mme Hoarau");
    // Both numbers are marked as looked up, including the one that had no name, while the history
    // revision rises only once for the whole batch.
    EXPECT_EQ(essai.c->recherches_noms.verrouiller()->size(), 2u);
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*essai.c).verrouiller()->revision_historique, 1u);

    {
        // The inner block releases the state lock before the batch runs, as the batch has to
        // consult the calls kept under it.
        auto e = tarvenn::coeur::etat_coeur(*essai.c).verrouiller();
        coeur::creer_appel(e->appels, Sens::entrant, "sip:0692@x", std::nullopt, std::nullopt,
                           essai.c->maintenant());
    }
    essai.c->recherche_noms_en_cours = true;
    attendre(identifier_numeros(essai.c, {"+262692000003"}, demander));
    // The count is still 2: the ringing call stopped the batch before its first request, and the
    // flag is lowered on that early end too.
    EXPECT_EQ(demandes.size(), 2u);
    EXPECT_FALSE(essai.c->recherche_noms_en_cours);
}

}  // namespace
}  // namespace tarvenn::suivi
