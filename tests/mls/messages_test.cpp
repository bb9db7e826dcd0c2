/*
 * Checks the MLS wire format by decoding published structures and encoding them again, expecting
 * identical bytes. One table ties each vector field to the type that reads it, and both the exact
 * round trip and the malformed-input test walk that table, so a new row is covered by both. The
 * last test feeds short handmade headers with unknown identifiers.
 */
#include <gtest/gtest.h>

#include <functional>

#include "mls/message.h"
#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;
using AllerRetour = std::function<Resultat<Octets>(Vue)>;

// A decoding error is passed on unchanged, which lets the tests below compare the exact error code
// as well as the bytes.
template <class T>
Resultat<Octets> aller_retour(Vue octets) {
    auto valeur = decoder<T>(octets);
    if (!valeur) return std::unexpected(valeur.error());
    return encoder(*valeur);
}

// Each field of messages.json and the structure it holds.
const std::vector<std::pair<std::string, AllerRetour>>& champs() {
    // Built once, on the first call. The names must match the JSON keys, and all instantiations
    // share one signature so that the tests can loop over different types.
    static const std::vector<std::pair<std::string, AllerRetour>> liste = {
        {"mls_welcome", aller_retour<MessageMls>},
        {"mls_group_info", aller_retour<MessageMls>},
        {"mls_key_package", aller_retour<MessageMls>},
        {"ratchet_tree", aller_retour<std::vector<std::optional<Noeud>>>},
        {"group_secrets", aller_retour<SecretsGroupe>},
        {"add_proposal", aller_retour<Ajout>},
        {"update_proposal", aller_retour<MiseAJour>},
        {"remove_proposal", aller_retour<Retrait>},
        {"pre_shared_key_proposal", aller_retour<PropositionPsk>},
        {"re_init_proposal", aller_retour<Reinit>},
        {"external_init_proposal", aller_retour<InitExterne>},
        {"group_context_extensions_proposal", aller_retour<ExtensionsContexte>},
        {"commit", aller_retour<Commit>},
        {"public_message_application", aller_retour<MessageMls>},
        {"public_message_proposal", aller_retour<MessageMls>},
        {"public_message_commit", aller_retour<MessageMls>},
        {"private_message", aller_retour<MessageMls>},
    };
    return liste;
}

TEST(Messages, DecodageEtReencodageExacts) {
    const auto entrees = test::enregistrements("mls/messages.json");
    // Without a fixed count, an empty or shortened vector file would let the loop pass while
    // checking little or nothing.
    ASSERT_EQ(entrees.size(), 300u);
    for (std::size_t i = 0; i < entrees.size(); ++i) {
        // A field in the vectors that has no row in champs() fails here instead of going
        // unchecked.
        ASSERT_EQ(entrees[i].nombre_champs(), champs().size());
        for (const auto& [nom, fonction] : champs()) {
            const Octets octets = entrees[i].octets(nom);
            auto encode = fonction(octets);
            ASSERT_TRUE(encode) << nom << " #" << i << " : " << texte(encode.error());
            EXPECT_EQ(*encode, octets) << nom << " #" << i;
        }
    }
}

TEST(Messages, TroncaturesEtAjoutsRefuses) {
    // Every strict prefix and every one-byte extension of the first entry's structures is an error.
    const auto entree = test::enregistrements("mls/messages.json").at(0);
    for (const auto& [nom, fonction] : champs()) {
        const Octets octets = entree.octets(nom);
        // Starts at 0, so empty input is tried too, and stops before the full size, which is
        // valid.
        for (std::size_t n = 0; n < octets.size(); ++n)
            EXPECT_FALSE(fonction(Vue(octets).first(n))) << nom << " tronqué à " << n;
        Octets long_ = octets;
        long_.push_back(0);
        // The value itself is complete, so the error must name the leftover byte and not a damaged
        // structure.
        EXPECT_EQ(fonction(long_).error(), Erreur::OctetsEnTrop) << nom;
    }
}

TEST(Messages, VersionEtFormatInconnusRefuses) {
    // The first two bytes are the version and the next two the wire format. Version 2 is reported
    // as unsupported, while format 6 under version 1, where MLS defines 1 to 5, counts as an
    // encoding error.
    EXPECT_EQ(decoder<MessageMls>(hex("00020001")).error(), Erreur::NonPrisEnCharge);
    EXPECT_EQ(decoder<MessageMls>(hex("00010006")).error(), Erreur::Encodage);
    // Proposal of kind 8 (unknown, no length to skip it) and credential of kind 9.
    EXPECT_EQ(decoder<Proposition>(hex("0008")).error(), Erreur::NonPrisEnCharge);
    EXPECT_EQ(decoder<Identifiant>(hex("000900")).error(), Erreur::NonPrisEnCharge);
}

}  // namespace
}  // namespace tarvenn::mls
