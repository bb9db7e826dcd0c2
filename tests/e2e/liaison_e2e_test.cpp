// Adding a device against the fake service: both sides with the independent vectors of the linking texts,
// altered approvals and QR payloads that change nothing, a registration that fails after the master key
// arrived, refusal and the cancellation of a key replacement.
#include "e2e/liaison_e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "chiffrement-perso/cle_maitresse_chiffree.h"
#include "chiffrement-perso/fixtures_e2e.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "e2e/banc_service_e2e.h"
#include "e2e/enregistrement_appareil.h"
#include "e2e/fichiers_e2e.h"
#include "mls/stockage.h"

namespace tarvenn::e2e {
namespace {

namespace test = chiffrement::test;
using chiffrement::ClientE2e;

// Values computed with independent tools from the RFC 8032 seeds, compteId cpt_1 and the secret 00..0e.
const std::string secret = "AAXJHhBBTgyDSWcUGS6I";
// Keys, signature, print and proof are unpadded base64url text: 32 bytes take 43 characters and a
// 64-byte signature takes 86. The transport key below is hexadecimal instead, which is why the
// tests pass it through test::hex.
const std::string cle_appareil = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";
const std::string cle_maitre = "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zgw";
const std::string attestation =
    "8h3df06Yhlx4_V7c_zvD95bKYJSncUy7neBmQ4nBSFFvPrqM_DjxDuhatUoGVvI3vzoTXAQMK0Jzv-XQokveBg";
const std::string empreinte = "PmMsdYS7lBH-K8SvCsUiFXqnkMdJ8pdBAvmUIftoCbI";
const std::string preuve = "oLFUiN084C1sfZX2D9Cy19d8Q_HRfoZ44oFVh79wEog";
const std::string cle_transport = "d136cd54f517735e18716a660ba86382d10af1b02e268a1e4886e517a1027507";
const std::string cle_chiffree =  // nonce 00..0b
    "AAECAwQFBgcICQoLfHgOIk1mtEJ5Ae97NxzB2ox_0EC1udrrH8_RVrHB0CEt-QzWWxzyPLEW39pQaWHG";
// 24 symbols in six groups of four, so 29 characters with the five dashes. Cutting the text to 28
// characters leaves 23 symbols, which one of the refusal cases relies on.
const std::string code = "000G-40R4-0M30-E209-185G-R38E";
const std::string cle_contact = "_FHNjmIYoaONpH7QAjDwWAgW7RO6MwOsXeuRFUiQgCU";  // RFC 8032 test 3

// The two messages keep the causes apart: the first answers a wrong proof or a master seed that
// does not open, the second a wrong master key, an approver without one, or a device approving its
// own request.
const std::string texte_preuve_invalide = "preuve d'ajout d'appareil invalide (QR ou code de liaison)";
const std::string texte_non_atteste = "appareil non attesté par la clé maîtresse de son compte";

std::string b64(std::string_view texte) {
    return chiffrement::encoder_base64(texte);
}

// `appareil` goes in as raw JSON and must already be serialised, whereas `demande` is quoted here.
// The member order counts, because attendu() compares the whole payload as text.
std::string qr(const std::string& appareil, const std::string& demande = "dem-1") {
    return b64(R"({"appareil":)" + appareil + R"(,"demande":")" + demande + "\"}");
}

std::string appareil_qr(const std::string& cle = cle_appareil, const std::string& s = secret) {
    return R"({"appareilId":")" + test::appareil + R"(","cleSignature":")" + cle +
           R"(","compteId":"cpt_1",)" + R"("secret":")" + s + "\"}";
}

// Built at start-up from `cle_appareil` and `secret` through the default arguments, so it must
// stay below them: the globals of one source file are initialised in the order they are written.
const std::string qr_vecteur = qr(appareil_qr());

// Folds both outcomes into one text, so a single comparison checks success or failure and shows
// the unexpected side when it fails. A success without a value reads "réussite : null".
std::string erreur_liaison(const std::expected<JsonE2e, std::string>& r) {
    return r ? "réussite : " + r->dump() : r.error();
}

// The device of the fixed seed, joining cpt_1 with the linking secret 00..0e.
ClientE2e client_rejoignant() {
    ClientE2e client = chiffrement::nouvelle_identite_appareil(test::compte, test::appareil);
    // The fixed seed goes in twice, as the device's key pair here and as the signature key of the
    // MLS store on the next line. Changing only one would give the client two different keys.
    client.cle_appareil = chiffrement::PaireEd25519::depuis_graine(test::graine_appareil, "clé").value();
    mls::definir_signature(client.magasin, test::graine_appareil);
    client.secret_liaison = secret;
    return client;
}

// Another device of cpt_1, holding the fixed master key.
ClientE2e approbateur() {
    // The device id differs from test::appareil on purpose: a device that carries the id of the
    // request is not allowed to approve it.
    ClientE2e client = chiffrement::nouvelle_identite_appareil(test::compte, "app_approbateur");
    chiffrement::attacher_cle_maitresse(
        client, chiffrement::PaireEd25519::depuis_graine(test::graine_maitre, "clé").value());
    return client;
}

// GET /appareils/demandes/dem-1 once the request is approved.
std::string approbation(const JsonE2e& demande) {
    return JsonE2e{{"demande", demande}}.dump();
}
// The approval with its four members intact. The altered cases copy it and change or remove one
// member, so a rejection can be traced to that member alone.
const JsonE2e approbation_vecteur{{"attestation", attestation},
                                  {"cleMaitre", cle_maitre},
                                  {"preuve", preuve},
                                  {"cleMaitreChiffree", cle_chiffree}};

// Common ground of the linking tests: a1 is the approving side, a2 the joining side, and both talk
// to one fake service. SetUp leaves a2 with a pending addition on disk and the service with two
// open requests, but installs nothing on a1, since the tests choose its client themselves.
class Liaison : public ::testing::Test {
  protected:
    // The model has to be active before the requests are fed to it. The bodies carry no request
    // id; the model assigns them, so the order of the two POST calls is what makes the joining
    // device dem-1.
    void SetUp() override {
        service.activer_modele({{"jeton-essai", test::compte}});
        service.avec_modele([](fakes::ModeleE2e& m) {
            m.traiter(test::compte, "PUT", "/identite", JsonE2e{{"cleMaitre", cle_maitre}}.dump());
            // dem-1: the request of the joining device; dem-2: another device's.
            m.traiter(test::compte, "POST", "/appareils/demandes",
                      JsonE2e{{"appareilId", test::appareil},
                              {"cleSignature", cle_appareil},
                              {"empreinteLiaison", empreinte},
                              {"plateforme", "linux"}}
                          .dump());
            // The linking print "x" does not match the code of the vectors, so that code is valid
            // for dem-1 and must be refused for dem-2.
            m.traiter(
                test::compte, "POST", "/appareils/demandes",
                JsonE2e{{"appareilId", "app_autre"}, {"cleSignature", cle_contact}, {"empreinteLiaison", "x"}}
                    .dump());
        });
        a2.ouvrir_session(test::compte);
        // Puts the waiting state in place directly, with the fixed secret and key, so that the
        // payload and code shown later can be compared with the vectors.
        auto r = a2.etat->ecrire_ajout_en_attente(a2.etat->generation(), client_rejoignant(), "dem-1");
        ASSERT_TRUE(r) << r.error();
    }

    // Takes the state as a parameter so that a test can pass a second EtatE2e opened on a2's
    // folder, which stands for a restart. The registration step is handed in as a function and
    // runs once an approval has been accepted.
    std::expected<JsonE2e, std::string> attendre(EtatE2e& etat) {
        return attente_ajout(etat, enregistrer_appareil_maintenant);
    }
    std::expected<JsonE2e, std::string> attendre() { return attendre(*a2.etat); }
    static std::string attendu(bool confirme) {
        return R"({"demandeId":"dem-1","qr":")" + qr_vecteur + R"(","codeLiaison":")" + code +
               R"(","confirme":)" + (confirme ? "true" : "false") + "}";
    }

    // Refusals post to the same path as approvals, so this list would hold both. The tests that
    // use it send no refusal.
    std::vector<fakes::ServiceE2eFactice::Requete> confirmations() {
        std::vector<fakes::ServiceE2eFactice::Requete> r;
        for (auto& q : service.requetes())
            if (q.methode == "POST" && q.chemin.ends_with("/confirmer")) r.push_back(std::move(q));
        return r;
    }

    // Declared before the devices because they are built on it; members are constructed in this
    // order and destroyed in reverse, so the service outlives them.
    fakes::ServiceE2eFactice service;
    essai::AppareilEssai a1{service};
    essai::AppareilEssai a2{service};
};

// Follows one addition from end to end: a2 waits, a1 approves by the typed code, the request sent
// is checked against the vectors, then a2 takes the approval, registers and clears its pending
// file.
TEST_F(Liaison, LesDeuxCotesAvecLesVecteurs) {
    // The payload and the code stay the same from call to call while no approval is there.
    EXPECT_EQ(erreur_liaison(attendre()), "réussite : " + attendu(false));
    EXPECT_EQ(erreur_liaison(attendre()), "réussite : " + attendu(false));

    // The code as typed: lower case, spaces, an O for a zero.
    a1.installer(approbateur());
    auto r = autoriser_appareil(*a1.etat, std::nullopt, "dem-1", " 000g 40r4 0m3o e209 185g r38e ");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    const auto envoyees = confirmations();
    ASSERT_EQ(envoyees.size(), 1u);
    EXPECT_EQ(envoyees[0].chemin, "/appareils/demandes/dem-1/confirmer");
    const auto corps = JsonE2e::parse(envoyees[0].corps);
    std::vector<std::string> noms;
    for (const auto& [nom, valeur] : corps.items())
        noms.push_back(nom);
    // The exact list matters as much as the values: it shows that neither the linking secret nor
    // the master key in another form leaves with the approval.
    EXPECT_EQ(noms, (std::vector<std::string>{"attestation", "cleMaitreChiffree", "preuve"}));
    EXPECT_EQ(corps["attestation"], attestation);
    EXPECT_EQ(corps["preuve"], preuve);
    const std::string chiffree = corps["cleMaitreChiffree"];
    // 12 bytes of nonce, 32 of seed and 16 of authentication tag make 60, and 60 × 4 / 3 = 80
    // characters. The text is not compared with `cle_chiffree`, which holds for its own nonce
    // only; decrypting it is the real check.
    EXPECT_EQ(chiffree.size(), 80u);  // 60 bytes
    EXPECT_EQ(chiffrement::dechiffrer_graine_maitresse(test::hex(cle_transport), test::appareil, chiffree),
              test::graine_maitre);

    // A seal-back of the pending addition decided before it completes, renamed after: dropped.
    auto tardive = coffre::preparer_ecriture(coffre::reserver_rang_ecriture(a2.dossier / fichier_attente),
                                             std::vector<std::uint8_t>{'x'});
    ASSERT_TRUE(tardive) << tardive.error();
    EXPECT_EQ(erreur_liaison(attendre()), "réussite : " + attendu(true));
    // Installing reports success even though the write is dropped: its rank was reserved before
    // the addition completed. If it did land, the pending file would come back, which the check on
    // `fichier_attente` below rules out.
    ASSERT_TRUE(tardive->installer());
    // Reads the saved state from the folder, so the checks below cover what a restart would find.
    const auto espace = a2.relire();
    EXPECT_EQ(espace.client.cle_maitre->graine(), test::graine_maitre);
    EXPECT_EQ(espace.client.attestation, attestation);
    EXPECT_EQ(espace.client.cle_maitre_publique, cle_maitre);
    // The secret has done its work once the device is registered and must not stay in the saved
    // client.
    EXPECT_FALSE(espace.client.secret_liaison);
    EXPECT_EQ(espace.client.annuaire.at(test::appareil).cle_maitre, cle_maitre);
    EXPECT_FALSE(std::filesystem::exists(a2.dossier / fichier_attente));
    // Completion is reported once. The pending file is gone, so a further call finds nothing to
    // wait for.
    EXPECT_EQ(erreur_liaison(attendre()), "Aucun ajout en attente.");
    const auto requetes = service.requetes();
    EXPECT_TRUE(std::ranges::any_of(requetes, [](const auto& q) {
        return q.chemin == "/appareils" && q.corps.find(test::appareil) != std::string::npos;
    }));
}

// Whatever the service answers, a rejected approval must leave the pending file untouched and
// create no state file, so that a later sound one can still complete.
TEST_F(Liaison, ApprobationAltereeNeChangeRien) {
    ASSERT_TRUE(attendre());
    // Kept as the sealed bytes, not the decoded content, so even a rewrite that changes the bytes
    // but not the meaning would be noticed.
    const auto attente = coffre::charger_fichier_entier(a2.dossier / fichier_attente).value();
    auto altere = [](const char* membre, JsonE2e valeur) {
        JsonE2e d = approbation_vecteur;
        d[membre] = std::move(valeur);
        return approbation(d);
    };
    // Needs its own copy because `altere` can set a member but not remove one.
    JsonE2e sans_cle_chiffree = approbation_vecteur;
    sans_cle_chiffree.erase("cleMaitreChiffree");
    std::string autre_preuve = preuve;
    // The text stays valid base64 with its length unchanged, so the case reaches the comparison of
    // the proof and does not stop at the format.
    autre_preuve[0] = 'p';
    // Right transport key and right seed, but sealed for another device id. The id is bound in as
    // associated data, so opening it for test::appareil fails.
    const std::string autre_donnee_associee =
        chiffrement::chiffrer_graine_maitresse(test::hex(cle_transport), "app_autre", test::graine_maitre,
                                               test::sequence(12))
            .value();

    // Three kinds of outcome: altered content is an error, a reply without the seed or a 404 means
    // the device goes on waiting, and a 401 asks for a new session. The truncated seed keeps 60
    // characters, thus 45 bytes of the 60 needed.
    const struct {
        const char* nom;
        fakes::ServiceE2eFactice::Reponse reponse;
        std::string attendu;
    } cas[] = {
        {"preuve changée", {200, altere("preuve", autre_preuve)}, texte_preuve_invalide},
        {"graine d'un autre appareil",
         {200, altere("cleMaitreChiffree", autre_donnee_associee)},
         texte_preuve_invalide},
        {"graine tronquée",
         {200, altere("cleMaitreChiffree", cle_chiffree.substr(0, 60))},
         texte_preuve_invalide},
        {"clé maîtresse remplacée", {200, altere("cleMaitre", cle_contact)}, texte_non_atteste},
        {"attestation hors base64", {200, altere("attestation", "!!")}, "format invalide : base64"},
        {"sans graine", {200, approbation(sans_cle_chiffree)}, "réussite : " + attendu(false)},
        {"demande inconnue", {404, R"({"erreur":"demande"})"}, "réussite : " + attendu(false)},
        {"session refusée", {401, R"({"erreur":"session"})"}, "Session expirée : reconnectez-vous."},
    };
    // The scripted reply serves one request, and one call to attendre() consumes it. As the files
    // are checked after each case, no case starts from what an earlier one left.
    for (const auto& c : cas) {
        service.scripter_une_fois("GET", "/appareils/demandes/dem-1", c.reponse);
        EXPECT_EQ(erreur_liaison(attendre()), c.attendu) << c.nom;
        EXPECT_EQ(coffre::charger_fichier_entier(a2.dossier / fichier_attente), attente) << c.nom;
        EXPECT_FALSE(std::filesystem::exists(a2.dossier / fichier_etat)) << c.nom;
    }

    // The next sound approval, the one of the vectors (nonce 00..0b), still completes the addition.
    service.scripter_une_fois("GET", "/appareils/demandes/dem-1", {200, approbation(approbation_vecteur)});
    // Eight bad replies in a row have not used up the request or its secret.
    EXPECT_EQ(erreur_liaison(attendre()), "réussite : " + attendu(true));
    EXPECT_EQ(a2.relire().client.cle_maitre->graine(), test::graine_maitre);
}

// A registration that fails once the master key arrived keeps that key with the linking secret in
// attente.bin; after a restart the next call registers from it, even with the approval gone.
TEST_F(Liaison, EnregistrementEchoueGardeLaCleRecue) {
    // This reply stays in place while the failure on the next line happens once, so the approval
    // is accepted and only the registration breaks.
    service.scripter("GET", "/appareils/demandes/dem-1", {200, approbation(approbation_vecteur)});
    service.scripter_une_fois("POST", "/appareils", {500, R"({"erreur":"plein"})"});
    EXPECT_EQ(erreur_liaison(attendre()), "Refusé par le service (500 plein).");
    EXPECT_FALSE(std::filesystem::exists(a2.dossier / fichier_etat));
    // Opens the pending file itself, since the state file does not exist yet and the received key
    // has nowhere else to be kept.
    const auto garde =
        lire_ajout(charger_fichier_e2e(a2.dossier, *a2.coffre, fichier_attente).value()).value();
    EXPECT_EQ(garde.client.cle_maitre->graine(), test::graine_maitre);
    EXPECT_EQ(garde.client.secret_liaison, secret);
    EXPECT_EQ(garde.demande, "dem-1");

    // With the approval now answering 404, the success below can only come from the key stored in
    // the pending file.
    service.scripter("GET", "/appareils/demandes/dem-1", {404, R"({"erreur":"demande"})"});
    // A new state on the same folder, vault and transport has none of the first one's memory,
    // which is what a restart amounts to.
    EtatE2e redemarre(a2.dossier, a2.coffre, a2.transport);
    EXPECT_EQ(erreur_liaison(attendre(redemarre)), "réussite : " + attendu(true));
    EXPECT_EQ(a2.relire().client.cle_maitre->graine(), test::graine_maitre);
    EXPECT_FALSE(std::filesystem::exists(a2.dossier / fichier_attente));
}

// What a restart makes of the pending file: the same payload and code when it is sound, an error
// when it opens but cannot be parsed, and no pending addition when its keys are gone.
TEST_F(Liaison, AttenteRelueAuDemarrage) {
    ASSERT_EQ(erreur_liaison(attendre()), "réussite : " + attendu(false));
    EtatE2e redemarre(a2.dossier, a2.coffre, a2.transport);
    EXPECT_EQ(erreur_liaison(attendre(redemarre)), "réussite : " + attendu(false));

    // A file that opens but is not JSON, then one sealed with keys the vault no longer has.
    ASSERT_TRUE(sceller_fichier_e2e(a2.dossier, *a2.coffre, "pas du json", fichier_attente));
    // The state is opened after the file is replaced, because a2's own state already holds the
    // earlier content.
    EtatE2e illisible(a2.dossier, a2.coffre, a2.transport);
    EXPECT_EQ(erreur_liaison(attendre(illisible)), "attente illisible");
    a2.coffre->secrets.erase(nom_cles_e2e);
    EtatE2e sans_cles(a2.dossier, a2.coffre, a2.transport);
    EXPECT_EQ(erreur_liaison(attendre(sans_cles)), "Aucun ajout en attente.");
}

// Checks the reader of scanned payloads alone, without service or device.
TEST(LiaisonQr, Lecture) {
    const chiffrement::DemandeAppareil attendu{"cpt_1", "app_x", "k", "s"};
    const std::string objet = R"({"appareilId":"app_x","cleSignature":"k","compteId":"cpt_1","secret":"s"})";
    // An empty text and no value differ here: with "demande":7 the payload is still read and the
    // id comes out empty, while no value means rejection. Accepted are surrounding white space,
    // any member order, an unknown member, and the array form in the order account, device, key,
    // secret. Rejected are a missing, repeated or wrongly typed member, an array of three, and
    // text that is cut short or not base64 or JSON.
    const struct {
        std::string qr;
        std::optional<std::string> demande;  // none: "QR illisible"
    } cas[] = {
        {" \n" + b64(R"({"appareil":)" + objet + R"(,"demande":"d"})") + "\r\n", "d"},
        {b64(R"({"demande":"d","appareil":["cpt_1","app_x","k","s"]})"), "d"},
        {b64(R"({"appareil":{"secret":"s","x":[1],"compteId":"cpt_1","cleSignature":"k","appareilId":"app_x"},)"
             R"("demande":7})"),
         ""},
        {b64(R"({"appareil":{"appareilId":"app_x","cleSignature":"k","compteId":"cpt_1"},"demande":"d"})"),
         {}},
        {b64(R"({"appareil":{"appareilId":"app_x","cleSignature":"k","compteId":"cpt_1","compteId":"cpt_1",)"
             R"("secret":"s"}})"),
         {}},
        {b64(R"({"appareil":{"appareilId":"app_x","cleSignature":"k","compteId":1,"secret":"s"}})"), {}},
        {b64(R"({"appareil":["cpt_1","app_x","k"]})"), {}},
        {b64(R"({"demande":"d"})"), {}},
        {b64("pas du json"), {}},
        {"pas du base64 !", {}},
        {qr_vecteur.substr(0, qr_vecteur.size() - 7), {}},
    };
    for (const auto& c : cas) {
        auto lu = lire_qr_liaison(c.qr);
        if (!c.demande) {
            EXPECT_EQ(lu ? "lu" : lu.error(), "QR illisible") << c.qr;
            // There is no value to look at after a rejection, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(lu) << c.qr;
        EXPECT_EQ(lu->appareil, attendu) << c.qr;
        EXPECT_EQ(lu->demande, *c.demande) << c.qr;
    }
}

// Covers the refusals decided on the approving side, then one that comes from the service, and
// ends with a sound approval to show that none of them spoiled the request.
TEST_F(Liaison, ApprobationRefuseeSansRienEnvoyer) {
    a1.installer(approbateur());
    // Two more devices on the same service, so they see the same requests as a1: one is the
    // requester itself, the other has lost the master key.
    essai::AppareilEssai lui_meme(service), sans_cle(service);
    lui_meme.installer(test::client_fixe());  // carries the request's own appareilId
    auto client_sans_cle = approbateur();
    client_sans_cle.cle_maitre.reset();
    sans_cle.installer(std::move(client_sans_cle));

    const std::string code_incorrect =
        "Code de liaison incorrect, ou demande qui ne vient pas de ce téléphone.";
    const std::optional<std::string> aucun;
    // The calls run while the table is being built, in the order written, so they are finished
    // before the loop compares their results. An empty QR text is not the same as none: it takes
    // the QR path and fails there, even with a valid id and code beside it.
    const struct {
        const char* nom;
        std::expected<JsonE2e, std::string> r;
        std::string attendu;
    } cas[] = {
        {"ni QR ni demande", autoriser_appareil(*a1.etat, aucun, aucun, code), "demande manquante"},
        {"QR illisible", autoriser_appareil(*a1.etat, "", "dem-1", code), "QR illisible"},
        {"QR d'une demande inconnue", autoriser_appareil(*a1.etat, qr(appareil_qr(), "dem-9"), aucun, aucun),
         "Demande introuvable."},
        {"QR d'une autre clé", autoriser_appareil(*a1.etat, qr(appareil_qr(cle_contact)), aucun, aucun),
         code_incorrect},
        {"QR d'un autre secret",
         autoriser_appareil(*a1.etat, qr(appareil_qr(cle_appareil, "AAECAwQFBgcICQoLDA0P")), aucun, aucun),
         code_incorrect},
        {"code d'une autre demande", autoriser_appareil(*a1.etat, aucun, "dem-2", code), code_incorrect},
        {"code de 23 caractères", autoriser_appareil(*a1.etat, aucun, "dem-1", code.substr(0, 28)),
         code_incorrect},
        {"demande inconnue", autoriser_appareil(*a1.etat, aucun, "dem-9", code), "Demande introuvable."},
        {"sa propre demande", autoriser_appareil(*lui_meme.etat, qr_vecteur, aucun, aucun),
         texte_non_atteste},
        {"sans clé maîtresse", autoriser_appareil(*sans_cle.etat, aucun, "dem-1", code), texte_non_atteste},
    };
    for (const auto& c : cas)
        EXPECT_EQ(erreur_liaison(c.r), c.attendu) << c.nom;
    // The ten refusals were decided before anything was posted, so no attestation or sealed seed
    // left the device.
    EXPECT_TRUE(confirmations().empty());

    // A 204 is counted as a refusal although it is in the success range. The scripted reply also
    // bypasses the model, so dem-1 stays unapproved and a2 is still waiting on the check below.
    service.scripter_une_fois("POST", "/appareils/demandes/dem-1/confirmer", {204, ""});
    EXPECT_EQ(erreur_liaison(autoriser_appareil(*a1.etat, aucun, "dem-1", code)),
              "Autorisation refusée par le service.");
    EXPECT_EQ(erreur_liaison(attendre()), "réussite : " + attendu(false));

    // The scanned payload, with its line break, then approves.
    EXPECT_EQ(erreur_liaison(autoriser_appareil(*a1.etat, qr_vecteur + "\n", aucun, aucun)),
              "réussite : null");
    EXPECT_EQ(erreur_liaison(attendre()), "réussite : " + attendu(true));
}

// Uses the approving side's other operations: listing the requests, refusing them, and cancelling
// the replacement of the master key.
TEST_F(Liaison, ListeRefusEtAnnulation) {
    a1.installer(approbateur());
    auto liste = demandes_ajout(*a1.etat);
    ASSERT_TRUE(liste) << liste.error();
    ASSERT_EQ(liste->size(), 2u);
    EXPECT_EQ((*liste)[0]["id"], "dem-1");
    EXPECT_EQ((*liste)[0]["plateforme"], "linux");  // members this side does not read pass through
    service.scripter_une_fois("GET", "/appareils/demandes", {500, R"({"erreur":"x"})"});
    // A failed listing gives null and not an error, so a caller has to tell null from an empty
    // array, which means that no request is open.
    EXPECT_EQ(erreur_liaison(demandes_ajout(*a1.etat)), "réussite : null");

    EXPECT_EQ(erreur_liaison(refuser_appareil(*a1.etat, "dem-1")), "réussite : null");
    EXPECT_EQ(demandes_ajout(*a1.etat)->size(), 1u);
    // The refused device is not told: its request now answers as unknown, which it treats as not
    // yet approved.
    EXPECT_EQ(erreur_liaison(attendre()), "réussite : " + attendu(false));
    EXPECT_EQ(erreur_liaison(refuser_appareil(*a1.etat, "dem-1")), "réussite : null");  // gone already: 404
    // A refusal posts to the confirmation path too. Only the 404 of a vanished request passes as
    // success; this 500 is reported, and dem-2 stays in the list.
    service.scripter_une_fois("POST", "/appareils/demandes/dem-2/confirmer", {500, R"({"erreur":"x"})"});
    EXPECT_EQ(erreur_liaison(refuser_appareil(*a1.etat, "dem-2")), "Refusé par le service (500 x).");
    EXPECT_EQ(demandes_ajout(*a1.etat)->size(), 1u);

    // Asks the service for its requests afresh on each call, so the count can be compared before
    // and after a cancellation.
    auto annulations = [&] {
        return std::ranges::count_if(
            service.requetes(), [](const auto& q) { return q.chemin == "/identite/annuler-remplacement"; });
    };
    // With no replacement waiting there is nothing to sign, and the call succeeds without posting
    // a cancellation.
    EXPECT_EQ(erreur_liaison(annuler_remplacement(*a1.etat)), "réussite : null");
    EXPECT_EQ(annulations(), 0);
    service.avec_modele(
        [](fakes::ModeleE2e& m) { m.definir_cle_en_attente(test::compte, std::string(43, 'A')); });
    essai::AppareilEssai sans_cle(service);
    auto client_sans_cle = approbateur();
    client_sans_cle.cle_maitre.reset();
    sans_cle.installer(std::move(client_sans_cle));
    EXPECT_EQ(erreur_liaison(annuler_remplacement(*sans_cle.etat)), texte_non_atteste);
    EXPECT_EQ(erreur_liaison(annuler_remplacement(*a1.etat)), "réussite : null");
    // Kept in a named variable because `envoi` is an iterator into it; searching the returned list
    // directly would leave the iterator dangling.
    const auto requetes = service.requetes();
    // One, not two: the device without the master key stopped before sending. The assertion also
    // guarantees that the search below finds an entry to dereference.
    ASSERT_EQ(annulations(), 1);
    const auto envoi = std::ranges::find_if(
        requetes, [](const auto& q) { return q.chemin == "/identite/annuler-remplacement"; });
    // Ed25519 gives the same signature for the same key and message, so the body can be compared
    // exactly, which also shows that it has no other member.
    EXPECT_EQ(
        JsonE2e::parse(envoi->corps),
        (JsonE2e{
            {"signature",
             "24lrMt325zmC3SrG6O64F9P_oHoJlwv3JM4fjZZ7Ln3jkF0s2qGiYbEAFsuc-7AK45m1Q9ygAqXMuZO9Z-ueDw"}}));
    EXPECT_EQ(erreur_liaison(annuler_remplacement(*a1.etat)),
              "réussite : null");  // the service dropped the key
    // The count has not moved, so the last call saw that no replacement was waiting and posted
    // nothing.
    EXPECT_EQ(annulations(), 1);
}

}  // namespace
}  // namespace tarvenn::e2e
