// Devices of two accounts that know each other (directory and key book filled), with helpers that create a
// conversation, publish key packages, commit through the MLS engine and encrypt hand-made envelopes.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chiffrement-perso/conversations.h"
#include "chiffrement-perso/enveloppe.h"
#include "chiffrement-perso/textes_signes.h"
#include "fixtures_e2e.h"
#include "mls/creation_paquet.h"
#include "mls/stockage.h"

namespace tarvenn::chiffrement::test {

inline const mls::DureeVie duree_paquets{0, 4'000'000'000};

// Account cpt_1 (the fixed keys) with devices a1 and a2; account cpt_2 with device b1.
struct Reseau {
    ClientE2e a1 = client_fixe();
    ClientE2e a2 = nouvelle_identite_appareil(compte, "app_a2");
    ClientE2e b1 = nouveau_client_avec_cle_maitresse("cpt_2", "app_b1");

    Reseau() {
        attacher_cle_maitresse(a2, *a1.cle_maitre);
        for (ClientE2e* c : {&a1, &a2, &b1})
            faire_connaitre(*c);
    }

    // Every device of both accounts in the directory, the other account's key in the key book.
    void faire_connaitre(ClientE2e& c) const {
        for (const ClientE2e* autre : {&a1, &a2, &b1}) {
            c.annuaire[autre->appareil_id] = *appareil_public_propre(*autre);
            if (autre->compte_id != c.compte_id)
                c.carnet.contacts[autre->compte_id] = {*autre->cle_maitre_publique, false, false, {}};
        }
    }

    static mls::PaquetCles publier(ClientE2e& c) {
        const IdentitePropre propre = identite_membre_propre(c);
        auto paquet = mls::creer_paquet(propre.identifiant, c.cle_appareil.graine(), propre.cle_signature,
                                        duree_paquets, false);
        EXPECT_TRUE(paquet && mls::garder_paquet(c.magasin, *paquet));
        return paquet->paquet;
    }

    static void creer(ClientE2e& c, const std::string& id) {
        const IdentitePropre propre = identite_membre_propre(c);
        Octets privee;
        auto feuille = mls::creer_feuille(propre.identifiant, c.cle_appareil.graine(), propre.cle_signature,
                                          duree_paquets, privee);
        ASSERT_TRUE(feuille);
        auto groupe = mls::Groupe::creer(id_groupe(id), *feuille, privee, c.cle_appareil.graine());
        ASSERT_TRUE(groupe && mls::sauver_groupe(c.magasin, *groupe));
        c.groupes[id] = InfoGroupe{};
    }

    struct Commit {
        std::string message;  // Base64 MLSMessage
        std::string welcome;  // Base64, empty without additions
    };
    // A commit by `c`, kept pending in its store (merge it with fusionner_commit_en_attente).
    static Commit commettre(ClientE2e& c, const std::string& id, const std::vector<mls::PaquetCles>& ajouts,
                            const std::vector<std::uint32_t>& retraits = {}) {
        auto attente = mls::proposer_commit(c.magasin, id_groupe(id), ajouts, retraits, true);
        EXPECT_TRUE(attente) << mls::texte(attente.error());
        if (!attente) return {};
        return {encoder_base64(attente->message),
                attente->bienvenue ? encoder_base64(*attente->bienvenue) : ""};
    }

    static std::uint32_t feuille_de(const ClientE2e& c, const std::string& id) {
        return ouvrir_conversation(c, id)->moi();
    }

    // Any plaintext and additional data, encrypted by `c` in its group (to forge envelopes).
    static std::string chiffrer_brut(ClientE2e& c, const std::string& id, std::string_view clair,
                                     const Octets& aad) {
        auto groupe = ouvrir_conversation(c, id);
        auto message = groupe->chiffrer(octets_de(clair), aad);
        EXPECT_TRUE(message && mls::sauver_groupe(c.magasin, *groupe));
        return encoder_base64(*message);
    }

    // a1 creates `id` with a2 and b1, who join from the Welcome.
    void conversation_a_trois(const std::string& id) {
        creer(a1, id);
        const Commit ajout = commettre(a1, id, {publier(a2), publier(b1)});
        ASSERT_TRUE(fusionner_commit_en_attente(a1, id));
        for (ClientE2e* c : {&a2, &b1}) {
            auto rejoint = rejoindre_par_welcome(*c, ajout.welcome, id,
                                                 {a1.appareil_id, a2.appareil_id, b1.appareil_id});
            ASSERT_TRUE(rejoint) << afficher_erreur_chiffrement(rejoint.error());
        }
    }
};

}  // namespace tarvenn::chiffrement::test
