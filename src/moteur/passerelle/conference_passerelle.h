// The conference of the engine 1.0, built on the sound server: the gateway's side of the sound slots (see
// sons_appels.h and emplacements_appels.h). It follows the calls the engine reports, writes the requests that
// move the engine's default to a free slot whenever a call takes the one it had (through an idle account, so
// that the calls keep their own), joins the two calls' slots when the program asks for the conference,
// releases a call's slot when it ends, and carries the device choice to the slots rather than to the engine
// (which would put every call of the account on the same device).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "moteur/passerelle/emplacements_appels.h"
#include "moteur/passerelle/sons_appels.h"
#include "moteur/reponse_moteur.h"

namespace tarvenn::moteur::passerelle {

// The rewritten configuration plays and records through the sound server's default devices (what the
// program's own sound-server driver becomes for the engine 1.0).
bool son_par_serveur(std::string_view configuration);

// The gateway's answer to the conference command where the engine's sound does not go through a
// pulse-compatible sound server: the engine 1.0 cannot join calls itself (it has no such command and no
// mixing module), so the calls stay apart and the program is told so in French.
inline constexpr const char* texte_conference_impossible =
    "ce moteur SIP ne sait pas réunir les appels en conférence";

// One request of a batch written at once; `a_la_reponse` runs as soon as its answer is read (ok or not),
// before any event read after it.
struct RequeteLot {
    std::string commande;
    std::string params;
    std::function<void(bool)> a_la_reponse = {};
};

class ConferencePasserelle {
  public:
    // Without sound server (`sons` none) nothing is done and the conference stays refused.
    explicit ConferencePasserelle(std::shared_ptr<SonsAppels> sons);

    bool active() const { return sons_ != nullptr; }
    int premier() const { return 1; }

    // The requests that move the engine's default to slot k (the first time, the idle account is added).
    std::vector<RequeteLot> rotation(int k);

    // An event about `appel`: a call seen for the first time takes the default's slot (the result is the
    // slot to move the default to, when the move must be asked now); a closed call releases its slot.
    std::optional<int> evenement(const std::string& appel, const std::string& type,
                                 const std::string& direction);

    // A dial from `compte`: the requests to write right after it, in the same write.
    struct Numerotation {
        int emplacement = 0;
        std::vector<RequeteLot> rotation;
    };
    Numerotation numerotation(const std::string& compte);
    // The dial was answered: `appel` (none when unknown or failed) took the slot the default had.
    void numerotation_finie(const std::optional<std::string>& appel, const Numerotation& numerotation);
    // The account the engine has current now.
    void compte_choisi(std::string aor) { compte_ = std::move(aor); }

    // The program's conference: the two calls' slots joined; a French refusal otherwise.
    ResultatCommande joindre();
    // The program's device choice ("ausrc"/"auplay" with "driver,device"), carried to the slots.
    ResultatCommande choisir_peripherique(bool haut_parleur, const std::string& params);

    // The sound server, looked at now and then: gone since the last look (every call's sound went with it),
    // back with the slots set up again, those of the calls still there included (the engine's default to
    // move onto the default's slot again, with `rotation(defaut())`, since its names may differ), or neither
    // (its default devices followed when it reported them changed).
    enum class EtatServeur { inchange, perdu, retabli };
    EtatServeur veiller();
    // The sound server went and is not back yet (as the last look found it).
    bool serveur_perdu() const { return serveur_perdu_; }
    int defaut() const { return emplacements_.defaut(); }

    // The slots of `appel` ready to carry its sound, the microphone feeding them: done when the call comes,
    // and again as it is answered (a server back from a restart may have had no microphone to give at first).
    void occuper(const std::string& appel);

    // The call joined to `appel` in the conference, if any.
    std::optional<std::string> partenaire(const std::string& appel) const;
    // The calls the user's mute of `appel` applies to: `appel`, and in a conference the other call too (the
    // user's microphone is the conference's). Every mute of the gateway goes by this list.
    std::vector<std::string> appels_du_micro(const std::string& appel) const;
    // The user's mute of `appel` on the sound server: the slot's microphone of each of `appels_du_micro`.
    ResultatCommande taire_micro(const std::string& appel, bool muet);
    // The microphone no longer reaches `appel` alone (held), or again; the user's mute aside.
    void taire_micro_appel(const std::string& appel, bool muet);
    // `appel` no longer reaches the speaker (held), or again.
    void taire_sortie(const std::string& appel, bool muet);

  private:

    std::shared_ptr<SonsAppels> sons_;
    EmplacementsAppels emplacements_;
    // The two calls joined now.
    std::optional<EmplacementsAppels::Jonction> jonction_;
    std::string compte_repos_;
    bool repos_cree_ = false;
    bool serveur_perdu_ = false;
    std::optional<std::string> compte_;
    bool numerotation_ = false;
    std::set<std::string> fermes_pendant_numerotation_;
    // The calls that ended lately.
    std::set<std::string> fermes_;
    std::deque<std::string> ordre_fermes_;
};

}  // namespace tarvenn::moteur::passerelle
