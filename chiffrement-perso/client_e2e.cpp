/*
 * Builds the local state of an end-to-end client. Both kinds of new client start from
 * nouvelle_identite_appareil, which generates the device key and hands its seed to the MLS key
 * store. One then gets a random link secret that goes into its request, the other a fresh master
 * key that attests the device at once.
 */
#include "chiffrement-perso/client_e2e.h"

#include "chiffrement-perso/textes_signes.h"
#include "mls/crypto.h"
#include "mls/stockage.h"

namespace tarvenn::chiffrement {

ClientE2e nouvelle_identite_appareil(std::string compte_id, std::string appareil_id) {
    ClientE2e client(std::move(compte_id), std::move(appareil_id), PaireEd25519::generer());
    mls::definir_signature(client.magasin, client.cle_appareil.graine());
    return client;
}

ClientEtDemande nouveau_client(std::string compte_id, std::string appareil_id) {
    ClientE2e client = nouvelle_identite_appareil(std::move(compte_id), std::move(appareil_id));
    Octets secret = mls::aleatoire(taille_secret_liaison);
    EffaceurSecret effaceur(secret);
    client.secret_liaison = encoder_base64(secret);
    // Filled before the return moves client away, since it copies the ids and the secret out of
    // it.
    DemandeAppareil demande{client.compte_id, client.appareil_id, cle_signature_base64(client),
                            *client.secret_liaison};
    return {std::move(client), std::move(demande)};
}

ClientE2e nouveau_client_avec_cle_maitresse(std::string compte_id, std::string appareil_id) {
    ClientE2e client = nouvelle_identite_appareil(std::move(compte_id), std::move(appareil_id));
    attacher_cle_maitresse(client, PaireEd25519::generer());
    return client;
}

void attacher_cle_maitresse(ClientE2e& client, PaireEd25519 maitre) {
    // maitre signs and gives its public half before the move below leaves it without a seed.
    client.attestation =
        signer_attestation(maitre, client.compte_id, client.appareil_id, client.cle_appareil.publique());
    client.cle_maitre_publique = encoder_base64(maitre.publique());
    client.cle_maitre = std::move(maitre);  // the earlier pair, if any, wipes its seed on assignment
    // Built from the fields just set, so the entry carries the new attestation and replaces the
    // earlier one for this device.
    if (auto propre = appareil_public_propre(client))
        client.annuaire[client.appareil_id] = std::move(*propre);
}

std::optional<AppareilPublic> appareil_public_propre(const ClientE2e& client) {
    // A device not yet attested has no public form; callers get nullopt and leave the directory
    // alone.
    if (!client.cle_maitre_publique || !client.attestation) return std::nullopt;
    return AppareilPublic{client.compte_id, client.appareil_id, cle_signature_base64(client),
                          *client.cle_maitre_publique, *client.attestation};
}

EntreesStockage capturer_stockage(const mls::MagasinCles& magasin) {
    return magasin.instantane();
}

mls::MagasinCles restaurer_stockage(EntreesStockage entrees) {
    mls::MagasinCles magasin;
    magasin.remplacer(std::move(entrees));
    return magasin;
}

}  // namespace tarvenn::chiffrement
