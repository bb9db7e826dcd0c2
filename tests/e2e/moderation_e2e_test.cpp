// Screening: the verdict's clues and image rule, the link reputation through the fake service, the report
// proofs, the picture check, and the commands through the dispatcher.
#include "e2e/moderation_e2e.h"

#include <gtest/gtest.h>

#include <future>

#include "chiffrement-perso/enveloppe.h"
#include "chiffrement-perso/primitives/liens.h"
#include "chiffrement-perso/primitives/unicode_moderation.h"
#include "commun/base64.h"
#include "commun/hex.h"
#include "e2e/banc_service_e2e.h"
#include "e2e/commandes_service_e2e.h"
#include "e2e/signalement_e2e.h"

namespace tarvenn::e2e {
namespace {

// ---- Pictures: a valid PNG of 8-bit RGB pixels, its data in stored (uncompressed) deflate blocks.

void ajouter_u32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    // Most significant byte first, the order PNG uses for lengths, dimensions and checksums, and
    // zlib for its closing checksum: 300 is written 00 00 01 2C.
    for (int s = 24; s >= 0; s -= 8)
        o.push_back(static_cast<std::uint8_t>(v >> s));
}

// CRC-32 as PNG defines it, worked out bit by bit on the reflected polynomial. The register starts
// with all bits set and is inverted at the end; the ASCII text "123456789" gives CBF43926.
std::uint32_t crc32(const std::vector<std::uint8_t>& octets) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t o : octets) {
        crc ^= o;
        // `0u - (crc & 1u)` is either zero or all ones, so the polynomial is mixed in exactly when
        // the bit shifted out is 1, with no branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Rgb {
    std::uint8_t r, g, b;
};
// The picture check has to count `peau` as skin, and neither `blanc` nor `noir`; `ImageSensible`
// builds its pictures from these three.
const Rgb peau{220, 170, 140}, blanc{255, 255, 255}, noir{0, 0, 0};

// `pixel(i)` gives the colour of pixel i in reading order.
template <class F>
std::vector<std::uint8_t> png(std::uint32_t largeur, std::uint32_t hauteur, F pixel) {
    // Each row is one filter byte and three bytes per pixel, so the raw data takes hauteur × (1 +
    // 3 × largeur) bytes: 12,352 for 64 × 64, 180,200 for 300 × 200.
    std::vector<std::uint8_t> brut;
    for (std::uint32_t y = 0; y < hauteur; ++y) {
        brut.push_back(0);  // no filter
        for (std::uint32_t x = 0; x < largeur; ++x) {
            const Rgb c = pixel(static_cast<std::size_t>(y) * largeur + x);
            brut.insert(brut.end(), {c.r, c.g, c.b});
        }
    }
    // zlib header: deflate with a 32 KiB window. Read as one 16-bit number the two bytes must be a
    // multiple of 31, and 0x7801 = 30,721 = 31 × 991.
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    // A stored block has a 16-bit length, hence at most 65,535 bytes: 180,200 bytes are cut into
    // 65,535 + 65,535 + 49,130. `debut == 0` lets empty data through once, since the stream needs
    // one block marked as last.
    for (std::size_t debut = 0; debut < brut.size() || debut == 0; debut += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, brut.size() - debut);
        const bool dernier = debut + n >= brut.size();
        // Block header: 1 for the last block and 0 for the others (both mean "stored"), then the
        // length and its bitwise complement. Deflate puts the low byte first here, unlike the
        // big-endian fields around it.
        zlib.insert(zlib.end(), {static_cast<std::uint8_t>(dernier ? 1 : 0), static_cast<std::uint8_t>(n),
                                 static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(~n),
                                 static_cast<std::uint8_t>(~n >> 8)});
        zlib.insert(zlib.end(), brut.begin() + static_cast<std::ptrdiff_t>(debut),
                    brut.begin() + static_cast<std::ptrdiff_t>(debut + n));
        if (dernier) break;
    }
    // Adler-32 of the raw bytes, filter bytes included and block headers excluded. One `peau`
    // pixel gives the bytes 0, 220, 170, 140, so a goes 1, 221, 391, 531 and b goes 1, 222, 613,
    // 1144: the checksum is 04 78 02 13.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t o : brut) {
        a = (a + o) % 65521;
        b = (b + a) % 65521;
    }
    ajouter_u32(zlib, (b << 16) | a);

    std::vector<std::uint8_t> sortie = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A PNG chunk is length, type, data, CRC. The length counts the data alone, while the CRC
    // covers type and data; `ImageSensible` relies on that layout when it patches a header.
    auto bloc = [&](const char* type, const std::vector<std::uint8_t>& donnees) {
        ajouter_u32(sortie, static_cast<std::uint32_t>(donnees.size()));
        std::vector<std::uint8_t> corps(type, type + 4);
        corps.insert(corps.end(), donnees.begin(), donnees.end());
        sortie.insert(sortie.end(), corps.begin(), corps.end());
        ajouter_u32(sortie, crc32(corps));
    };
    std::vector<std::uint8_t> entete;
    ajouter_u32(entete, largeur);
    ajouter_u32(entete, hauteur);
    // After the dimensions: 8 bits per sample, colour type 2 (RGB without palette or alpha), then
    // the standard compression, the standard filter method and no interlacing. That makes 13 bytes
    // of data.
    entete.insert(entete.end(), {8, 2, 0, 0, 0});
    bloc("IHDR", entete);
    bloc("IDAT", zlib);
    bloc("IEND", {});
    return sortie;
}

std::vector<std::uint8_t> uni(std::uint32_t largeur, std::uint32_t hauteur, Rgb c) {
    return png(largeur, hauteur, [c](std::size_t) { return c; });
}

std::string base64(const std::vector<std::uint8_t>& octets) {
    return commun::encoder_base64(octets);
}

// ---- Verdicts.

DemandeModeration demande(std::string texte, std::string nom = "Julie") {
    // Blurring is on and the default name raises no clue, so in a case that sets no name the clues
    // come from the text.
    DemandeModeration d;
    d.texte = std::move(texte);
    d.nom_affiche = std::move(nom);
    d.flouter_images_inconnus = true;
    return d;
}

std::vector<std::string> indices(const nlohmann::json& verdict) {
    // The verdict's order is kept, so the comparisons below check the order of the clues as well
    // as their presence.
    return verdict["arnaque"]["indices"].get<std::vector<std::string>>();
}

TEST(Moderation, TexteNormalise) {
    // Case, accents, the typographic apostrophe, tabs and no-break spaces all disappear, runs of
    // blanks become one space and the ends are trimmed. Without this the same sentence typed
    // differently would escape the clue search.
    EXPECT_EQ(chiffrement::normaliser_texte("  L’École\t\u00A0 d'ÉTÉ \n"), "l'ecole d'ete");
    EXPECT_EQ(chiffrement::normaliser_texte("Donne-moi le code reçu par SMS"),
              "donne-moi le code recu par sms");
}

TEST(Moderation, Indices) {
    using V = std::vector<std::string>;
    // Some clues are enough alone for a probable scam (SMS code, bank impersonation); a money
    // request, a shortened link or a cabinet's name is not, but together they are. "eurostar"
    // checks that "euro" inside a longer word is no amount.
    const struct {
        DemandeModeration d;
        V attendus;
        bool probable;
    } cas[] = {
        {demande("Envoie 50 € stp"), {"demandeArgent"}, false},
        {demande("envoie un billet eurostar"), {}, false},
        {demande("tu me payes 20 euros ?"), {"demandeArgent"}, false},
        {demande("Donne-moi le code reçu par SMS"), {"demandeCodeSms"}, true},
        {demande("Un virement"), {"demandeArgent"}, false},
        {demande("Un virement sur cet IBAN"), {"demandeArgent", "demandeRib"}, true},
        {demande("Bonjour", "Service Client"), {"usurpationBanque"}, true},
        {demande("Bonjour", "Cabinet Durand"), {"usurpationCabinet"}, false},
        {demande("regarde https://bit.ly/abc"), {"lienRaccourci"}, false},
        {demande("regarde https://bit.ly/abc et paye 10 €", "Cabinet Durand"),
         {"lienRaccourci", "demandeArgent", "usurpationCabinet"},
         true},
    };
    for (const auto& c : cas) {
        const auto verdict = verdict_moderation(c.d, {});
        EXPECT_EQ(indices(verdict), c.attendus) << c.d.texte << " / " << c.d.nom_affiche;
        EXPECT_EQ(verdict["arnaque"]["arnaqueProbable"], c.probable) << c.d.texte;
    }
    // The same name that raised `usurpationCabinet` in the table raises nothing once the sender is
    // a verified member of the cabinet.
    auto verifie = demande("Bonjour", "Cabinet Durand");
    verifie.membre_verifie_cabinet = true;
    EXPECT_EQ(indices(verdict_moderation(verifie, {})), V{});
}

TEST(Moderation, ConnuEtImage) {
    // Builds a verdict from the indices of the relation flags to set; the text and name stay
    // neutral so that just the relation and the three image flags vary.
    auto cas = [](std::initializer_list<std::size_t> relations, bool flouter, bool sensible, bool faible) {
        auto d = demande("Salut");
        for (std::size_t i : relations)
            d.relation[i] = true;
        d.flouter_images_inconnus = flouter;
        d.image_sensible = sensible;
        d.reputation_faible = faible;
        return verdict_moderation(d, {});
    };
    // Positions in `relation`. They must follow the order of that array, as nothing but the
    // expected results would show a shift.
    constexpr std::size_t telephone = 0, toujours = 8, bloque = 9, signale = 10;
    // A known sender's picture stays clear even with blurring on and both warning flags set.
    // Comparing the whole dump also pins the member names and the JSON shape.
    EXPECT_EQ(cas({telephone}, true, true, true).dump(),
              R"({"arnaque":{"arnaqueProbable":false,"indices":[]},"connu":true,"image":{"etat":"nette"},)"
              R"("liensActifs":true})");
    // Blocked or reported wins over being in the phone book. When a picture is blurred, low
    // reputation is given as the reason before sensitive content, and "inconnu" remains when
    // neither applies; with the setting off, even a sensitive picture stays clear.
    const struct {
        nlohmann::json verdict;
        bool connu;
        nlohmann::json image;
    } attendus[] = {
        {cas({toujours}, true, false, false), true, {{"etat", "nette"}}},
        {cas({telephone, bloque}, true, true, false), false, {{"etat", "floutee"}, {"motif", "sensible"}}},
        {cas({telephone, signale}, true, false, false), false, {{"etat", "floutee"}, {"motif", "inconnu"}}},
        {cas({}, true, true, true), false, {{"etat", "floutee"}, {"motif", "reputation"}}},
        {cas({}, false, true, false), false, {{"etat", "nette"}}},
    };
    for (const auto& a : attendus) {
        EXPECT_EQ(a.verdict["connu"], a.connu);
        EXPECT_EQ(a.verdict["liensActifs"], a.connu);
        EXPECT_EQ(a.verdict["image"], a.image) << a.verdict.dump();
    }
}

TEST(Moderation, ReputationParLeService) {
    fakes::ServiceE2eFactice service;
    essai::AppareilEssai appareil(service);
    const std::string lien = "https://promo.exemple.test/offre";
    // The scripted answers are keyed on this exact string, so the extraction must return it
    // unchanged for the rest of the test to mean anything.
    ASSERT_EQ(chiffrement::liens_du_texte("voir " + lien), std::vector<std::string>{lien});
    auto hachage = [](const std::string& texte) {
        return commun::encoder_hex(chiffrement::sha256_parties(
            {chiffrement::Vue(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size())}));
    };
    // The service answers here in upper-case hex, to check that hashes are compared without regard
    // to case.
    std::string majuscules = hachage(lien);
    std::ranges::transform(majuscules, majuscules.begin(), [](char c) { return std::toupper(c); });
    // The first element is another link, recently registered; the one that matches is reported.
    service.scripter(
        "GET", "/liens/" + chiffrement::identifiant_lien(lien),
        {200, nlohmann::json{{"hachages",
                              {{{"hachage", hachage("https://autre.test/")}, {"nature", "recent"}},
                               {{"hachage", majuscules}, {"nature", "signale"}}}}}
                  .dump()});
    // The answer is for the site's root while the text holds `/page`: the match is found through
    // one of the variants derived from the link.
    service.scripter(
        "GET", "/liens/" + chiffrement::identifiant_lien("https://neuf.test/"),
        {200,
         nlohmann::json{{"hachages", {{{"hachage", hachage("https://neuf.test/")}, {"nature", "recent"}}}}}
             .dump()});
    // The hash matches, but the status is 500: a failed lookup adds no clue and does not fail the
    // verdict either.
    service.scripter(
        "GET", "/liens/" + chiffrement::identifiant_lien("https://panne.test/x"),
        {500, nlohmann::json{{"hachages", {{{"hachage", hachage("https://panne.test/x")}, {"nature", "x"}}}}}
                  .dump()});

    // Without a session nothing is asked.
    const auto texte = "voir " + lien + " et https://neuf.test/page puis https://panne.test/x";
    EXPECT_EQ(indices(moderer(*appareil.etat, demande(texte))), std::vector<std::string>{});
    EXPECT_TRUE(service.requetes().empty());

    appareil.ouvrir_session("cpt_1");
    EXPECT_EQ(indices(moderer(*appareil.etat, demande("pas de lien ici"))), std::vector<std::string>{});
    EXPECT_TRUE(service.requetes().empty());

    const auto verdict = moderer(*appareil.etat, demande(texte));
    // The reported link comes first in the text, yet `domaineRecent` comes first in the verdict:
    // the clues do not follow the order of the links.
    EXPECT_EQ(indices(verdict), (std::vector<std::string>{"domaineRecent", "lienSignale"}));
    EXPECT_TRUE(verdict["arnaque"]["arnaqueProbable"].get<bool>());
    std::vector<std::string> chemins;
    for (const auto& q : service.requetes())
        chemins.push_back(q.methode + " " + q.chemin);
    // One request per variant, link after link in text order. The list is built with the same two
    // functions as the code under test, so it checks the sequence of requests and not the variants
    // themselves.
    std::vector<std::string> attendus;
    for (const auto& l : chiffrement::liens_du_texte(texte))
        for (const auto& v : chiffrement::variantes_lien(l))
            attendus.push_back("GET /liens/" + chiffrement::identifiant_lien(v));
    EXPECT_EQ(chemins, attendus);
    for (const auto& c : chemins)
        EXPECT_EQ(c.size(), std::string("GET /liens/").size() + 8) << "only the short identifier leaves";
}

// ---- Report proofs and the picture check.

TEST(Signalement, PreuvesDesMessagesCoches) {
    // A received message carries the proof its sender's device signed. `propre` below has none,
    // which is what keeps it out of a report.
    auto recu = [](std::string conversation, std::string id) {
        MessageLocal m{conversation, id, "cpt_2", "app_b1", "texte", "salut", 7, {}};
        m.preuve = Preuve{1, conversation, id, "app_b1", 7, "texte", "salut", "n", "s"};
        return m;
    };
    MessageLocal propre{"conv-1", "e2e_2", "cpt_1", "app_a1", "texte", "moi", 8, {}};
    const std::vector<MessageLocal> historique = {recu("conv-1", "e2e_1"), propre, recu("conv-1", "e2e_3"),
                                                  recu("conv-2", "e2e_1")};
    // Ticked in disorder, with e2e_1 twice, an own message and an unknown id. What remains is
    // e2e_1 then e2e_3: the history sets the order, a double tick counts once, and the e2e_1 of
    // conv-2 is not mixed in.
    const auto preuves =
        preuves_signalement(historique, "conv-1", {"e2e_3", "e2e_1", "e2e_2", "e2e_1", "e2e_9"});
    ASSERT_EQ(preuves.size(), 2u);
    EXPECT_EQ(preuves[0].id_client, "e2e_1");
    EXPECT_EQ(preuves[1].id_client, "e2e_3");

    fakes::ServiceE2eFactice service;
    essai::AppareilEssai appareil(service);
    appareil.installer(chiffrement::nouveau_client_avec_cle_maitresse("cpt_1", "app_a1"), historique);
    auto r = preuves_signalement(*appareil.etat, "conv-1", {"e2e_1"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(),
              R"([{"appareilId":"app_b1","contenu":"salut","conversationId":"conv-1","genre":"texte",)"
              R"("horodatage":7,"idClient":"e2e_1","nonce":"n","signature":"s","v":1}])");
    // A conversation without any matching message gives an empty list, not an error.
    EXPECT_EQ(preuves_signalement(*appareil.etat, "conv-3", {"e2e_1"})->dump(), "[]");
}

TEST(Signalement, ImageSensible) {
    // A size whose text has padding and characters of the standard alphabet only.
    std::string texte_peau;
    // At height 10 the file takes 78 + 30 × cote bytes, a multiple of 3 and so without padding, as
    // long as the data fits one stored block. At width 2185 the 65,560 raw bytes need a second
    // block, 5 bytes more: the remainder is 2 and the text ends with one "=".
    for (std::uint32_t cote = 10; texte_peau.empty() || texte_peau.back() != '=' ||
                                  texte_peau.find_first_of("+/") == std::string::npos;
         ++cote)
        texte_peau = base64(uni(cote, 10, peau));
    ASSERT_NE(texte_peau.find_first_of("+/"), std::string::npos);
    ASSERT_EQ(texte_peau.back(), '=');
    // 64 × 64 is judged unscaled: 1844 skin pixels of 4096 are 45 %, 1843 are 44.99 %.
    auto part = [](std::size_t n) {
        return png(64, 64, [n](std::size_t i) { return i < n ? peau : blanc; });
    };
    // Same bytes in the URL-safe alphabet. The "+" or "/" required above is what makes this text
    // differ from the standard one.
    std::string url_sure = texte_peau;
    std::ranges::replace(url_sure, '+', '-');
    std::ranges::replace(url_sure, '/', '_');
    // The threshold is inclusive and lies at 1843.2 pixels of 4096. Text that is not strict padded
    // base64, or bytes that are no picture, answer false rather than an error.
    const struct {
        const char* nom;
        std::string contenu;
        bool attendu;
    } cas[] = {
        {"peau", texte_peau, true},
        {"peau agrandie", base64(uni(3, 5, peau)), true},
        {"peau réduite", base64(uni(300, 200, peau)), true},
        {"blanc", base64(uni(10, 10, blanc)), false},
        {"noir", base64(uni(10, 10, noir)), false},
        {"45 %", base64(part(1844)), true},
        {"44,99 %", base64(part(1843)), false},
        {"alphabet URL", url_sure, false},
        {"sans remplissage", texte_peau.substr(0, texte_peau.find('=')), false},
        {"préfixe data", "data:image/png;base64," + texte_peau, false},
        {"pas une image", base64(std::vector<std::uint8_t>(100, 7)), false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(image_sensible(c.contenu), c.attendu) << c.nom;

    // A header announcing 10 Gpx is refused before any pixel memory is taken.
    auto enorme = uni(1, 1, peau);
    // Width is at offset 16 and height at 20: 8 bytes of signature, 4 of length and 4 of type come
    // before. 00 01 86 A0 is 100,000.
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k)
            enorme[16 + 4 * i + k] = k == 0 ? 0x00 : (k == 1 ? 0x01 : (k == 2 ? 0x86 : 0xA0));  // 100000
    // Offsets 12 to 28 are the type and the 13 data bytes covered by the CRC stored at 29. Without
    // a new CRC the picture could be refused for its checksum, and the size limit would go
    // untested.
    std::vector<std::uint8_t> corps(enorme.begin() + 12, enorme.begin() + 29);
    const std::uint32_t crc = crc32(corps);
    for (int k = 0; k < 4; ++k)
        enorme[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    EXPECT_FALSE(image_sensible_octets(enorme));
}

// ---- Through the dispatcher.

struct CommandesService : ::testing::Test {
    // The runtime stops before any member is destroyed, because the confirmation coroutine uses
    // `raisons` and `refuser` through `this`.
    ~CommandesService() override { runtime.arreter(); }

    void SetUp() override {
        repartiteur.gerer_etat('e', [] { return true; });
        ServicesCommandesE2e services;
        services.confirmation = [this](
                                    const commandes::ContexteCommande&,
                                    std::string raison) -> asio::awaitable<std::expected<void, std::string>> {
            // The reason is recorded before the answer, so a refused command leaves its trace too.
            raisons.push_back(raison);
            if (refuser) co_return std::unexpected(std::string("Confirmation refusée."));
            co_return std::expected<void, std::string>{};
        };
        // Registration succeeds without contacting the service, so it adds no request of its own
        // to the log.
        services.enregistrement = [](EspacePersonnel&) { return chiffrement::ResultatService<void>{}; };
        enregistrer_commandes_service_e2e(repartiteur, appareil.etat, services);
    }

    cadre::ReponseCommande appeler(const std::string& nom, commun::Json corps = commun::Json::object()) {
        // The reply arrives through a callback; the shared pointer keeps the promise alive until
        // then and lets the lambda be copied, which a promise held by value would not.
        auto promesse = std::make_shared<std::promise<cadre::ReponseCommande>>();
        auto avenir = promesse->get_future();
        EXPECT_TRUE(
            repartiteur.traiter({"main", nom, std::move(corps)},
                                [promesse](cadre::ReponseCommande r) { promesse->set_value(std::move(r)); }));
        return avenir.get();
    }

    // Order matters: `appareil` is built on `service`, and `repartiteur` on `etats` and `runtime`.
    // Members are destroyed in reverse, so each outlives what refers to it.
    fakes::ServiceE2eFactice service;
    essai::AppareilEssai appareil{service};
    std::vector<std::string> raisons;
    bool refuser = false;
    execution::Runtime runtime;
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    commandes::Repartiteur repartiteur{etats, runtime};
};

TEST_F(CommandesService, ConfirmationEtArguments) {
    ASSERT_TRUE(repartiteur.verifier_inscriptions());
    appareil.installer(chiffrement::nouveau_client_avec_cle_maitresse("cpt_1", "app_a1"));
    refuser = true;
    EXPECT_EQ(appeler("e2e_nouveau_code").error(), "Confirmation refusée.");
    EXPECT_EQ(appeler("e2e_sauvegarder", {{"code", "0123456789ABCDEFGHJKMNPQ"}}).error(),
              "Confirmation refusée.");
    // A refusal stops the command before anything is sent.
    EXPECT_TRUE(service.requetes().empty());
    EXPECT_EQ(raisons, (std::vector<std::string>{"Créer un nouveau code de secours",
                                                 "Sauvegarder vos messages avec le code de secours"}));
    refuser = false;
    const auto code = appeler("e2e_nouveau_code");
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(code->get<std::string>().size(), 29u);

    const auto peau_png = base64(uni(8, 8, peau));
    EXPECT_EQ(appeler("e2e_image_sensible", {{"contenu", peau_png}}).value(), true);

    // `relation` may leave flags out, and the unknown member `inconnu` is ignored although it
    // holds a number.
    const commun::Json moderation = {{"relation", {{"carnetTelephone", true}, {"inconnu", 3}}},
                                     {"reglages", {{"flouterImagesInconnus", true}}},
                                     {"texte", "Salut"},
                                     {"nomAffiche", "Julie"},
                                     {"membreVerifieCabinet", false},
                                     {"imageSensible", false},
                                     {"reputationFaible", false}};
    EXPECT_EQ(appeler("e2e_moderer", moderation).value()["connu"], true);
    auto sans_reglages = moderation;
    sans_reglages.erase("reglages");
    EXPECT_FALSE(appeler("e2e_moderer", sans_reglages));
    // A flag the command does know must be a real boolean: 1 is not read as true, and the error
    // names the argument and the member.
    auto mauvais = moderation;
    mauvais["relation"]["bloque"] = 1;
    EXPECT_EQ(appeler("e2e_moderer", mauvais).error(),
              "argument `relation` refusé : type de valeur inattendu (invalid args `relation` for command "
              "`e2e_moderer`: invalid type for `bloque`, expected a boolean)");
    // Unlike the flags of `relation`, the blur setting has no default: an empty `reglages` is
    // refused.
    mauvais = moderation;
    mauvais["reglages"] = commun::Json::object();
    EXPECT_EQ(appeler("e2e_moderer", mauvais).error(),
              "argument `reglages` refusé : membre manquant (invalid args `reglages` for command `e2e_moderer`: "
              "missing field `flouterImagesInconnus`)");
}

}  // namespace
}  // namespace tarvenn::e2e
