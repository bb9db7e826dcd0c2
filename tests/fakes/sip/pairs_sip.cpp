/*
 * Starts the SIP peers of the tests, kamailio as registrar and sipp as phones, and writes the
 * scenarios that sipp plays. A scenario function cuts or rewrites a stored file, or assembles XML
 * from the fragment helpers, then writes the result under `dossier` and returns its path, to be
 * given to sipp. The launchers pick ports that look free, wait until the peer listens, and start
 * again when it could not. `lancer_repondeur` and `lancer_appelant` both go through `lancer_sipp`,
 * which adds the options common to every sipp run.
 */
#include "fakes/sip/pairs_sip.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string_view>
#include <thread>

#include "fakes/attente.h"
#include "moteur/outils_moteur.h"

namespace tarvenn::fakes::sip {

namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string and no error.
std::string lire(const std::string& chemin) {
    std::ifstream f(chemin);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The temporary stream closes the file before the path is returned, so a peer started with that
// path reads the whole text.
std::string ecrire(const std::filesystem::path& chemin, const std::string& texte) {
    std::ofstream(chemin) << texte;
    return chemin.string();
}

std::string port_texte(uint16_t port) {
    return std::to_string(port);
}

// A sipp answer without a body to the last request received.
std::string reponse_sans_corps(const std::string& statut) {
    // sipp fills each `[last_...]` line from the message it received last, so this block must
    // directly follow the `recv` it answers; after another message it would answer that one
    // instead.
    return "  <send>\n    <![CDATA[\n      SIP/2.0 " + statut +
           "\n      [last_Via:]\n      [last_From:]\n      [last_To:]\n      [last_Call-ID:]\n"
           "      [last_CSeq:]\n      Content-Length: 0\n\n    ]]>\n  </send>\n";
}

// The SDP of the customer's phone played by sipp (PCMU and telephone events), with a direction attribute
// when `sens` is given.
std::string sdp_client(std::string_view sens = {}) {
    // The text starts with a line break on purpose: placed after the Content-Length line, it makes
    // the empty line that separates the headers from the body.
    std::string sdp = R"(
      v=0
      o=client 1 2 IN IP4 [media_ip]
      s=-
      c=IN IP4 [media_ip]
      t=0 0
      m=audio [media_port] RTP/AVP 0 101
      a=rtpmap:0 PCMU/8000
      a=rtpmap:101 telephone-event/8000
      a=fmtp:101 0-15
      a=ptime:20
)";
    // The direction goes at the end, after the `m=` line, so that it applies to the audio stream.
    if (!sens.empty()) sdp += "      a=" + std::string(sens) + "\n";
    return sdp;
}

// The phone's 200 with its SDP to the INVITE just received: to the first one (`[last_To:]` then gets the
// phone's tag) or to a re-INVITE of the dialog.
std::string reponse_invite_sdp(const std::string& sdp, bool premier, std::string_view allow = {}) {
    // `retrans` makes sipp repeat the 200 over UDP, from 500 ms on, until the ACK arrives. A
    // re-INVITE already carries the phone's tag in its To, so adding one there would give the
    // header two tags.
    return R"(  <send retrans="500">
    <![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:])" +
           std::string(premier ? ";tag=[pid]Client[call_number]" : "") + R"(
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:client@[local_ip]:[local_port]>
)" + (allow.empty() ? std::string() : "      Allow: " + std::string(allow) + "\n") +
           R"(      Content-Type: application/sdp
      Content-Length: [len]
)" + sdp + R"(
    ]]>
  </send>
)";
}

}  // namespace

std::string fichier_donnees(const std::string& nom) {
    return std::string(TARVENN_DONNEES_TEST) + "/sip/" + nom;
}

std::optional<std::string> programme_absent(std::initializer_list<const char*> programmes) {
    // The first missing path is returned, in the order given, so that a test can name it.
    for (const char* p : programmes)
        if (!std::filesystem::exists(p)) return std::string(p);
    return std::nullopt;
}

bool en_ci() {
    const char* ci = std::getenv("CI");
    // Only the exact text "true" counts: an unset variable, "1" or "TRUE" reads as false.
    return ci != nullptr && std::string_view(ci) == "true";
}

bool attendre_ecoute_tcp(uint16_t port, std::chrono::milliseconds limite) {
    return essai::attendre_que([&] { return !moteur::test::ecoutes_tcp(port).empty(); }, limite);
}

bool attendre_fin(moteur::ProcessusMoteur& processus, std::chrono::milliseconds limite) {
    // An empty answer from `a_termine` differs from `true`, so the wait ends only on a definite
    // end of the process.
    return essai::attendre_que([&] { return processus.a_termine() == std::optional<bool>(true); }, limite);
}

std::expected<Registrar, std::string> Registrar::lancer(const std::filesystem::path& dossier,
                                                        uint16_t port_uas) {
    const auto modele = lire(fichier_donnees("kamailio-test.cfg"));
    const auto run = dossier / "kamailio";
    std::filesystem::create_directories(run);
    // A port found free may be taken by another test's peer before kamailio binds it: then it stops, and
    // it starts again on other ports.
    for (int essai = 0; essai < 3; ++essai) {
        const uint16_t port = moteur::test::port_libre();
        if (port == 0) return std::unexpected(std::string("pas de port libre pour kamailio"));
        // The stored configuration uses :5060 for the registrar, :5070 for the answering peer and
        // :5090 for one more port. Each try starts from the untouched template, since the text of
        // the previous try no longer holds these marks.
        auto texte = std::regex_replace(modele, std::regex(":5060"), ":" + port_texte(port));
        texte = std::regex_replace(texte, std::regex(":5070"), ":" + port_texte(port_uas));
        texte = std::regex_replace(texte, std::regex(":5090"), ":" + port_texte(moteur::test::port_libre()));
        const auto cfg = ecrire(run / "kamailio.cfg", texte);
        // `-DD` keeps kamailio in the foreground and `-E` sends its log to the error output, so
        // the child held here is the server itself and not a launcher that exits. Its pid file and
        // run files stay in the test's folder.
        essai::Fils p(essai::demarrer(
            essai::Lancement{{kamailio, "-f", cfg, "-DD", "-E", "-n", "1", "-P", (run / "k.pid").string(),
                              "-Y", run.string(), "-w", run.string()}}));
        if (p.pid() <= 0) return std::unexpected(std::string("kamailio ne démarre pas"));
        Registrar r(std::move(p), port);
        // When nothing listens after 10 s, `r` goes out of scope at the end of this turn and ends
        // its process before the next try starts another one.
        if (moteur::test::attendre_ecoute_udp(port, 10s)) return r;
    }
    return std::unexpected(std::string("kamailio n'écoute pas"));
}

Registrar::Registrar(Registrar&& autre) noexcept
    : processus_(std::move(autre.processus_)), port_(autre.port_) {}

// Its process group ends with `processus_`: asked first, killed after 2 s.
Registrar::~Registrar() = default;

std::string Registrar::adresse() const {
    return "127.0.0.1:" + port_texte(port_);
}

std::expected<moteur::ProcessusMoteur, std::string> lancer_sipp(std::vector<std::string> arguments,
                                                                uint16_t port_local) {
    // `-nd` turns off what sipp does by default with unexpected messages, so what it sends is what
    // the scenario says; `-nostdin` keeps it from reading the keyboard.
    arguments.insert(arguments.end(), {"-i", "127.0.0.1", "-p", port_texte(port_local), "-mi", "127.0.0.1",
                                       "-nd", "-nostdin"});
    // sipp binds its media ports (the one given and the next three) and its control port at start, and exits
    // at once when one is taken: a port found free can be taken by another test before sipp binds it. Such a
    // start is tried again on other ports; a start that reached its SIP port, or is still running, is kept.
    for (int essai = 1;; ++essai) {
        // Each try works on a fresh copy, otherwise the port options of the failed try would
        // remain in the list.
        auto lance = arguments;
        lance.insert(lance.end(), {"-mp", port_texte(moteur::test::port_libre()), "-cp",
                                   port_texte(moteur::test::port_libre())});
        auto p = moteur::ProcessusMoteur::lancer(sipp, lance);
        if (!p) return p;
        bool lie = false;
        essai::attendre_que(
            [&] {
                // The wait ends as soon as the SIP port is bound or the process is over, so a
                // failed start does not cost the full 10 s.
                lie = moteur::test::ecoute_udp(port_local);
                return lie || p->a_termine() == std::optional<bool>(true);
            },
            10s);
        const auto statut = p->statut();
        // Only a process that ended badly without its port being seen bound counts as a failed
        // start. An exit with status 1 before binding is tried again; a short scenario that
        // already ended with status 0 is kept, and so is a process still running, which has no
        // status yet. The third try is returned whatever became of it.
        const bool echec_au_depart = !lie && statut && !(WIFEXITED(*statut) && WEXITSTATUS(*statut) == 0);
        if (!echec_au_depart || essai == 3) return p;
    }
}

std::expected<moteur::ProcessusMoteur, std::string> lancer_repondeur(uint16_t port) {
    // `-rtp_echo` sends the received sound back to the caller, and `-set` gives the scenario's
    // variable `frag` its value.
    auto p = lancer_sipp(
        {"-sf", fichier_donnees("uas-answer.xml"), "-rtp_echo", "-set", "frag", "SIP/2.0 486 Busy Here"},
        port);
    // A failed launch skips this test and is returned below with its own error text.
    if (p && !moteur::test::attendre_ecoute_udp(port, 10s))
        return std::unexpected(std::string("le répondeur sipp n'écoute pas"));
    return p;
}

std::expected<moteur::ProcessusMoteur, std::string> lancer_appelant(const std::string& scenario,
                                                                    const std::string& registrar,
                                                                    const std::string& destinataire,
                                                                    std::vector<std::string> options) {
    // One call (`-m 1`), after which sipp exits, and at most 60 s for the whole run.
    // `destinataire` becomes the scenario's `[service]`, and the caller's own options come after
    // these.
    std::vector<std::string> arguments = {registrar, "-sf", scenario,   "-s", destinataire,
                                          "-m",      "1",   "-timeout", "60"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return lancer_sipp(std::move(arguments), moteur::test::port_libre());
}

std::string scenario_registrar_accepte(const std::filesystem::path& dossier) {
    auto texte = lire(fichier_donnees("uas-register-503.xml"));
    texte = std::regex_replace(texte, std::regex("SIP/2.0 503 Service Unavailable"), "SIP/2.0 200 OK");
    // The line that told the client to come back later gives way to a copy of its own Contact with
    // a lifetime of 600 s, which is how a registrar confirms a binding.
    texte = std::regex_replace(texte, std::regex("Retry-After: 30"), "[last_Contact:]\n      Expires: 600");
    return ecrire(dossier / "uas-register-200.xml", texte);
}

std::string scenario_appelant_qui_raccroche(const std::filesystem::path& dossier, int duree_ms) {
    auto texte = lire(fichier_donnees("uac-call.xml"));
    // The calling scenario up to its ACK; then, as a phone does, each re-INVITE of the other side answered
    // (its hold, resume or check) and its BYE taken, until the caller's own BYE `duree_ms` after the last
    // of them. A timeout of 0 is none at all for sipp: a caller that hangs up at once waits 1 ms.
    const auto fin_ack = texte.find("<pause");
    // Without the marker there is no known place to cut, and an empty path is returned instead of
    // a scenario.
    if (fin_ack == std::string::npos) return {};
    texte.resize(fin_ack);
    // The INVITE wait is optional, so a BYE can match the next `recv` instead. Every answered
    // re-INVITE jumps back to `attente`, which starts the delay afresh: with 2000 ms and a
    // re-INVITE finished at 1500 ms, the caller hangs up at about 3500 ms. When the other side
    // hangs up first, the empty pause after the 200 jumps to `fin`, past the caller's own BYE.
    texte += R"(<label id="attente"/>
  <recv request="INVITE" optional="true" timeout=")" +
             std::to_string(std::max(duree_ms, 1)) +
             R"(" ontimeout="raccroche" next="reinvite"/>
  <recv request="BYE" next="bye"/>

  <label id="reinvite"/>
  <send>
    <![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_Record-Route:]
      [last_From:]
      [last_To:]
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:0611223344@[local_ip]:[local_port]>
      Content-Type: application/sdp
      Content-Length: [len]

      v=0
      o=sipp 1 2 IN IP4 [media_ip]
      s=-
      c=IN IP4 [media_ip]
      t=0 0
      m=audio [media_port] RTP/AVP 8 101
      a=rtpmap:8 PCMA/8000
      a=rtpmap:101 telephone-event/8000
      a=fmtp:101 0-15
      a=ptime:20

    ]]>
  </send>
  <recv request="ACK" next="attente"/>

  <label id="bye"/>
)" + reponse_sans_corps("200 OK") +
             R"(
  <pause milliseconds="0" next="fin"/>

  <label id="raccroche"/>
  <send retrans="500">
    <![CDATA[
      BYE [next_url] SIP/2.0
      [routes]
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: "Cabinet Test" <sip:0611223344@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
      To: <sip:[service]@[remote_ip]>[peer_tag_param]
      Call-ID: [call_id]
      CSeq: 4 BYE
      Contact: <sip:0611223344@[local_ip]:[local_port]>
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
  <recv response="200"/>
  <label id="fin"/>
</scenario>
)";
    return ecrire(dossier / "uac-raccroche.xml", texte);
}

std::string scenario_appelant_qui_attend_la_fin(const std::filesystem::path& dossier) {
    const auto texte = lire(fichier_donnees("uac-call.xml"));
    // The calling scenario up to its ACK, then straight to its wait for the callee's BYE.
    const auto fin_ack = texte.find("<pause");
    const auto attente = texte.find("<!-- the engine hangs up -->");
    // Both marks have to be present: the first pause ends the part that is kept, and the comment
    // in the stored file starts the part that is taken up again. Rewording that comment there
    // makes this function return an empty path.
    if (fin_ack == std::string::npos || attente == std::string::npos) return {};
    return ecrire(dossier / "uac-attend-fin.xml", texte.substr(0, fin_ack) + texte.substr(attente));
}

std::string scenario_client_reinvite_lent(const std::filesystem::path& dossier) {
    const std::string sdp = sdp_client();
    // A re-INVITE is left unanswered for 300 ms. If a REFER comes meanwhile, it gets a 491 and the
    // script falls through to `reponse`, which then accepts the INVITE; if none comes, the timeout
    // leads to the same place. A REFER outside that wait gets a 202 and a NOTIFY reporting
    // success. The phone is the called side, so its own requests swap the From and To it captured.
    const std::string texte = R"(<?xml version="1.0" encoding="UTF-8" ?>
<!DOCTYPE scenario SYSTEM "sipp.dtd">
<scenario name="client au re-INVITE lent">
  <recv request="INVITE" crlf="true" rrs="true"/>
)" + reponse_invite_sdp(sdp, true, "INVITE, ACK, BYE, CANCEL, OPTIONS, REFER, NOTIFY") + R"(  <recv request="ACK">
    <action>
      <ereg regexp=".*" search_in="hdr" header="From:" assign_to="de"/>
      <ereg regexp=".*" search_in="hdr" header="To:" assign_to="pour"/>
    </action>
  </recv>

  <label id="boucle"/>
  <recv request="INVITE" optional="true" next="reinvite"/>
  <recv request="REFER" optional="true" next="refer"/>
  <recv request="BYE"/>
)" + reponse_sans_corps("200 OK") +
                              R"(
  <pause milliseconds="300" next="fin"/>

  <label id="reinvite"/>
  <recv request="REFER" timeout="300" ontimeout="reponse"/>
)" + reponse_sans_corps("491 Request Pending") +
                              R"(
  <label id="reponse"/>
  <send retrans="500">
    <![CDATA[
      SIP/2.0 200 OK
      Via: [$via]
      From: [$de]
      To: [$pour]
      Call-ID: [call_id]
      CSeq: [$cseq]
      Contact: <sip:client@[local_ip]:[local_port]>
      Content-Type: application/sdp
      Content-Length: [len]
)" + sdp + R"(
    ]]>
  </send>
  <recv request="ACK" next="boucle"/>

  <label id="refer"/>
  <send>
    <![CDATA[
      SIP/2.0 202 Accepted
      [last_Via:]
      [last_From:]
      [last_To:]
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:client@[local_ip]:[local_port]>
      Content-Length: 0

    ]]>
  </send>
  <send>
    <![CDATA[
      NOTIFY [next_url] SIP/2.0
      [routes]
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: [$pour]
      To: [$de]
      Call-ID: [call_id]
      CSeq: 2 NOTIFY
      Contact: <sip:client@[local_ip]:[local_port]>
      Max-Forwards: 70
      Event: refer
      Subscription-State: terminated;reason=noresource
      Content-Type: message/sipfrag;version=2.0
      Content-Length: [len]

      SIP/2.0 200 OK
    ]]>
  </send>
  <recv response="200" next="boucle"/>

  <label id="fin"/>
</scenario>
)";
    // The headers of each in-dialog INVITE are kept to answer it after the wait.
    auto avec_captures =
        std::regex_replace(texte, std::regex(R"(<recv request="INVITE" optional="true" next="reinvite"/>)"),
                           R"(<recv request="INVITE" optional="true" next="reinvite">
    <action>
      <ereg regexp=".*" search_in="hdr" header="Via:" assign_to="via"/>
      <ereg regexp=".*" search_in="hdr" header="From:" assign_to="de"/>
      <ereg regexp=".*" search_in="hdr" header="To:" assign_to="pour"/>
      <ereg regexp=".*" search_in="hdr" header="CSeq:" assign_to="cseq"/>
    </action>
  </recv>)");
    // The captures went in by replacing the exact text of the loop's INVITE `recv`. If that line
    // is reworded in the scenario and not in the expression, nothing is replaced and the late 200
    // has no captured Via or CSeq to use. Those copies are needed because `[last_...]` would name
    // the REFER once one has arrived.
    return ecrire(dossier / "client-reinvite-lent.xml", avec_captures);
}

std::string scenario_client_refuse_une_reprise(const std::filesystem::path& dossier) {
    // The answer to an INVITE (the first one names the dialog's tag), then its ACK; `vu` is what its check
    // found.
    const auto reponse = [&](const char* sens, const std::string& vu) {
        // sipp refuses to load a scenario that sets a variable and never uses it, so each answer
        // carries the result of its check in Subject. That is also why the first INVITE captures
        // `v0`, whose name in turn marks the answer that must add the tag.
        return std::string(R"(  <send retrans="500">
    <![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:])") +
               (vu == "v0" ? ";tag=[pid]Client[call_number]" : "") + R"(
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:client@[local_ip]:[local_port]>
      Subject: [$)" +
               vu + R"(]
      Content-Type: application/sdp
      Content-Length: [len]
)" + sdp_client(sens) +
               R"(
    ]]>
  </send>
  <recv request="ACK"/>
)";
    };
    // A re-INVITE whose offer holds the call (`tenu`) or not; another offer fails the call.
    const auto reinvite = [](bool tenu, const char* vu) {
        // The attribute name is put together from two pieces: a hold gives `check_it="true"`,
        // which requires `a=sendonly` in the offer, and a resume gives `check_it_inverse="true"`,
        // which requires its absence.
        return std::string(R"(  <recv request="INVITE">
    <action>
      <ereg regexp="a=sendonly" search_in="body" check_it)") +
               (tenu ? "" : "_inverse") + R"(="true" assign_to=")" + vu + R"("/>
    </action>
  </recv>
)";
    };
    // The call is played in a fixed order: answered, held, resume refused with 488, held again,
    // resume accepted, then ended by the other side. A hold is answered `recvonly` and an active
    // call `sendrecv`. Each step waits for one given request, so an extra or missing re-INVITE
    // breaks the run.
    const std::string texte = R"(<?xml version="1.0" encoding="UTF-8" ?>
<!DOCTYPE scenario SYSTEM "sipp.dtd">
<scenario name="client qui refuse une reprise">
  <recv request="INVITE" crlf="true" rrs="true">
    <action>
      <ereg regexp="INVITE" search_in="msg" assign_to="v0"/>
    </action>
  </recv>
)" + reponse("sendrecv", "v0") +
                              reinvite(true, "v1") + reponse("recvonly", "v1") + reinvite(false, "v2") +
                              R"(  <send>
    <![CDATA[
      SIP/2.0 488 Not Acceptable Here
      [last_Via:]
      [last_From:]
      [last_To:]
      [last_Call-ID:]
      [last_CSeq:]
      Subject: [$v2]
      Content-Length: 0

    ]]>
  </send>
  <recv request="ACK"/>
)" + reinvite(true, "v3") + reponse("recvonly", "v3") +
                              reinvite(false, "v4") + reponse("sendrecv", "v4") + R"(  <recv request="BYE"/>
)" + reponse_sans_corps("200 OK") +
                              R"(  <pause milliseconds="300"/>
</scenario>
)";
    return ecrire(dossier / "client-refuse-une-reprise.xml", texte);
}

std::string scenario_client_verifie(const std::filesystem::path& dossier, int delai_ms,
                                    const std::string& statut) {
    // The first digit decides whether a body follows: "200 OK" is sent with an SDP, while a status
    // such as "481 Gone" is sent with a zero length and no body.
    const bool accepte = statut.starts_with("2");
    const std::string reponse_verification = R"(  <send>
    <![CDATA[
      SIP/2.0 )" + statut + R"(
      Via: [$via]
      From: [$de]
      To: [$pour]
      Call-ID: [call_id]
      CSeq: [$cseq]
      Contact: <sip:client@[local_ip]:[local_port]>
)" + (accepte ? "      Content-Type: application/sdp\n      Content-Length: [len]\n" + sdp_client("recvonly")
              : std::string("      Content-Length: 0\n\n")) +
                                             R"(
    ]]>
  </send>
)";
    // The first INVITE sets up the call and the second is taken as the hold, both answered at
    // once. Each later INVITE is a check: its headers are captured, the pause runs, and `statut`
    // is sent with them, then the script returns to `boucle` until a BYE comes. A delay of 0 is
    // written as 1 ms.
    const std::string texte = R"(<?xml version="1.0" encoding="UTF-8" ?>
<!DOCTYPE scenario SYSTEM "sipp.dtd">
<scenario name="client vérifié en attente">
  <recv request="INVITE" crlf="true" rrs="true"/>
)" + reponse_invite_sdp(sdp_client(), true) + R"(  <recv request="ACK"/>
  <recv request="INVITE"/>
)" + reponse_invite_sdp(sdp_client("recvonly"), false) + R"(  <recv request="ACK"/>

  <label id="boucle"/>
  <recv request="INVITE" optional="true" next="verification">
    <action>
      <ereg regexp=".*" search_in="hdr" header="Via:" assign_to="via"/>
      <ereg regexp=".*" search_in="hdr" header="From:" assign_to="de"/>
      <ereg regexp=".*" search_in="hdr" header="To:" assign_to="pour"/>
      <ereg regexp=".*" search_in="hdr" header="CSeq:" assign_to="cseq"/>
    </action>
  </recv>
  <recv request="BYE"/>
)" + reponse_sans_corps("200 OK") +
                              R"(
  <pause milliseconds="300" next="fin"/>

  <label id="verification"/>
  <pause milliseconds=")" + std::to_string(std::max(delai_ms, 1)) +
                              R"("/>
)" + reponse_verification +
                              R"(  <recv request="ACK" next="boucle"/>

  <label id="fin"/>
</scenario>
)";
    // The file name is fixed, so two variants with different delays or statuses need separate
    // folders; a second call in the same one overwrites the first.
    return ecrire(dossier / "client-verifie.xml", texte);
}

}  // namespace tarvenn::fakes::sip
