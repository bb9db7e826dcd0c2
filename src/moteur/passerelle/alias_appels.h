// Short names for the calls whose engine id is too long for the program. The program keeps an engine's call
// id only up to its bound (commun/bornes_textes.h) and drops every event of a call whose id is longer: a
// caller's long SIP Call-ID, which the engine 1.0 takes as the call's id, would ring unseen. Such a call
// reaches the program under a short name of the gateway's own, and the program's requests naming it reach the
// engine under its real id.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace tarvenn::moteur::passerelle {

class AliasAppels {
  public:
    // `prefixe` makes this gateway run's names its own: a name never comes back for another call, even after
    // a restart, while the program may still hold an ended call under it.
    explicit AliasAppels(std::string prefixe);

    // An engine event's text as the program reads it: its call id replaced by the call's short name when the
    // id is over the program's bound (the name made at the call's first event).
    std::string evenement_pour_le_programme(std::string charge);
    // The parameters of a request of the program as the engine reads them: when their first word is a short
    // name, the call's real id in its place.
    std::string requete_pour_le_moteur(const std::string& params) const;

    // How many names are remembered, the oldest forgotten first: far more than calls at once.
    static constexpr std::size_t noms_max = 256;

  private:
    std::string nom_de(const std::string& id);

    std::string prefixe_;
    uint64_t compteur_ = 0;
    std::map<std::string, std::string, std::less<>> noms_;
    std::map<std::string, std::string, std::less<>> ids_;
    std::deque<std::string> ordre_;
};

// A prefix of short names for one gateway run: random, so that no run gives a name another run gave.
std::string prefixe_alias_aleatoire();

}  // namespace tarvenn::moteur::passerelle
