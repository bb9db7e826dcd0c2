// Which sound slot each call of the engine 1.0 holds. That engine gives a call the player and source of its
// default at the moment it creates the call, and keeps them; the gateway moves that default to a free slot as
// soon as a call takes it (the rotation: the default player, then the default source). The engine answers and
// reports on one link in the order it handles them, so a call first reported before the answer that moved
// the default player took the slot the default had before; one reported between that answer and the source's
// took the new player but the old source (mixed, never joined); later ones take the new slot. Two calls the
// engine created inside one rotation's round trip share a slot: they cannot be joined.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvenn::moteur::passerelle {

// The refusal of a conference between calls that the engine created too close together.
inline constexpr const char* texte_emplacement_partage =
    "les deux appels sont arrivés ensemble et partagent le même son : la conférence entre eux est impossible";

class EmplacementsAppels {
  public:
    // The engine's default is slot `premier` (set at the start).
    explicit EmplacementsAppels(int premier = 1) : sortie_defaut_(premier), entree_defaut_(premier) {}

    // A call the engine created from its default just now: it takes the slot the default is known to hold.
    // The result is the slot to rotate the default to, or none when a rotation is already under way.
    std::optional<int> nouvel_appel(const std::string& id);
    // A call created from a known slot (a dial written before the rotation in the same write).
    void attribuer(const std::string& id, int emplacement);
    bool connu(const std::string& id) const { return appels_.contains(id); }
    // The calls that hold a slot now.
    std::vector<std::string> appels() const;
    // The slots of a call: its player's, then its source's (the same unless mixed).
    std::optional<std::pair<int, int>> prise(const std::string& id) const;

    // The slot the engine's default player is known to be on.
    int defaut() const { return sortie_defaut_; }
    // A rotation starts now (a dial written with it): its target.
    int demander_rotation() { return *(rotation_ = libre()); }
    // The rotation's answers, read in the engine's order; `rotation_finie` also after a failure.
    void sortie_lue(int emplacement) { sortie_defaut_ = emplacement; }
    void entree_lue(int emplacement) { entree_defaut_ = emplacement; }
    void rotation_finie() { rotation_.reset(); }
    bool rotation_en_cours() const { return rotation_.has_value(); }
    // The slot the next rotation should take: the lowest that is neither held nor the default.
    int libre() const;

    // The call ended: the slots it held that no other call holds any more (to release).
    std::vector<int> fin_appel(const std::string& id);

    struct Jonction {
        std::string appel_a;
        int a;
        std::string appel_b;
        int b;
    };
    // The two calls of the conference (every call known, exactly two), each on a slot of its own.
    std::expected<Jonction, std::string> pour_conference() const;

  private:
    struct Prise {
        int sortie;
        int entree;
    };
    bool tenu(int emplacement) const;

    int sortie_defaut_;
    int entree_defaut_;
    std::optional<int> rotation_;
    std::map<std::string, Prise> appels_;
};

}  // namespace tarvenn::moteur::passerelle
