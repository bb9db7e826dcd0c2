/*
 * Builds, reads and checks the signed record that travels inside each encrypted conversation
 * message. On the sending path, preparer_message fills a Charge, commits to its content with a
 * random nonce, signs the franking text around that commitment, then encrypts the JSON with the
 * commitment as associated data. On the checking path, verifier_preuve recomputes the commitment
 * from the revealed content and nonce before it tests the signature. Both paths must build
 * byte-identical texts, so they share engagement_contenu and texte_franking.
 */
#include "chiffrement-perso/enveloppe.h"

#include "chiffrement-perso/conversations.h"
#include "chiffrement-perso/textes_signes.h"
#include "commun/hex.h"
#include "commun/json_analyse.h"
#include "commun/json_lecture.h"
#include "mls/asymetrique.h"
#include "mls/crypto.h"
#include "mls/stockage.h"

namespace tarvenn::chiffrement {

using commun::champ;

// Binds JSON names to fields and judges no values itself; the version is compared with 1 in
// verifier_preuve.
commun::ResultatLecture lire_json(const commun::Json& v, Charge& c, const commun::ContexteLecture& ctx) {
    return commun::lire_enregistrement(
        v, c, ctx, "struct Charge",
        {champ("v", &Charge::v), champ("conversationId", &Charge::conversation_id),
         champ("idClient", &Charge::id_client), champ("compteId", &Charge::compte_id),
         champ("appareilId", &Charge::appareil_id), champ("horodatage", &Charge::horodatage),
         champ("genre", &Charge::genre), champ("contenu", &Charge::contenu), champ("nonce", &Charge::nonce),
         champ("signature", &Charge::signature)});
}

// Drops compte_id, which neither the franking text nor verifier_preuve uses.
Preuve preuve_de(const Charge& c) {
    return {c.v,     c.conversation_id, c.id_client, c.appareil_id, c.horodatage,
            c.genre, c.contenu,         c.nonce,     c.signature};
}

std::string json_charge(const Charge& c) {
    // ordered_json keeps this insertion order, where the default nlohmann type would sort the
    // names.
    const nlohmann::ordered_json doc = {
        {"v", c.v},
        {"conversationId", c.conversation_id},
        {"idClient", c.id_client},
        {"compteId", c.compte_id},
        {"appareilId", c.appareil_id},
        {"horodatage", c.horodatage},
        {"genre", c.genre},
        {"contenu", c.contenu},
        {"nonce", c.nonce},
        {"signature", c.signature},
    };
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ResultatChiffrement<Charge> lire_charge(std::string_view texte) {
    auto arbre = commun::analyser_json_strict(texte, commun::DoublonsJson::gardes);
    if (!arbre) return echec_format("charge");
    auto charge = commun::lire_valeur_json<Charge>(*arbre);
    if (!charge) return echec_format("charge");
    return std::move(*charge);
}

Octets sha256_parties(std::initializer_list<Vue> parties) {
    // The explicit span selects the other overload; passing the list itself would call this
    // function again.
    return sha256_parties(std::span<const Vue>(parties.begin(), parties.size()));
}

// No separator or length goes between parts, so "ab", "c" hashes like "a", "bc"; callers need
// parts whose boundaries are unambiguous.
Octets sha256_parties(std::span<const Vue> parties) {
    Octets donnees;
    for (Vue partie : parties)
        donnees.insert(donnees.end(), partie.begin(), partie.end());
    return mls::hacher(donnees);
}

std::string engagement_contenu(Vue nonce, std::string_view genre, std::string_view contenu) {
    Octets texte = octets_de(etiquette_engagement);
    texte.push_back(0);
    // The nonce needs no terminator while its length is fixed at taille_nonce_charge, which
    // verifier_preuve enforces.
    texte.insert(texte.end(), nonce.begin(), nonce.end());
    texte.insert(texte.end(), genre.begin(), genre.end());
    // The zero marks where genre ends, so "ab" with "c" and "a" with "bc" give different hashes.
    texte.push_back(0);
    texte.insert(texte.end(), contenu.begin(), contenu.end());
    return encoder_base64(mls::hacher(texte));
}

Octets donnees_associees(std::string_view id_client, std::string_view engagement) {
    return texte_etiquete(etiquette_aad, {id_client, engagement});
}

Octets texte_franking(std::string_view conversation_id, std::string_view id_client,
                      std::string_view appareil_id, std::int64_t horodatage, std::string_view engagement) {
    // The time is signed as decimal text: 1700000000000 becomes 13 digits.
    const std::string heure = std::to_string(horodatage);
    return texte_etiquete(etiquette_franking, {conversation_id, id_client, appareil_id, heure, engagement});
}

StatutChiffrement verifier_preuve(const Preuve& p, std::string_view engagement,
                                  std::string_view cle_expediteur) {
    if (p.v != 1) return echec(GenreErreur::PreuveRefusee, "version");
    auto nonce = decoder_base64(p.nonce);
    if (!nonce) return std::unexpected(nonce.error());
    if (nonce->size() != taille_nonce_charge) return echec(GenreErreur::PreuveRefusee, "nonce");
    // The signature covers the commitment, not genre or contenu directly, so this comparison is
    // what ties the shown content to the signature.
    if (engagement_contenu(*nonce, p.genre, p.contenu) != engagement)
        return echec(GenreErreur::PreuveRefusee, "contenu différent de celui envoyé");
    auto cle = cle_verification_base64(cle_expediteur);
    if (!cle) return std::unexpected(cle.error());
    auto signature = signature_base64(p.signature);
    // An undecodable signature gets the same refusal as one that fails verification, whereas nonce
    // and key errors pass through unchanged.
    if (!signature) return echec(GenreErreur::PreuveRefusee, "signature");
    const Octets texte =
        texte_franking(p.conversation_id, p.id_client, p.appareil_id, p.horodatage, engagement);
    if (!mls::ed25519_verifier(*cle, texte, *signature))
        return echec(GenreErreur::PreuveRefusee, "signature");
    return {};
}

ResultatChiffrement<MessageSortant> preparer_message(ClientE2e& client, std::string_view conversation_id,
                                                     std::string_view genre, std::string_view contenu,
                                                     std::int64_t horodatage) {
    auto groupe = ouvrir_conversation(client, conversation_id);
    if (!groupe) return std::unexpected(groupe.error());

    Charge charge;
    charge.conversation_id = conversation_id;
    charge.id_client = "e2e_" + commun::encoder_hex(mls::aleatoire(16));
    charge.compte_id = client.compte_id;
    charge.appareil_id = client.appareil_id;
    charge.horodatage = horodatage;
    charge.genre = genre;
    charge.contenu = contenu;
    // Fresh randomness keeps short or repeated contents from being guessed or matched through
    // their commitment. The raw bytes are hashed; the Base64 form only travels in the envelope.
    const Octets nonce = mls::aleatoire(taille_nonce_charge);
    charge.nonce = encoder_base64(nonce);
    std::string engagement = engagement_contenu(nonce, genre, contenu);
    charge.signature = encoder_base64(client.cle_appareil.signer(
        texte_franking(conversation_id, charge.id_client, client.appareil_id, horodatage, engagement)));

    const std::uint64_t epoque = groupe->epoque();
    auto message =
        groupe->chiffrer(octets_de(json_charge(charge)), donnees_associees(charge.id_client, engagement));
    if (!message) return std::unexpected(erreur_mls(message.error()));
    // Encrypting advances the group's state, so it is stored before the message is handed out. If
    // saving fails, the caller gets the error and no ciphertext, and so cannot send a message
    // whose key the stored state would still consider unused.
    if (auto ok = mls::sauver_groupe(client.magasin, *groupe); !ok)
        return std::unexpected(erreur_mls(ok.error()));
    return MessageSortant{std::move(charge), std::move(engagement), epoque, encoder_base64(*message)};
}

}  // namespace tarvenn::chiffrement
