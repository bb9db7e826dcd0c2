// The SIP peers of the tests on 127.0.0.1: kamailio as registrar and proxy on free ports, sipp scenarios as
// answering or calling peers, and the waits for their listening ports. Each process is stopped by its own id.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "fakes/processus_essai.h"
#include "moteur/processus_moteur.h"

namespace tarvenn::fakes::sip {

inline constexpr const char* kamailio = "/usr/sbin/kamailio";
inline constexpr const char* sipp = "/usr/bin/sipp";
inline constexpr const char* python = "/usr/bin/python3";

// A file of the shared SIP set-up (scenarios, registrar configuration, TLS stub).
std::string fichier_donnees(const std::string& nom);

// The first of `programmes` that is not installed, if any.
std::optional<std::string> programme_absent(std::initializer_list<const char*> programmes);

// Under CI (CI=true, where the set-up installs every peer and runs as root) a real-peer check that cannot run
// fails rather than passing as skipped.
bool en_ci();
#define TARVENN_SAUTER_HORS_CI(raison)                          \
    do {                                                        \
        if (::tarvenn::fakes::sip::en_ci()) FAIL() << (raison); \
        GTEST_SKIP() << (raison);                               \
    } while (0)

// Waits until a TCP socket listens on `port` (UDP: moteur::test::attendre_ecoute_udp).
bool attendre_ecoute_tcp(uint16_t port, std::chrono::milliseconds limite = std::chrono::seconds(10));

// Waits until the process has ended (it is reaped then).
bool attendre_fin(moteur::ProcessusMoteur& processus, std::chrono::milliseconds limite);

// kamailio with the set-up's configuration moved to a free port of its own, users `uas*` sent to `port_uas`
// and the voicemail route to a port where nothing listens. It runs in a process group of its own with its
// workers: asked to end (SIGTERM to the group) when dropped, killed when it does not, and killed by the
// test's keeper when the test process ends first (an abort on a deadline).
class Registrar {
  public:
    // Writes its configuration and run folder under `dossier` and waits until it listens.
    static std::expected<Registrar, std::string> lancer(const std::filesystem::path& dossier,
                                                        uint16_t port_uas);

    Registrar(Registrar&& autre) noexcept;
    Registrar& operator=(Registrar&&) = delete;
    ~Registrar();

    uint16_t port() const { return port_; }
    // Its process, which leads its process group.
    pid_t pid() const { return processus_.pid(); }
    // "127.0.0.1:<port>", the domain of the accounts it serves.
    std::string adresse() const;

  private:
    Registrar(essai::Fils processus, uint16_t port) : processus_(std::move(processus)), port_(port) {}

    essai::Fils processus_;
    uint16_t port_ = 0;
};

// Starts sipp with `arguments` on 127.0.0.1:`port_local`, media on 127.0.0.1 and free media and control
// ports, no display and no keyboard.
std::expected<moteur::ProcessusMoteur, std::string> lancer_sipp(std::vector<std::string> arguments,
                                                                uint16_t port_local);

// The answering peer for users `uas*` on `port`: rings, answers, echoes the media; a REFER is answered with a
// NOTIFY telling that the target is busy. Waits until it listens.
std::expected<moteur::ProcessusMoteur, std::string> lancer_repondeur(uint16_t port);

// A calling peer playing `scenario` once towards `destinataire` (user) through `registrar`; `options`: more
// of sipp's arguments (its Call-ID's form, "-cid_str").
std::expected<moteur::ProcessusMoteur, std::string> lancer_appelant(const std::string& scenario,
                                                                    const std::string& registrar,
                                                                    const std::string& destinataire,
                                                                    std::vector<std::string> options = {});

// A registrar scenario answering every REGISTER "200 OK", written under `dossier`.
std::string scenario_registrar_accepte(const std::filesystem::path& dossier);

// A caller (display name "Cabinet Test", number 0611223344) that waits up to 30 s for the answer, keeps the
// call `duree_ms` (counted again from each re-INVITE it answers) then hangs up itself with a BYE, unless the
// other side's BYE came first; written under `dossier`.
std::string scenario_appelant_qui_raccroche(const std::filesystem::path& dossier, int duree_ms);

// The same caller that, once answered, waits up to 60 s for the callee's BYE and answers it; written under
// `dossier`.
std::string scenario_appelant_qui_attend_la_fin(const std::filesystem::path& dossier);

// A customer's phone that answers with a slow re-INVITE: an in-dialog INVITE (a hold or resume) is answered
// only 300 ms later, and a REFER that comes meanwhile gets "491 Request Pending" (the other request is still
// open); a REFER outside that window is accepted and reported through ("200 OK"); written under `dossier`.
std::string scenario_client_reinvite_lent(const std::filesystem::path& dossier);

// A customer's phone that refuses one resume: answered, it takes a hold, refuses the resume that follows with
// "488 Not Acceptable Here", then requires a hold again and a resume, each answered, then the BYE; any other
// order (a resume that does not come, a direction not the one expected) fails its call. Written under
// `dossier`; run it for one call (`-m 1`): sipp then ends with status 0 only if the call went so.
std::string scenario_client_refuse_une_reprise(const std::filesystem::path& dossier);

// A customer's phone whose checks while held come late or are refused: answered, it takes the first re-INVITE
// (the hold) at once; every later one (a check of the held call) is answered with `statut` ("200 OK", with
// its offer, or a refusal such as "491 Request Pending") only `delai_ms` after it came, the retransmissions
// meanwhile left unanswered; then the BYE. Written under `dossier`.
std::string scenario_client_verifie(const std::filesystem::path& dossier, int delai_ms,
                                    const std::string& statut = "200 OK");

}  // namespace tarvenn::fakes::sip
