// The gateway's plain logic: the configuration rewritten for the engine 1.0 (from the text the program really
// writes), the account lines it reads, the account that carries a call, and where the gateway is found.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "fakes/dossier_temporaire.h"
#include "moteur/configuration_moteur.h"
#include "moteur/passerelle/chemin_passerelle.h"
#include "moteur/passerelle/comptes_passerelle.h"
#include "moteur/passerelle/configuration_passerelle.h"
#include "moteur/passerelle/trace_sip.h"

namespace tarvenn::moteur::passerelle {
namespace {

// The lines of `texte` whose key is `cle`, as their values.
std::vector<std::string> valeurs(const std::string& texte, const std::string& cle) {
    // The key is everything before the first space, compared whole, so asking for `module` does
    // not also return `module_app` or `module_path`. Values come back in the order of the text and
    // a repeated key gives one entry per line, which lets the tests check both order and
    // duplicates.
    std::vector<std::string> trouvees;
    std::istringstream lignes(texte);
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        // On a line without a space, `espace` is npos: the whole line is then the key, the search
        // below also finds nothing, and the value is an empty string rather than a skipped line.
        auto espace = ligne.find(' ');
        if (ligne.substr(0, espace) != cle) continue;
        auto debut = ligne.find_first_not_of(' ', espace);
        trouvees.push_back(debut == std::string::npos ? "" : ligne.substr(debut));
    }
    return trouvees;
}

// Names are held without the ".so" suffix that the configuration lines carry. "pulse" is
// deliberately not in the set, since a test below relies on its module line being dropped.
const std::set<std::string> modules_1_0 = {"g711", "opus",      "stun", "turn",    "ice",
                                           "srtp", "dtls_srtp", "mwi",  "sndfile", "uuid",
                                           "menu", "ctrl_tcp",  "alsa", "ausine",  "aubridge"};

// Handed to the rewriting as its test for an available module, so the results do not depend on
// what is installed on the machine. The view is copied into a string because a plain
// `std::set<std::string>` cannot be searched with a `string_view`.
bool present(std::string_view nom) {
    return modules_1_0.contains(std::string(nom));
}

// The configuration the program writes, with a microphone, DNS servers and a trust file.
std::string configuration_du_programme() {
    ConfigurationMoteur config;
    config.dossier = "/d/moteur";
    config.dossier_enregistrements = "/d/enregistrements-en-cours";
    config.dossier_modules = "/chez/le/programme";
    config.micro = "alsa_input.usb";
    config.haut_parleur = "alsa_output.usb";
    // One server without a port, one with its own port and one bare IPv6 address: three forms that
    // the rewriting has to bring to a single "address:port" form.
    config.serveurs_dns = {"192.0.2.53", "192.0.2.54:5353", "2001:db8::1"};
    config.fichier_ca = "/d/moteur/standard-ca.pem";
    config.uuid_instance = "0f8fad5b-d9cb-469f-a165-70867728950e";
    config.sndfile = true;
    config.gain_micro = 3;
    auto texte = texte_configuration(config, 41000, std::nullopt);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns a string. On failure the error is recorded and the caller goes on with
    // an empty text.
    EXPECT_TRUE(texte.has_value());
    return texte.value_or("");
}

TEST(ConfigurationPasserelleTest, ReecritCeQueLeMoteur10NeConnaitPas) {
    // Two control ports are in play: 41000, already in the program's text, and 42000, given here
    // for the engine. The first must come back as `port_public` and the second must replace it in
    // the rewritten text.
    auto reecrite =
        reecrire_configuration(configuration_du_programme(), "/usr/lib/baresip/modules", 42000, present);
    ASSERT_TRUE(reecrite.has_value()) << reecrite.error();
    const auto& t = reecrite->texte;
    EXPECT_EQ(reecrite->port_public, 41000);
    EXPECT_EQ(reecrite->fichier_ca, std::filesystem::path("/d/moteur/standard-ca.pem"));
    // The new module path has to be the very first line, padding included. The count below then
    // proves that the program's own path, "/chez/le/programme", was replaced and not left as a
    // second entry.
    EXPECT_TRUE(t.starts_with("module_path             /usr/lib/baresip/modules\n")) << t;
    EXPECT_EQ(valeurs(t, "module_path").size(), 1u);
    EXPECT_EQ(valeurs(t, "ctrl_tcp_listen"), std::vector<std::string>{"127.0.0.1:42000"});
    // A missing port becomes 53, an explicit one is kept, and the IPv6 address gains brackets so
    // that its last colon can only introduce the port.
    EXPECT_EQ(valeurs(t, "dns_server"),
              (std::vector<std::string>{"192.0.2.53:53", "192.0.2.54:5353", "[2001:db8::1]:53"}));
    // The named devices "alsa_input.usb" and "alsa_output.usb" do not survive: source, player and
    // alert all end up on the default ALSA device.
    EXPECT_EQ(valeurs(t, "audio_source"), std::vector<std::string>{"alsa,default"});
    EXPECT_EQ(valeurs(t, "audio_player"), std::vector<std::string>{"alsa,default"});
    EXPECT_EQ(valeurs(t, "audio_alert"), std::vector<std::string>{"alsa,default"});
    // Modules that engine lacks are left out, the driver's module is loaded before the applications.
    EXPECT_EQ(valeurs(t, "module"),
              (std::vector<std::string>{"g711.so", "opus.so", "stun.so", "turn.so", "ice.so", "srtp.so",
                                        "dtls_srtp.so", "mwi.so", "sndfile.so", "uuid.so", "alsa.so"}));
    EXPECT_EQ(valeurs(t, "module_app"), (std::vector<std::string>{"menu.so", "ctrl_tcp.so"}));
    // Positions in the text are compared, not just membership. If "alsa.so" were missing, `find`
    // would return npos, the largest value, and the check would fail as well.
    EXPECT_LT(t.find("alsa.so"), t.find("module_app"));
    // The rest is kept as the program wrote it.
    EXPECT_EQ(valeurs(t, "sip_cafile"), std::vector<std::string>{"/d/moteur/standard-ca.pem"});
    EXPECT_EQ(valeurs(t, "snd_path"), std::vector<std::string>{"/d/enregistrements-en-cours"});
    // No sample rate is forced for a real sound device. The next test shows the case where one is
    // added.
    EXPECT_TRUE(valeurs(t, "ausrc_srate").empty());
}

TEST(ConfigurationPasserelleTest, PilotesDEssaiGardesAvecLeursModulesEtLeurFormat) {
    // Written by hand with drivers other than ALSA and no module line for them, so the rewriting
    // must add "ausine.so" and "aubridge.so" itself.
    std::string texte =
        "ctrl_tcp_listen 127.0.0.1:5000\naudio_source ausine,440\naudio_player aubridge,spk\n"
        "audio_alert aubridge,alerte\nmodule g711.so\nmodule pulse.so\nmodule_app ctrl_tcp.so\n";
    auto reecrite = reecrire_configuration(texte, "/m", 6000, present);
    ASSERT_TRUE(reecrite.has_value());
    const auto& t = reecrite->texte;
    EXPECT_EQ(valeurs(t, "audio_source"), std::vector<std::string>{"ausine,440"});
    // Choosing `ausine` as the source brings its format along: 48000 Hz and two channels, neither
    // of which is in the input text.
    EXPECT_EQ(valeurs(t, "ausrc_srate"), std::vector<std::string>{"48000"});
    EXPECT_EQ(valeurs(t, "ausrc_channels"), std::vector<std::string>{"2"});
    EXPECT_EQ(valeurs(t, "audio_player"), std::vector<std::string>{"aubridge,spk"});
    // "pulse.so" is gone because `present` refuses it, and the driver modules follow the ones that
    // were kept. "aubridge.so" appears once although both the player and the alert use that
    // driver.
    EXPECT_EQ(valeurs(t, "module"), (std::vector<std::string>{"g711.so", "aubridge.so", "ausine.so"}));
    // The input has no `sip_cafile` line, so no trust file is reported, in contrast with the first
    // test.
    EXPECT_FALSE(reecrite->fichier_ca.has_value());
}

TEST(ConfigurationPasserelleTest, SansPortDeControleLocalRefusee) {
    for (std::string texte : {"poll_method poll\n", "ctrl_tcp_listen 0.0.0.0:5000\n",
                              "ctrl_tcp_listen 127.0.0.1:x\n", "ctrl_tcp_listen 127.0.0.1:70000\n"}) {
        EXPECT_FALSE(reecrire_configuration(texte, "/m", 6000, present).has_value()) << texte;
    }
}

TEST(ConfigurationPasserelleTest, CopieEcriteDansUnDossierPrive) {
    fakes::DossierTemporaire donnees;
    auto dossier = donnees.chemin() / "moteur";
    std::filesystem::create_directories(dossier);
    donnees.ecrire("moteur/config", "ctrl_tcp_listen 127.0.0.1:5000\n");
    donnees.ecrire("moteur/uuid", "0f8fad5b-d9cb-469f-a165-70867728950e");
    // The copy goes into a subfolder that does not exist yet, so `ecrire_copie_configuration` has
    // to create it with the right permissions.
    auto copie = dossier / "passerelle";
    auto ecrite = ecrire_copie_configuration(dossier, copie, "/usr/lib/baresip/modules", 6000);
    ASSERT_TRUE(ecrite.has_value()) << ecrite.error();
    // The `struct` keyword is required here: the system header declares both a type and a function
    // called `stat`, and the bare name means the function.
    struct stat infos {};
    ASSERT_EQ(stat(copie.c_str(), &infos), 0);
    // `st_mode` also holds the file type bits; the mask leaves only the permissions. 0700 gives
    // access to the owner and nobody else.
    EXPECT_EQ(infos.st_mode & 0777, 0700u);
    // `file_size` throws on a missing file, so these lines check that the account and contact
    // files exist as well as that they are empty.
    EXPECT_EQ(std::filesystem::file_size(copie / "accounts"), 0u);
    EXPECT_EQ(std::filesystem::file_size(copie / "contacts"), 0u);
    // The identifier written above is 36 characters long, 32 hexadecimal digits and 4 hyphens, so
    // this size means it was carried over without an added line ending.
    EXPECT_EQ(std::filesystem::file_size(copie / "uuid"), 36u);
    // A source folder that does not exist is an error even though the destination is already there
    // from the successful call.
    EXPECT_FALSE(ecrire_copie_configuration(donnees.chemin() / "absent", copie, "/m", 6000).has_value());
}

TEST(ComptesPasserelleTest, LignesDeCompteLues) {
    struct Cas {
        std::string ligne;
        std::string aor;
        std::string domaine;
        bool tls;
        std::string hote_tls;
        uint16_t port_tls;
        uint32_t regint;
    };
    // What the cases pin down: without TLS the TLS host and port are still filled in, with 5061 as
    // the default. The domain is lowercased while the address of record keeps its case. An
    // explicit port serves as the TLS port too. A "sips:" outbound proxy turns TLS on despite
    // `transport=tcp` and supplies the TLS host. IPv6 brackets stay in `domaine` but leave
    // `hote_tls`. A missing `regint` reads as 0.
    const std::vector<Cas> cas = {
        {"\"Cabinet\" <sip:alice@127.0.0.1;transport=udp>;auth_pass=x;regint=600;mwi=yes",
         "sip:alice@127.0.0.1", "127.0.0.1", false, "127.0.0.1", 5061, 600},
        {"<sip:p-12@PBX.example:5070;transport=tls>;auth_pass=x;regint=30", "sip:p-12@PBX.example:5070",
         "pbx.example:5070", true, "pbx.example", 5070, 30},
        {"<sip:bob@d.example;transport=tcp>;auth_pass=x;outbound=\"sips:proxy.example;lr\";regint=600",
         "sip:bob@d.example", "d.example", true, "proxy.example", 5061, 600},
        {"<sip:carl@[2001:db8::5]:5063;transport=tls>;auth_pass=x", "sip:carl@[2001:db8::5]:5063",
         "[2001:db8::5]:5063", true, "2001:db8::5", 5063, 0},
    };
    for (const auto& c : cas) {
        auto compte = lire_ligne_compte(c.ligne);
        ASSERT_TRUE(compte.has_value()) << c.ligne;
        EXPECT_EQ(compte->aor, c.aor);
        EXPECT_EQ(compte->domaine, c.domaine);
        EXPECT_EQ(compte->tls, c.tls) << c.ligne;
        EXPECT_EQ(compte->hote_tls, c.hote_tls);
        EXPECT_EQ(compte->port_tls, c.port_tls);
        EXPECT_EQ(compte->regint, c.regint);
    }
    // Refused lines: those without a SIP address in angle brackets, and "<sip:alice>", which has a
    // user but no host.
    for (std::string mauvaise : {"garbage<<", "<alice>", "sans adresse", "<sip:alice>"})
        EXPECT_FALSE(lire_ligne_compte(mauvaise).has_value()) << mauvaise;
}

TEST(ComptesPasserelleTest, CompteQuiPorteUnAppel) {
    ComptesPasserelle comptes;
    EXPECT_FALSE(comptes.pour_appel("sip:15@a").has_value());
    // The order of these additions matters to the results below. Two accounts share the host
    // pbx.example and differ by port, and the one with the longest `regint` sits in the middle, so
    // being first or last cannot explain why it is chosen.
    comptes.ajouter(*lire_ligne_compte("<sip:p-12@pbx.example:5080;transport=tcp>;auth_pass=x;regint=30"));
    comptes.ajouter(*lire_ligne_compte("<sip:alice@centrex.example;transport=udp>;auth_pass=x;regint=600"));
    comptes.ajouter(*lire_ligne_compte("<sip:bob@pbx.example;transport=udp>;auth_pass=x;regint=30"));
    struct Cas {
        std::string uri;
        std::string aor;
    };
    // The port takes part in the match: with 5080 the call goes to p-12, without it to bob,
    // whatever the case of the host. Parameters such as `user=phone` do not disturb the match. An
    // unknown domain falls back to alice, the account with `regint=600`, rather than to none.
    for (const auto& c : std::vector<Cas>{
             {"sip:101@pbx.example:5080", "sip:p-12@pbx.example:5080"},
             {"sip:101@PBX.example", "sip:bob@pbx.example"},
             {"sip:0611223344@centrex.example;user=phone", "sip:alice@centrex.example"},
             {"sip:0611223344@ailleurs.example", "sip:alice@centrex.example"},
         }) {
        auto compte = comptes.pour_appel(c.uri);
        ASSERT_TRUE(compte.has_value());
        EXPECT_EQ(compte->aor, c.aor) << c.uri;
    }
    // The account is removed by its address with the transport parameter still attached, although
    // its `aor` was read without it. With alice gone, p-12 and bob both have a `regint` of 30, and
    // the fallback is p-12, which was added first.
    comptes.retirer("sip:alice@centrex.example;transport=udp");
    EXPECT_EQ(comptes.pour_appel("sip:1@ailleurs.example")->aor, "sip:p-12@pbx.example:5080");
}

TEST(CheminPasserelleTest, TrouveeSeulementExecutable) {
    fakes::DossierTemporaire dossier;
    EXPECT_FALSE(chemin_passerelle_dans(dossier.chemin()).has_value());
    auto chemin = dossier.ecrire("tarvenn-moteur", "#!/bin/sh\n");
    // The file now exists but has no execute bit, so it must still count as not found.
    EXPECT_FALSE(chemin_passerelle_dans(dossier.chemin()).has_value());
    // `add` keeps the read and write bits; the default option would replace them with the execute
    // bit alone.
    std::filesystem::permissions(chemin, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(chemin_passerelle_dans(dossier.chemin()), std::filesystem::path(chemin));
}

// The engine appends its account's address parameters to every address it dials: the address the program
// gives keeps only those the account does not add, so that the request carries one transport.
TEST(ComptesPasserelleTest, AdresseComposeeSansLesParametresDuCompte) {
    const auto compte = lire_ligne_compte("<sip:p-12@pbx.example:5080;transport=tcp>;auth_pass=x;regint=30");
    ASSERT_TRUE(compte.has_value());
    // Only what stands inside the angle brackets after the host is kept, with its leading
    // semicolon. `auth_pass` and `regint` come after the bracket and belong to the account, not to
    // its address.
    EXPECT_EQ(compte->parametres_uri, ";transport=tcp");
    struct Cas {
        const char* uri;
        const char* parametres;
        const char* attendu;
    };
    // A parameter is removed only when both name and value match the account's, ignoring case and
    // wherever it stands. A different value stays: `transport=tcp` survives an account that has
    // `transport=udp`. Other parameters, and headers after "?", are untouched, and an account
    // without parameters changes nothing.
    for (const auto& c : std::initializer_list<Cas>{
             {"sip:201@pbx.example:5080;transport=tcp", ";transport=tcp", "sip:201@pbx.example:5080"},
             {"sip:201@pbx.example;Transport=TCP;ligne=l-2", ";transport=tcp", "sip:201@pbx.example;ligne=l-2"},
             {"sip:201@pbx.example;ligne=l-2;transport=tls", ";transport=tls", "sip:201@pbx.example;ligne=l-2"},
             {"sip:201@pbx.example;ligne=l-2", ";transport=udp", "sip:201@pbx.example;ligne=l-2"},
             {"sip:201@pbx.example;transport=tcp", ";transport=udp", "sip:201@pbx.example;transport=tcp"},
             {"sip:201@pbx.example;transport=tcp", "", "sip:201@pbx.example;transport=tcp"},
             {"sip:201@pbx.example;transport=tcp?X-a=b", ";transport=tcp", "sip:201@pbx.example?X-a=b"},
         })
        EXPECT_EQ(sans_parametres_du_compte(c.uri, c.parametres), c.attendu) << c.uri;
}

// The engine's "-s" output, cut anywhere: each call's dialog tags, and an INVITE left without a final answer.
TEST(TraceSipTest, TagsDesDialoguesEtInviteEnCours) {
    // Wraps a message the way the trace prints it: a colour code, a "#" line and the two endpoints
    // before it, a colour reset after it. The reader has to find the SIP text within this
    // dressing.
    auto message = [](const std::string& debut, const std::string& entetes) {
        return "\x1b[36;1m#\nUDP 127.0.0.1:5060 -> 127.0.0.1:5070\n" + debut + "\r\n" + entetes +
               "Content-Length: 0\r\n\r\n\x1b[;m\n";
    };
    const std::string sortant = "Call-ID: c1\r\nCSeq: 1 INVITE\r\n";
    // Two dialogs are mixed with ordinary log lines. In c1 the engine is the caller; in e1 it is
    // called, and that INVITE uses the compact header names f, t, i and k, while its answer uses
    // the long ones. Both spellings must lead to the same dialog.
    std::string texte = "baresip is ready.\ncall: connecting to 'sip:201@pbx'..\n" +
                        message("INVITE sip:201@pbx SIP/2.0",
                                "From: <sip:p-12@pbx>;tag=nous\r\nTo: <sip:201@pbx>\r\n" + sortant) +
                        "call: SIP Progress\n" +
                        message("SIP/2.0 200 OK",
                                "From: <sip:p-12@pbx>;tag=nous\r\nTo: <sip:201@pbx>;tag=eux\r\n"
                                "Supported: timer, gruu\r\n" + sortant) +
                        message("INVITE sip:p-12@ici SIP/2.0",
                                "f: <sip:06@pbx>;tag=client\r\nt: <sip:p-12@pbx>\r\ni: e1\r\nCSeq: 7 INVITE\r\n"
                                "k: outbound, Replaces\r\n") +
                        message("SIP/2.0 200 OK",
                                "From: <sip:06@pbx>;tag=client\r\nTo: <sip:p-12@pbx>;tag=moi\r\nCall-ID: e1\r\n"
                                "CSeq: 7 INVITE\r\n") +
                        // A re-INVITE of the first call, not answered yet.
                        message("INVITE sip:201@ailleurs SIP/2.0",
                                "From: <sip:p-12@pbx>;tag=nous\r\nTo: <sip:201@pbx>;tag=eux\r\nCall-ID: c1\r\n"
                                "CSeq: 2 INVITE\r\n");
    TraceSip trace;
    // Seven bytes at a time puts cuts inside colour codes, header names and line endings, so the
    // reader must keep unfinished input between calls. `substr` shortens the last piece by itself.
    for (std::size_t pos = 0; pos < texte.size(); pos += 7)
        trace.ajouter(std::string_view(texte).substr(pos, 7));
    auto c1 = trace.tags("c1");
    ASSERT_TRUE(c1.has_value());
    // From and To keep naming the caller and the called party in answers too. The engine's tag is
    // therefore the From tag in c1, which it placed, but the To tag in e1, which it received.
    EXPECT_EQ(c1->local, "nous");
    EXPECT_EQ(c1->distant, "eux");
    auto e1 = trace.tags("e1");
    ASSERT_TRUE(e1.has_value());
    EXPECT_EQ(e1->local, "moi");
    EXPECT_EQ(e1->distant, "client");
    // The 200 OK settled CSeq 1, but the later INVITE with CSeq 2 has no answer, so c1 is pending
    // again. In e1 the single INVITE was answered.
    EXPECT_TRUE(trace.dialogue("c1")->invite_en_cours);
    EXPECT_FALSE(trace.dialogue("e1")->invite_en_cours);
    EXPECT_FALSE(trace.tags("inconnu").has_value());
    // The call the engine placed, not the one it received nor a re-INVITE.
    EXPECT_EQ(trace.appels_composes(), 1u);
    EXPECT_EQ(trace.dernier_appel_compose(), "c1");
    // Who takes a replacement of its dialog: the colleague's answer names no "replaces", the caller does.
    EXPECT_EQ(trace.dialogue("c1")->remplacement_distant, std::optional<bool>(false));
    // The capability came in the compact header "k" and was written "Replaces", so neither the
    // short name nor the capital letter may hide it. Comparing with a filled optional also tells a
    // known "no" from no value, since an empty optional equals neither.
    EXPECT_EQ(trace.dialogue("e1")->remplacement_distant, std::optional<bool>(true));

    // The value sits inside a URI header, so its own separators are escaped: "@" becomes %40, ";"
    // becomes %3B and "=" becomes %3D. The other side's tag goes into `to-tag` and the engine's
    // into `from-tag`.
    EXPECT_EQ(refer_to_remplacement("sip:201@pbx;transport=tcp", "a1@h", {"nous", "eux"}),
              "<sip:201@pbx;transport=tcp?Replaces=a1%40h%3Bto-tag%3Deux%3Bfrom-tag%3Dnous>");
    // Brackets already present are not doubled, and the existing header "X=1" is dropped in favour
    // of Replaces.
    EXPECT_EQ(refer_to_remplacement("<sip:201@pbx?X=1>", "c", {"n", "e"}),
              "<sip:201@pbx?Replaces=c%3Bto-tag%3De%3Bfrom-tag%3Dn>");
}

// A call the engine announced but never sent (a dial that failed before its INVITE) does not make the next
// incoming call a placed one: holding that call stays the program's own hold, never the other side's.
TEST(TraceSipTest, AppelAnnonceSansInviteNeCompteQueLuiMeme) {
    // This form also carries a body. Content-Length must be its exact size, because the colour
    // reset follows the last byte directly with no line ending of its own.
    auto message = [](const std::string& debut, const std::string& entetes, const std::string& corps = "") {
        return "\x1b[36;1m#\nUDP 127.0.0.1:5060 -> 127.0.0.1:5070\n" + debut + "\r\n" + entetes +
               "Content-Length: " + std::to_string(corps.size()) + "\r\n\r\n" + corps + "\x1b[;m\n";
    };
    const std::string sdp_tenu = "v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio 4000 RTP/AVP 0\r\na=sendonly\r\n";
    // The first announcement, for 999, has no INVITE behind it, and the next INVITE in the trace
    // is an incoming one for p-12. Further on, the engine's hold has CSeq 1 after the caller's 7:
    // each side of a dialog numbers its own requests, so a lower number does not mean an older
    // message.
    const std::string texte =
        "call: connecting to 'sip:999@injoignable;transport=udp'..\n"
        // A call comes in, is answered, then held by the program.
        + message("INVITE sip:p-12@ici SIP/2.0",
                  "From: <sip:06@pbx>;tag=client\r\nTo: <sip:p-12@pbx>\r\nCall-ID: e1\r\nCSeq: 7 INVITE\r\n") +
        message("SIP/2.0 200 OK",
                "From: <sip:06@pbx>;tag=client\r\nTo: <sip:p-12@pbx>;tag=moi\r\nCall-ID: e1\r\nCSeq: 7 INVITE\r\n") +
        message("INVITE sip:06@ailleurs SIP/2.0",
                "From: <sip:p-12@pbx>;tag=moi\r\nTo: <sip:06@pbx>;tag=client\r\nCall-ID: e1\r\nCSeq: 1 INVITE\r\n",
                sdp_tenu) +
        // Then the program places a call.
        "call: connecting to 'sip:201@pbx;transport=udp'..\n" +
        message("INVITE sip:201@pbx;transport=udp SIP/2.0",
                "From: <sip:p-12@pbx>;tag=nous\r\nTo: <sip:201@pbx>\r\nCall-ID: c1\r\nCSeq: 1 INVITE\r\n");
    TraceSip trace;
    trace.ajouter(texte);
    // Two announcements but one placed call: only the one followed by its own INVITE, c1, is
    // counted.
    EXPECT_EQ(trace.appels_composes(), 1u);
    EXPECT_EQ(trace.dernier_appel_compose(), "c1");
    auto e1 = trace.tags("e1");
    ASSERT_TRUE(e1.has_value());
    // Had e1 been taken for a placed call, the caller's tag "client" would be here instead.
    EXPECT_EQ(e1->local, "moi");
    auto observations = trace.prendre_observations();
    // Opening INVITEs give no observation; the hold inside e1 is the only one. The size is
    // asserted first because `front` on an empty container is undefined.
    ASSERT_EQ(observations.size(), 1u);
    EXPECT_EQ(observations.front().genre, ObservationSip::Genre::reinvite_envoye);
}

// One dialog seen through, placed by the engine and received by it: which tag is the engine's, who sends each
// re-INVITE, the answer to the engine's own one, who ended the dialog.
TEST(TraceSipTest, UnDialogueVuDesDeuxSens) {
    const std::string sdp_tenu = "v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio 4000 RTP/AVP 0\r\na=sendonly\r\n";
    // No direction attribute at all, which SDP defines as sending and receiving. This is how the
    // other side's offer differs from the hold above.
    const std::string sdp_repris = "v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio 4002 RTP/AVP 0\r\n";
    struct Cas {
        const char* nom;
        bool compose;
        bool bye_du_moteur;
    };
    for (const auto& c : std::initializer_list<Cas>{
             {"composé, raccroché ici", true, true},
             {"composé, raccroché là-bas", true, false},
             {"reçu, raccroché ici", false, true},
             {"reçu, raccroché là-bas", false, false},
         }) {
        SCOPED_TRACE(c.nom);
        // The engine's tag is "nous", the other side's "eux", whoever called.
        auto entetes = [&](bool du_moteur, bool avec_to, const std::string& cseq) {
            // `du_moteur` tells who sent the request, not who sent the message at hand: an answer
            // repeats the From and To of its request. `avec_to` is false for the opening INVITE
            // alone, since the called side has not given its tag yet.
            const std::string nous = "<sip:p-12@pbx>;tag=nous", eux = "<sip:201@pbx>;tag=eux";
            const std::string nous_sans = "<sip:p-12@pbx>", eux_sans = "<sip:201@pbx>";
            return "From: " + (du_moteur ? nous : eux) + "\r\nTo: " +
                   (du_moteur ? (avec_to ? eux : eux_sans) : (avec_to ? nous : nous_sans)) +
                   "\r\nCall-ID: d1\r\nCSeq: " + cseq + "\r\n";
        };
        auto message = [](const std::string& debut, const std::string& entetes, const std::string& corps = "") {
            return "\x1b[36;1m#\nUDP 127.0.0.1:5060 -> 127.0.0.1:5070\n" + debut + "\r\n" + entetes +
                   "Content-Length: " + std::to_string(corps.size()) + "\r\n\r\n" + corps + "\x1b[;m\n";
        };
        const bool appelant = c.compose;  // the first INVITE's sender is the engine
        std::string texte = c.compose ? "call: connecting to 'sip:201@pbx'..\n" : "";
        texte += message(c.compose ? "INVITE sip:201@pbx SIP/2.0" : "INVITE sip:p-12@ici SIP/2.0",
                         entetes(appelant, false, "1 INVITE"));
        texte += message("SIP/2.0 180 Ringing", entetes(appelant, true, "1 INVITE"));
        texte += message("SIP/2.0 200 OK", entetes(appelant, true, "1 INVITE"));
        // The engine holds the call; the other side's own re-INVITE comes before the answer.
        texte += message("INVITE sip:201@ailleurs SIP/2.0", entetes(true, true, "5 INVITE"), sdp_tenu);
        // The two re-INVITEs cross. The 491 answers CSeq 9, the other side's, and must not be
        // taken as the answer to the engine's CSeq 5, which is still waiting until the 200 OK
        // below.
        texte += message("INVITE sip:p-12@ici SIP/2.0", entetes(false, true, "9 INVITE"), sdp_repris);
        texte += message("SIP/2.0 491 Request Pending", entetes(false, true, "9 INVITE"));
        texte += message("SIP/2.0 200 OK", entetes(true, true, "5 INVITE"));
        texte += message("BYE sip:x SIP/2.0", entetes(c.bye_du_moteur, true, "12 BYE"));
        texte += message("SIP/2.0 200 OK", entetes(c.bye_du_moteur, true, "12 BYE"));

        TraceSip trace;
        trace.ajouter(texte);
        const auto tags = trace.tags("d1");
        ASSERT_TRUE(tags.has_value());
        EXPECT_EQ(tags->local, "nous");
        EXPECT_EQ(tags->distant, "eux");
        const auto* d = trace.dialogue("d1");
        EXPECT_EQ(d->compose, c.compose);
        // Both crossed re-INVITEs ended with a final answer, the refusal counting as one, so
        // nothing is pending.
        EXPECT_FALSE(d->invite_en_cours);
        EXPECT_EQ(d->reinvite_moteur, 5u);
        // The status is kept as code and reason, without the protocol version. "491 Request
        // Pending" here would mean the answers were matched without regard to who sent the
        // request.
        EXPECT_EQ(d->reponse_reinvite_moteur, std::optional<std::string>("200 OK"));
        const auto observations = trace.prendre_observations();
        // The order is that of the trace: hold sent, re-INVITE received, end. The received one is
        // reported even though it was refused with 491. The size is asserted because the lines
        // below index without a check.
        ASSERT_EQ(observations.size(), 3u);
        EXPECT_EQ(observations[0].genre, ObservationSip::Genre::reinvite_envoye);
        EXPECT_EQ(observations[0].sens, SensMedia::envoi_seul);
        EXPECT_EQ(observations[1].genre, ObservationSip::Genre::reinvite_recu);
        EXPECT_EQ(observations[1].sens, SensMedia::envoi_reception);
        EXPECT_EQ(observations[2].genre, ObservationSip::Genre::fin_dialogue);
        // The BYE's sender decides this, independently of who placed the call, which is why the
        // four cases cross the two flags.
        EXPECT_EQ(observations[2].par_le_moteur, c.bye_du_moteur);
    }
}

// The audio direction of an offer: the audio stream's own attribute wins over the session's; other streams
// are not read; the older hold form names no direction; a body without audio gives none.
TEST(TraceSipTest, SensAudioDeLOffre) {
    // Ends at session level with no direction attribute, so an "a=" line appended before the first
    // "m=" line applies to the whole session, and one appended after it applies to that stream.
    const std::string tete = "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nc=IN IP4 10.0.0.1\r\nt=0 0\r\n";
    struct Cas {
        std::string corps;
        std::optional<SensMedia> sens;
    };
    for (const auto& c : std::vector<Cas>{
             {tete + "m=audio 4000 RTP/AVP 0\r\n", SensMedia::envoi_reception},
             {tete + "m=audio 4000 RTP/AVP 0\r\na=sendonly\r\n", SensMedia::envoi_seul},
             {tete + "a=inactive\r\nm=audio 4000 RTP/AVP 0\r\n", SensMedia::inactif},
             {tete + "a=sendonly\r\nm=audio 4000 RTP/AVP 0\r\na=sendrecv\r\n", SensMedia::envoi_reception},
             {tete + "m=video 4002 RTP/AVP 96\r\na=sendonly\r\nm=audio 4000 RTP/AVP 0\r\na=recvonly\r\n",
              SensMedia::reception_seule},
             {tete + "m=audio 4000 RTP/AVP 0\r\nm=audio 4004 RTP/AVP 0\r\na=sendonly\r\n",
              SensMedia::envoi_reception},
             {"v=0\r\nc=IN IP4 0.0.0.0\r\nm=audio 4000 RTP/AVP 0\r\n", SensMedia::envoi_seul},
             {tete + "m=video 4002 RTP/AVP 96\r\n", std::nullopt},
             {"", std::nullopt},
         })
        EXPECT_EQ(sens_audio_sdp(c.corps), c.sens) << c.corps;
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
