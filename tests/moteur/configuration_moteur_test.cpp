// The engine's configuration folder and the account lines: golden texts, the optional keys, and the files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "fakes/dossier_temporaire.h"
#include "moteur/compte_sip.h"
#include "moteur/configuration_moteur.h"
#include "moteur/identifiants.h"
#include "fakes/variable_temporaire.h"

namespace tarvenn::moteur {
namespace {

// Lower case matters: the same value in capitals, used in ClesOptionnelles, leaves the instance
// out of the configuration.
constexpr const char* uuid_test = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A file that cannot be opened gives an empty string, so a comparison with a text that is not
// empty also proves that the file exists.
std::string lire(const std::filesystem::path& chemin) {
    std::ifstream f(chemin);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The whole text is compared, so adding, moving or respacing a key in the writer means changing
// this one as well. Only the port and the data folder vary from run to run. The values match
// reference(): the blank microphone gives `pulse,` with no device, and the alert sound uses the
// speaker because no ringing device is set.
std::string attendu_reference(uint16_t port, const std::string& donnees) {
    return "module_path             /usr/lib/baresip/modules\n"
           "poll_method             poll\n"
           "sip_verify_server       yes\n"
           "sip_cafile              " +
           donnees +
           "/standard-ca.pem\n"
           "dns_getaddrinfo         yes\n"
           "net_af                  ipv4\n"
           "call_max_calls          4\n"
           "call_local_timeout      120\n"
           "call_hold_other_calls   yes\n"
           "audio_player            pulse,alsa_output.pci\n"
           "audio_source            pulse,\n"
           "audio_alert             pulse,alsa_output.pci\n"
           "audio_level             no\n"
           "ausrc_format            s16\n"
           "auplay_format           s16\n"
           "auenc_format            s16\n"
           "audec_format            s16\n"
           "audio_buffer            20-160\n"
           "audio_jitter_buffer_type adaptive\n"
           "audio_jitter_buffer_ms  50-300\n"
           "audio_jitter_buffer_size 100\n"
           "rtp_tos                 184\n"
           "rtp_stats               yes\n"
           "rtcp_mux                no\n"
           "jitter_buffer_wish      6\n"
           "module                  g711.so\n"
           "module                  opus.so\n"
           "module                  auconv.so\n"
           "module                  auresamp.so\n"
           "module                  stun.so\n"
           "module                  turn.so\n"
           "module                  ice.so\n"
           "module                  srtp.so\n"
           "module                  dtls_srtp.so\n"
           "module                  mwi.so\n"
           "module                  mixminus.so\n"
           "module                  pulse.so\n"
           "module                  sndfile.so\n"
           "module                  uuid.so\n"
           "module_app              menu.so\n"
           "module_app              ctrl_tcp.so\n"
           "ctrl_tcp_listen         127.0.0.1:" +
           std::to_string(port) +
           "\n"
           "menu_bell               no\n"
           "statmode_default        off\n"
           "snd_path                " +
           donnees +
           "/enregistrements-en-cours\n"
           "ring_aufile             sonnerie.wav\n"
           "callwaiting_aufile      signal-attente.wav\n"
           "audio_path              " +
           donnees +
           "/moteur\n"
           "ringback_aufile         retour-appel.wav\n"
           "busy_aufile             occupation.wav\n"
           "error_aufile            none\n"
           "notfound_aufile         none\n"
           "tarvenn_instance        " +
           uuid_test +
           "\n"
           "opus_bitrate            28000\n"
           "opus_stereo             no\n"
           "opus_sprop_stereo       no\n"
           "opus_application        voip\n";
}

// The test framework builds a new fixture for each test, so every test starts with its own data
// folder and may leave files in it.
class ConfigurationMoteurTest : public ::testing::Test {
  protected:
    // The speaker's name is padded and the microphone's is blank on purpose: the first must be
    // trimmed, the second must count as no choice. Tests change the copy they receive.
    ConfigurationMoteur reference() const {
        ConfigurationMoteur c;
        c.dossier = donnees() / "moteur";
        c.dossier_enregistrements = donnees() / "enregistrements-en-cours";
        c.haut_parleur = " alsa_output.pci ";
        c.micro = "   ";
        c.fichier_ca = donnees() / "standard-ca.pem";
        c.uuid_instance = uuid_test;
        c.sndfile = true;
        return c;
    }
    std::filesystem::path donnees() const { return dossier_.chemin(); }
    fakes::DossierTemporaire dossier_;
};

TEST_F(ConfigurationMoteurTest, DossierDeReference) {
    // Declared before the configuration because the callback below keeps a reference to it.
    std::vector<std::filesystem::path> tonalites_ecrites;
    auto config = reference();
    config.ecrire_tonalites = [&](const std::filesystem::path& d) { tonalites_ecrites.push_back(d); };
    std::filesystem::create_directories(config.dossier);
    // An older identity is already in place, so the check on `uuid` further down proves that the
    // file is overwritten, not merely created when absent.
    std::ofstream(config.dossier / "uuid") << "ancien";
    auto r = ecrire_configuration_moteur(config);
    ASSERT_TRUE(r.has_value()) << r.error();
    // The port is chosen during the call and returned with the text, so the expected text can only
    // be built afterwards.
    EXPECT_NE(r->port, 0);
    EXPECT_EQ(r->texte, attendu_reference(r->port, donnees().string()));
    EXPECT_EQ(lire(config.dossier / "config"), r->texte);
    // Both files must exist and be empty: file_size throws on a file that is not there, which
    // fails the test as well.
    EXPECT_EQ(std::filesystem::file_size(config.dossier / "accounts"), 0u);
    EXPECT_EQ(std::filesystem::file_size(config.dossier / "contacts"), 0u);
    EXPECT_EQ(lire(config.dossier / "uuid"), uuid_test);
    EXPECT_TRUE(std::filesystem::is_directory(config.dossier_enregistrements));
    // The mode must be exactly 0700, with no right for the group or for others; a folder created
    // under the usual umask would fail.
    for (const auto& d : {config.dossier, config.dossier_enregistrements})
        EXPECT_EQ(std::filesystem::status(d).permissions(), std::filesystem::perms::owner_all) << d;
    // The callback must run exactly once, with the folder that `audio_path` names in the text;
    // otherwise the engine would look for its tones in a folder where none were written.
    EXPECT_EQ(tonalites_ecrites, std::vector<std::filesystem::path>{config.dossier});
}

TEST_F(ConfigurationMoteurTest, ClesOptionnelles) {
    auto config = reference();
    config.uuid_instance = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    config.gain_micro = -6;
    config.keepalive = 25;
    config.itinerance = true;
    config.annulation_echo = true;
    config.sndfile = false;
    config.adresse_sip = "[::1]:5080";
    // The entry with a space is skipped and the two around it are kept in their order, which the
    // search for both lines as one string checks below.
    config.serveurs_dns = {"192.0.2.1:53", "bad server", "192.0.2.2:53"};
    config.sonnerie = "alsa_output.usb";
    // The space in this path makes the `sip_cafile` key disappear, as the list of absent texts
    // checks.
    config.fichier_ca = std::filesystem::path("/tmp/avec espace/ca.pem");
    // With no folder for the tones, `audio_path` is left out and the ringback and busy tones are
    // set to `none`.
    auto t = texte_configuration(config, 4000, std::nullopt);
    ASSERT_TRUE(t.has_value());
    // Strings that span several lines check order and adjacency too: with `sndfile` off,
    // `augain.so` must directly follow `pulse.so`. From `[::1]:5080` the interface becomes `::1`,
    // without brackets or port.
    for (const char* present :
         {"sip_listen              [::1]:5080\n", "net_interface           ::1\n",
          "dns_server              192.0.2.1:53\ndns_server              192.0.2.2:53\n",
          "sip_keepalive           25\n", "augain_level            -6\n", "netroam_interval        2\n",
          "audio_alert             pulse,alsa_output.usb\n",
          "module                  pulse.so\nmodule                  augain.so\n"
          "module                  webrtc_aec.so\nmodule                  netroam.so\n",
          "ringback_aufile         none\nbusy_aufile             none\n"}) {
        EXPECT_NE(t->find(present), std::string::npos) << present;
    }
    for (const char* absent :
         {"sip_cafile", "tarvenn_instance", "uuid.so", "sndfile.so", "audio_path", "bad server"}) {
        EXPECT_EQ(t->find(absent), std::string::npos) << absent;
    }
    // With this address `sip_listen` is still written but `net_interface` is not, unlike the
    // bracketed address above.
    config.adresse_sip = "127.0.0.1";
    t = texte_configuration(config, 4000, std::nullopt);
    EXPECT_NE(t->find("sip_listen              127.0.0.1\n"), std::string::npos);
    EXPECT_EQ(t->find("net_interface"), std::string::npos);
    // A device holding white space is not chosen.
    config.haut_parleur = "alsa output";
    // Without a ringing device the alert falls back to the speaker, and as that name is refused
    // too, both lines end at the comma.
    config.sonnerie.reset();
    t = texte_configuration(config, 4000, std::nullopt);
    EXPECT_NE(t->find("audio_player            pulse,\n"), std::string::npos);
    EXPECT_NE(t->find("audio_alert             pulse,\n"), std::string::npos);
    // A line feed in a folder's path never reaches the file.
    config.dossier_enregistrements = donnees() / "a\nsip_listen x";
    // The text after the line feed would read as a `sip_listen` key of its own. The whole
    // configuration is refused here, whereas a bad device name or DNS server is only left out.
    EXPECT_FALSE(texte_configuration(config, 4000, std::nullopt).has_value());
}

TEST_F(ConfigurationMoteurTest, UuidInvalideRetireLeFichier) {
    auto config = reference();
    // The last group has eleven digits instead of twelve.
    config.uuid_instance = "0f8fad5b-d9cb-469f-a165-70867728950";
    std::filesystem::create_directories(config.dossier);
    // The file on disk holds a valid identity, so its removal depends on the configured value
    // alone. Kept, it would go on giving the engine an identity that the configuration no longer
    // has. The write as a whole still succeeds.
    std::ofstream(config.dossier / "uuid") << uuid_test;
    ASSERT_TRUE(ecrire_configuration_moteur(config).has_value());
    EXPECT_FALSE(std::filesystem::exists(config.dossier / "uuid"));
}

TEST_F(ConfigurationMoteurTest, DossierAvecEspaceDonneDossierPrive) {
    auto config = reference();
    // The space keeps this folder out of `audio_path`, so the tones need another folder whose path
    // has none.
    config.dossier = donnees() / "Application Support" / "moteur";
    // Writes the configuration with the given XDG_RUNTIME_DIR and returns the folder read back
    // from the `audio_path` line, or an empty path on failure. The variable is a local object, so
    // it stays set for the whole call.
    auto tonalites_ecrites = [&](const char* execution) -> std::filesystem::path {
        fakes::VariableTemporaire variable("XDG_RUNTIME_DIR", execution);
        auto r = ecrire_configuration_moteur(config);
        EXPECT_TRUE(r.has_value());
        if (!r) return {};
        auto debut = r->texte.find("audio_path              ");
        if (debut == std::string::npos) return {};
        auto fin = r->texte.find('\n', debut);
        // A key and its padding take 24 columns, so the value starts 24 characters after the start
        // of the line and runs up to the line feed.
        return r->texte.substr(debut + 24, fin - debut - 24);
    };
    auto execution = donnees() / "run";
    std::filesystem::create_directories(execution);
    // The folder is given the rights expected of a runtime folder, open to its owner only, so that
    // it is accepted.
    std::filesystem::permissions(execution, std::filesystem::perms::owner_all);
    // The elements of a braced list are evaluated in order, so the two configurations are written
    // one after the other in the same folder. The empty path of the second case means that no
    // exact place is expected, only a folder whose path holds `tarvenn-tonalites`.
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> cas = {
        {tonalites_ecrites(execution.c_str()), execution / "tarvenn-tonalites"},
        {tonalites_ecrites(nullptr), {}},
    };
    for (const auto& [tonalites, attendu] : cas) {
        if (!attendu.empty()) {
            EXPECT_EQ(tonalites, attendu);
        }
        EXPECT_NE(tonalites.string().find("tarvenn-tonalites"), std::string::npos) << tonalites;
        EXPECT_TRUE(chemin_sans_espace(tonalites));
        // The folder is examined on disk, not just in the text: it must be a directory, owned by
        // the current user, with mode 0700. This matters most for a place such as /tmp, where
        // other users can create entries too.
        struct stat etat {};
        ASSERT_EQ(stat(tonalites.c_str(), &etat), 0);
        EXPECT_TRUE(S_ISDIR(etat.st_mode));
        EXPECT_EQ(etat.st_mode & 0777, 0700u);
        EXPECT_EQ(etat.st_uid, geteuid());
        // A folder made directly under /tmp can lie outside the fixture's own folder, so the test
        // removes it itself.
        if (tonalites.string().starts_with("/tmp/")) std::filesystem::remove_all(tonalites);
    }
}

TEST_F(ConfigurationMoteurTest, EchecEcriture) {
    auto config = reference();
    // A regular file stands where a parent folder is needed, so creation fails whatever the user's
    // rights; removing permissions would not stop root.
    std::ofstream(donnees() / "fichier") << "x";
    config.dossier = donnees() / "fichier" / "moteur";
    auto r = ecrire_configuration_moteur(config);
    ASSERT_FALSE(r.has_value());
    // The error must name the path, so that whoever reads it knows which folder could not be made.
    EXPECT_NE(r.error().find("fichier/moteur"), std::string::npos) << r.error();
}

TEST(ConfigurationMoteur, PetitesRegles) {
    std::string t;
    // Values start at column 24. This key already fills 24 characters, so one space is still
    // added; the 23-character key gets one space as padding, and `k` gets 23, even before an empty
    // value.
    ajouter_cle_config(t, "audio_jitter_buffer_type", "adaptive");
    ajouter_cle_config(t, "a_key_of_twenty_three_c", "v");
    ajouter_cle_config(t, "k", "");
    EXPECT_EQ(t, "audio_jitter_buffer_type adaptive\na_key_of_twenty_three_c v\nk                       \n");
    EXPECT_TRUE(uuid_valide(uuid_test));
    EXPECT_FALSE(uuid_valide("0f8fad5b-d9cb-469f-a165-70867728950g"));
    // The length and the characters are right, but the first dash sits one place too far, so the
    // position of the dashes is checked as well.
    EXPECT_FALSE(uuid_valide("0f8fad5bd-9cb-469f-a165-70867728950e"));
    EXPECT_EQ(chemin_texte("C:\\x\\y"), "C:/x/y");
    // White space goes beyond ASCII: the no-break space U+00A0 counts in a path, and the em space
    // U+2003 is trimmed from a text.
    EXPECT_FALSE(chemin_sans_espace("/a\u00A0b"));
    EXPECT_EQ(texte_non_vide(" \u2003 "), std::nullopt);
    EXPECT_EQ(texte_non_vide(" a "), "a");
    EXPECT_EQ(nom_peripherique(std::nullopt), "");
    // Eight characters are accepted, seven and sixty-five are refused. Letters, digits, dash and
    // underscore pass; the exclamation mark does not.
    EXPECT_TRUE(identifiant_valide("abcd-_09"));
    EXPECT_FALSE(identifiant_valide("abcd-_0"));
    EXPECT_FALSE(identifiant_valide(std::string(65, 'a')));
    EXPECT_FALSE(identifiant_valide("abcdefgh!"));
    auto id = identifiant_aleatoire();
    ASSERT_TRUE(id.has_value());
    // Thirty-two hexadecimal digits hold 128 bits, so two equal identifiers in a row would point
    // to a broken random source and not to chance.
    EXPECT_EQ(id->size(), 32u);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*id, *identifiant_aleatoire());
    EXPECT_EQ(choisir_dossier_modules("/usr/bin/baresip"), std::filesystem::path("/usr/lib/baresip/modules"));
}

TEST(LigneCompte, CompteExterieur) {
    // The quotes and angle brackets leave the display name because they delimit it and the address
    // in the line, while the password is copied unchanged, `<` and `@` included. The proxy has no
    // scheme and receives `sip:`; the empty transport becomes `udp`.
    CompteSip compte{"0262123456",          "p@ss<w0rd", "sip.example.net", "proxy.example.net:5060", "auth1",
                     "Dr \"Hoarau\" <cab>", ""};
    EXPECT_EQ(
        ligne_compte_sip(compte, 600),
        R"("Dr Hoarau cab" <sip:0262123456@sip.example.net;transport=udp>;auth_user=auth1;auth_pass=p@ss<w0rd;outbound="sip:proxy.example.net:5060;lr";regint=600;answermode=manual;audio_codecs=opus/48000/1,PCMA,PCMU;ptime=20;mwi=yes;dtmfmode=rtpevent)");
    // Blank fields count as absent: no `auth_user` and no quoted name are written. The proxy is
    // trimmed and keeps its own `sips:` scheme.
    CompteSip simple{"u", "p", "d", " sips:proxy ", "  ", "   ", "tcp"};
    EXPECT_EQ(
        ligne_compte_sip(simple, 600),
        R"(<sip:u@d;transport=tcp>;auth_pass=p;outbound="sips:proxy;lr";regint=600;answermode=manual;audio_codecs=opus/48000/1,PCMA,PCMU;ptime=20;mwi=yes;dtmfmode=rtpevent)");
    // Line breaks and a trailing backslash never end or escape the quoted name.
    CompteSip nom{"u", "p", "d", "", "", " A\r\nB\\ ", ""};
    // The CR, the LF and the backslash are removed, but the outer spaces stay; only a name that is
    // blank throughout is dropped.
    EXPECT_TRUE(ligne_compte_sip(nom, 600).starts_with("\" AB \" <sip:u@d;transport=udp>"));
    // The address keeps its transport here; the `uadel` and `uastun` commands drop it when they
    // are built.
    EXPECT_EQ(aor_compte(simple), "sip:u@d;transport=tcp");
    EXPECT_EQ(aor_compte(compte), "sip:0262123456@sip.example.net;transport=udp");
}

TEST(LigneCompte, CompteDuStandard) {
    CompteStandard standard{"pbx.example:5070", "p-12", "s3cret"};
    // The STUN address adds `medianat` and `stunserver` over TCP. The TLS line below gets a
    // `turn:` address, which is not a valid STUN one, so both keys are left out, while TLS itself
    // adds mandatory SRTP.
    EXPECT_EQ(ligne_compte_standard(standard, TransportStandard::tcp, "stun:stun.example:3478"),
              "<sip:p-12@pbx.example:5070;transport=tcp>;auth_pass=s3cret;regint=30;answermode=manual;"
              "audio_codecs=PCMU,PCMA;ptime=20;mwi=no;dtmfmode=rtpevent;medianat=stun;stunserver=stun:stun."
              "example:3478");
    EXPECT_EQ(ligne_compte_standard(standard, TransportStandard::tls, "turn:x"),
              "<sip:p-12@pbx.example:5070;transport=tls>;auth_pass=s3cret;regint=30;answermode=manual;"
              "audio_codecs=PCMU,PCMA;ptime=20;mwi=no;dtmfmode=rtpevent;mediaenc=srtp-mand");
    EXPECT_EQ(aor_compte(compte_depuis_standard(standard, TransportStandard::tcp)),
              "sip:p-12@pbx.example:5070;transport=tcp");
    EXPECT_TRUE(uri_stun_valide("stuns:[2001:db8::1]:5349"));
    EXPECT_FALSE(uri_stun_valide("stun:"));
    EXPECT_FALSE(uri_stun_valide("turn:x.example"));
    // The limit is on the whole address: 5 characters of scheme and 196 more make 201, refused;
    // with 195 it is 200, accepted.
    EXPECT_FALSE(uri_stun_valide("stun:" + std::string(196, 'a')));
    EXPECT_TRUE(uri_stun_valide("stun:" + std::string(195, 'a')));
    EXPECT_FALSE(uri_stun_valide("stun:a b"));
}

}  // namespace
}  // namespace tarvenn::moteur
