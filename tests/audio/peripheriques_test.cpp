// The device lists built from what the sound server describes, and the rule that keeps or drops a chosen
// device.
#include "audio/peripheriques.h"

#include <gtest/gtest.h>

namespace tarvenn::audio {
namespace {

// Covers the cleaning of names and the filtering of entries, with the server's order kept in both
// lists.
TEST(ListesPeripheriques, ConstruitesDepuisLeServeur) {
    InventaireAudio inventaire;
    // Three entries should survive. The 600-character name, the empty one, the invalid UTF-8 (0xC3
    // needs a continuation byte, which 0x28 is not) and the engine's slot are dropped; the
    // 511-character name is still accepted.
    inventaire.sorties = {
        {"alsa_output.usb casque", "Casque USB", false},
        {"interne", "Haut-parleurs internes", false},
        {"long", std::string(600, 'x'), false},
        {"juste", std::string(511, 'y'), false},
        {"", "Sans nom", false},
        {"utf8", "\xC3\x28", false},
        // A call's slot of the engine gateway.
        {"tarvenn_moteur_4242_1_out", "Remapped", false},
    };
    // The entry flagged as a monitor must not be offered as a microphone, nor the engine's own
    // source.
    inventaire.entrees = {
        {"alsa_output.usb casque.monitor", "Moniteur du casque", true},
        {"alsa_input.usb casque", "Micro du casque", false},
        {"interne", "Micro interne", false},
        {"tarvenn_moteur_4242_1_in", "Remapped source", false},
    };
    inventaire.sortie_par_defaut = "interne";
    // Given with its space, as the server spells it; the default mark must still reach the entry
    // renamed "alsa_input.usb_casque".
    inventaire.entree_par_defaut = "alsa_input.usb casque";

    const auto listes = construire_listes(inventaire);
    const std::vector<PeripheriqueAudio> haut_parleurs = {
        {"alsa_output.usb_casque", "Casque USB", false},
        {"interne", "Haut-parleurs internes", true},
        {"juste", std::string(511, 'y'), false},
    };
    const std::vector<PeripheriqueAudio> micros = {
        {"alsa_input.usb_casque", "Micro du casque", true},
        {"interne", "Micro interne", false},
    };
    EXPECT_EQ(listes.hautParleurs, haut_parleurs);
    EXPECT_EQ(listes.micros, micros);
    EXPECT_TRUE(listes.manquants.empty());

    EXPECT_TRUE(construire_listes({}).micros.empty());
    EXPECT_TRUE(construire_listes({}).hautParleurs.empty());
}

// The surrounding blanks of a choice are trimmed, then it must match a listed device exactly, case
// included.
TEST(ListesPeripheriques, ChoixRetenu) {
    const std::vector<PeripheriqueAudio> liste = {{"interne", "Interne", true},
                                                  {"casque_usb", "Casque", false}};
    // An empty list cannot show that a device is gone, so "absent" is kept here while the filled
    // list drops it. Blank choices and those with an inner space or control character are refused
    // even so.
    const std::vector<PeripheriqueAudio> vide;
    struct Cas {
        std::optional<std::string> choix;
        const std::vector<PeripheriqueAudio>* liste;
        std::optional<std::string> attendu;
    };
    const Cas cas[] = {
        {std::nullopt, &liste, std::nullopt},
        {"  casque_usb\t", &liste, "casque_usb"},
        {"Casque_usb", &liste, std::nullopt},
        {"absent", &liste, std::nullopt},
        {" absent ", &vide, "absent"},
        {"   ", &vide, std::nullopt},
        {"", &liste, std::nullopt},
        {"casque usb", &vide, std::nullopt},
        {"casque\x01usb", &vide, std::nullopt},
    };
    // The choice is printed on failure, since the cases share one assertion.
    for (const auto& c : cas)
        EXPECT_EQ(choix_peripherique_retenu(c.choix, *c.liste), c.attendu) << c.choix.value_or("(aucun)");
}

}  // namespace
}  // namespace tarvenn::audio
