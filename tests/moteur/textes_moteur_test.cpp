// The engine's texts as the program reads them: the reasons of a closed call (those of the engine gateway
// included, written and read from one definition), of a failed registration, and the audio statistics.
#include <gtest/gtest.h>

#include "moteur/diagnostic_audio.h"
#include "moteur/echec_inscription.h"
#include "moteur/fermeture_appel.h"

namespace tarvenn::moteur {
namespace {

TEST(FermetureAppel, GenreDeLaRaison) {
    using G = GenreFermeture;
    const std::pair<std::string, G> cas[] = {
        {"486 Busy Here", G::reponse_sip},
        {"603 Decline", G::reponse_sip},
        {std::string(raison_fin_par_nous), G::raccroche},
        {std::string(raison_fin_par_eux), G::raccroche},
        {std::string(raison_transfere_par_eux), G::transfere_par_distant},
        {std::string(raison_transfert_echoue), G::coupe_apres_transfert},
        {"Call replaced", G::remplace},
        {"RTP Timeout", G::son_perdu},
        {"rtp stream error", G::son_perdu},
        {"No such device", G::sans_peripherique_audio},
        {" unknown ERROR -95 ", G::sans_peripherique_audio},
        {"Unknown error -22", G::autre},
        {"Connection refused", G::autre},
        {"No route to host", G::autre},
        {"", G::autre},
    };
    for (const auto& [raison, genre] : cas) {
        const auto f = lire_fermeture(raison);
        EXPECT_EQ(f.genre, genre) << raison;
        EXPECT_EQ(f.echec_transfert, std::nullopt) << raison;
        EXPECT_EQ(f.par_transfert(), genre == G::transfere_par_distant || genre == G::coupe_apres_transfert)
            << raison;
    }
    // A SIP answer carries its status; the switch's 503 says when its limit of simultaneous calls is the cause.
    const std::tuple<std::string, std::optional<int>, bool> statuts[] = {
        {"486 Busy Here", 486, false},
        {" 603 Decline", 603, false},
        {"503 Service Unavailable", 503, false},
        {"503 Limite d'appels simultanés atteinte", 503, true},
        {"503 appels simultanés", 503, true},
        {"480 limite d'appels", 480, false},
        {"4860 x", std::nullopt, false},
        {"Connection reset by peer", std::nullopt, false},
    };
    for (const auto& [raison, statut, limite] : statuts) {
        EXPECT_EQ(lire_fermeture(raison).statut, statut) << raison;
        EXPECT_EQ(lire_fermeture(raison).limite_simultanee, limite) << raison;
        EXPECT_EQ(statut_sip(raison), statut) << raison;
    }
    // Busy is the answer's status, never a number that the reason's words happen to hold.
    for (const auto& [raison, occupe] : std::initializer_list<std::pair<std::string_view, bool>>{
             {"486 Busy Here", true},
             {"600 Busy Everywhere", true},
             {"404 Numero 0600123456 inexistant", false},
             {"603 Decline", false},
             {"480 Poste 486 absent", false},
             {"Connection reset by peer", false},
         })
        EXPECT_EQ(lire_fermeture(raison).occupe(), occupe) << raison;
    // Who hung up: only the program's own hang-up is the user's.
    for (const auto& [raison, par_nous] :
         {std::pair{std::string(raison_fin_par_nous), true},
          std::pair{std::string("connection reset by user "), true},
          std::pair{std::string(raison_fin_par_eux), false}, std::pair{std::string("486 Busy Here"), false}})
        EXPECT_EQ(fermeture_par_nous(raison), par_nous) << raison;
    // The gateway's close of a call whose transfer failed carries that failure, read back as it was given.
    FermetureAppel coupe;
    coupe.genre = G::coupe_apres_transfert;
    coupe.echec_transfert = "486 Busy Here";
    EXPECT_EQ(lire_fermeture(std::string(raison_coupure_transfert) + "486 Busy Here"), coupe);
}

TEST(EchecInscription, GenreEtPassage) {
    using G = GenreEchecInscription;
    const std::pair<std::string, EchecInscription> cas[] = {
        {"403 Forbidden", {G::interdit, false}},
        {"FORBIDDEN", {G::interdit, false}},
        {"401 Unauthorized", {G::identifiants_refuses, false}},
        {"Unauthorized", {G::identifiants_refuses, false}},
        {"408 Request Timeout", {G::sans_reponse, true}},
        {"Connection timed out", {G::sans_reponse, true}},
        {"DNS lookup failed", {G::adresse_introuvable, true}},
        {"503 Service Unavailable", {G::autre, true}},
        // A switch whose port is closed or that dropped the connection did not refuse anything.
        {"Connection refused", {G::sans_reponse, true}},
        {"Connection reset by peer", {G::sans_reponse, true}},
        {"Broken pipe", {G::sans_reponse, true}},
        {"Network is unreachable", {G::hors_reseau, true}},
        {"No route to host", {G::hors_reseau, true}},
        {"Cannot assign requested address", {G::hors_reseau, true}},
        {"code 4080", {G::sans_reponse, true}},
        // No SIP status: no answer of the server was had. The engine's words when this computer's only
        // network is its loopback, whatever the server's address.
        {"Protocol not supported", {G::sans_reponse, true}},
        {"40", {G::sans_reponse, true}},
        {"Bad file descriptor", {G::sans_reponse, true}},
        {"486 Busy", {G::autre, false}},
        {"x 404 y", {G::autre, false}},
        {"600", {G::autre, false}},
    };
    for (const auto& [raison, echec] : cas)
        EXPECT_EQ(lire_echec_inscription(raison), echec) << raison;
    EXPECT_TRUE(lire_echec_inscription(std::nullopt).passager);
}

TEST(DiagnosticAudio, TexteDuMoteurReel) {
    const char* texte =
        "\n  member 0xf929e9e3: lost=0 Jitter=0.0ms RTT=0.0ms\n"
        "                 IP=127.0.0.1:16000 psent=0 rcvd=199\n"
        "  TX: packets=199, octets=24352\n"
        " seq_put=24488\n";
    EXPECT_EQ(lire_diagnostic_audio(texte), (ReleveAudio{0, 0, 0, 199, 24488}));

    EXPECT_EQ(lire_diagnostic_audio("member x: lost=-3 Jitter=2.5ms\r\nrcvd=7\r\n"),
              (ReleveAudio{-3, 2.5, 0, 7, std::nullopt}));
    // A required number missing, or no member line at all.
    for (const char* illisible :
         {"member x: Jitter=1ms\nrcvd=3", "member x: lost=1 Jitter=1ms\n",
          "member x: lost=1 Jitter=1ms\nautre=3\nrcvd=4", "lost=1 Jitter=1 rcvd=3", ""})
        EXPECT_EQ(lire_diagnostic_audio(illisible), std::nullopt) << illisible;
}

}  // namespace
}  // namespace tarvenn::moteur
