/*
 * Sends texts and attachments to a conversation and reads attachments back. A text goes straight
 * to envoyer_charge; an attachment is first encrypted under a fresh key and uploaded, then its
 * descriptor, key included, travels as the content of a message through that same function. There
 * the order matters: prepare, note as unconfirmed, save, post, settle. Reading takes a descriptor,
 * fetches the ciphertext and checks it against the authentication tag and the hash. The command
 * functions check or parse their input before they enter the space's frame.
 */
#include "e2e/envoi_e2e.h"

#include <chrono>

#include "chiffrement-perso/aes_gcm.h"
#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/conversations.h"
#include "chiffrement-perso/enveloppe.h"
#include "commun/base64.h"
#include "commun/bornes_textes.h"
#include "commun/json_analyse.h"
#include "commun/json_membres.h"
#include "e2e/chemins_e2e.h"
#include "e2e/journal_e2e.h"
#include "mls/crypto.h"

namespace tarvenn::e2e {

namespace {

using chiffrement::ErreurService;
using chiffrement::GenreErreur;

// Picks out the one refusal that catching up can cure. A 409 with another error text is final for
// envoyer_charge.
bool refus_epoque(const ErreurService& e) {
    const auto* statut = std::get_if<ErreurService::Statut>(&e.valeur);
    return statut && statut->statut == 409 && statut->erreur == "epoque";
}

// The view owns nothing: the text must outlive it.
chiffrement::Vue vue_piece(std::string_view texte) {
    return chiffrement::Vue(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size());
}

// The form in which demander_piece returns an attachment, and the one envoyer_piece requires of
// its input: standard alphabet, padding included.
std::string base64_standard_piece(chiffrement::Vue octets) {
    return commun::encoder_base64(octets, commun::AlphabetBase64::standard, commun::Remplissage::avec);
}

// The answer of GET /pieces/{id} is Base64 of at most the largest attachment and its tag, in a small object.
std::size_t taille_reponse_piece_max() {
    // Base64 writes four characters for each started group of three bytes: 10 bytes give (10 + 2)
    // / 3 = 4 groups, so 16 characters. The 4096 extra leave room for the JSON around them.
    const std::size_t chiffre = taille_piece_max + chiffrement::taille_etiquette_aes_gcm;
    return (chiffre + 2) / 3 * 4 + 4096;
}

// A count as French writes it: groups of three digits parted by a narrow no-break space ("100 000").
std::string nombre_ecrit(std::size_t n) {
    std::string chiffres = std::to_string(n), ecrit;
    for (std::size_t i = 0; i < chiffres.size(); ++i) {
        // The space goes before a digit when the digits left, this one included, are a multiple of
        // three: "12345" is parted at i = 2 only. The i > 0 test keeps "100000" from starting with
        // a space.
        if (i > 0 && (chiffres.size() - i) % 3 == 0) ecrit += "\u202f";
        ecrit += chiffres[i];
    }
    return ecrit;
}

}  // namespace

// An empty result means the text may be sent; otherwise the string is the error envoyer_e2e
// returns.
std::optional<std::string> refus_texte_personnel(std::string_view texte) {
    if (commun::texte_personnel_dans_la_borne(texte)) return std::nullopt;
    return "Message trop long pour être envoyé : " +
           nombre_ecrit(commun::bornes::message_personnel_caracteres) + " caractères au plus.";
}

std::optional<std::string> refus_nom_piece(std::string_view nom) {
    if (commun::nom_piece_dans_la_borne(nom)) return std::nullopt;
    return "Nom de fichier trop long pour être envoyé : " +
           nombre_ecrit(commun::bornes::nom_fichier_caracteres) + " caractères au plus.";
}

// The member names must match those lire_json reads: the dumped object is what a "piece" message
// carries, and reading an attachment starts from the same object.
JsonE2e json_descripteur(const DescripteurPiece& d) {
    JsonE2e j;
    j["id"] = d.id;
    j["nom"] = d.nom;
    j["typeMime"] = d.type_mime;
    j["taille"] = d.taille;
    j["cle"] = d.cle;
    j["nonce"] = d.nonce;
    j["sha256"] = d.sha256;
    return j;
}

commun::ResultatLecture lire_json(const commun::Json& v, DescripteurPiece& d,
                                  const commun::ContexteLecture& ctx) {
    using commun::champ;
    return commun::lire_enregistrement(
        v, d, ctx, "struct DescripteurPiece",
        {champ("id", &DescripteurPiece::id), champ("nom", &DescripteurPiece::nom),
         champ("typeMime", &DescripteurPiece::type_mime), champ("taille", &DescripteurPiece::taille),
         champ("cle", &DescripteurPiece::cle), champ("nonce", &DescripteurPiece::nonce),
         champ("sha256", &DescripteurPiece::sha256)});
}

std::expected<DescripteurPiece, std::string> lire_descripteur(const commun::Json& v) {
    return commun::lire_valeur_json<DescripteurPiece>(v);
}

// Milliseconds since 1970; a clock set earlier than that gives 0 rather than a negative time.
std::int64_t horodatage_maintenant() {
    const auto depuis = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(depuis).count();
    return ms > 0 ? static_cast<std::int64_t>(ms) : 0;
}

// Returns the client id of the message once the service has taken it. The prepared ciphertext is
// the key of the unconfirmed entry, so each attempt has its own entry, and that entry must be
// removed as soon as the attempt is settled. The genre and content are stored in clear in the
// local history and encrypted in what is posted.
chiffrement::ResultatService<std::string> envoyer_charge(
    EspacePersonnel& espace, const std::string& conversation_id, std::string_view genre,
    std::string_view contenu, const std::vector<chiffrement::EntreeEmpreinte>& empreintes) {
    // An id that cannot be a path segment names no conversation of the service.
    const auto segment = segment_chemin(conversation_id);
    if (!segment) return chiffrement::echec_service({GenreErreur::ConversationInconnue, {}});
    // A conversation fetched again after a damaged history is read to its end first: the echo of this send
    // must come after those of the messages lost, which the replay counts.
    if (espace.reprises.contains(conversation_id))
        if (auto rattrape = rattraper_conversation(espace, conversation_id); !rattrape)
            return std::unexpected(rattrape.error());
    // Each turn prepares the message anew, because one refused for its epoch was encrypted under a
    // group state the conversation has left. With a limit of N catch-ups, at most N + 1 posts are
    // made.
    for (int rattrapages = 0;; ++rattrapages) {
        const std::int64_t horodatage = horodatage_maintenant();
        auto sortant =
            chiffrement::preparer_message(espace.client, conversation_id, genre, contenu, horodatage);
        if (!sortant) return chiffrement::echec_service(sortant.error());

        JsonE2e corps;
        corps["appareilId"] = espace.client.appareil_id;
        corps["idClient"] = sortant->charge.id_client;
        corps["engagement"] = sortant->engagement;
        corps["contenu"] = sortant->message;
        corps["epoque"] = sortant->epoque;
        // The member is left out altogether when there are no fingerprints.
        if (!empreintes.empty()) {
            JsonE2e liste = JsonE2e::array();
            for (const auto& e : empreintes)
                liste.push_back(JsonE2e{{"type", e.type}, {"valeur", e.valeur}});
            corps["empreintes"] = std::move(liste);
        }

        // The readable copy is set aside before sending because an MLS sender does not keep the
        // key that would decrypt its own message when it comes back in the log.
        MessageLocal envoye;
        envoye.conversation_id = conversation_id;
        envoye.id_client = sortant->charge.id_client;
        envoye.compte_id = espace.client.compte_id;
        envoye.appareil_id = espace.client.appareil_id;
        envoye.genre = std::string(genre);
        envoye.contenu = std::string(contenu);
        envoye.horodatage = horodatage;

        // Until the service answers, the attempt may be taken or not: it is kept with the sender ratchet,
        // which has moved, and both are on disk before anything leaves. A program stopped before the answer
        // (or whose answer is lost) enters it into the history at the log's echo.
        espace.envois_non_confirmes.insert_or_assign(sortant->message,
                                                     EnvoiNonConfirme{envoye, sortant->epoque});
        // Nothing leaves unless saved first: after a restart from an older state, the ratchet step this
        // message used would serve again for another one.
        if (auto sauve = persister_espace(espace); !sauve) {
            // Nothing was posted, so no echo will ever come to settle this entry.
            espace.envois_non_confirmes.erase(sortant->message);
            return std::unexpected(ErreurService{ErreurService::Stockage{std::move(sauve.error())}});
        }

        auto r =
            appeler_service_e2e(espace.connexion, "POST", "/conversations/" + *segment + "/messages", corps);
        // No answer: the service may have taken it; its echo in the log settles it.
        if (!r && std::holds_alternative<ErreurService::Injoignable>(r.error().valeur))
            return std::unexpected(r.error());
        // An answer settles it: taken, or refused and never in the log.
        espace.envois_non_confirmes.erase(sortant->message);
        // The unconfirmed table held its own copy of the message, so erasing the entry above
        // leaves this one intact to be moved into the history.
        if (r) {
            espace.historique.push_back(std::move(envoye));
            return std::move(sortant->charge.id_client);
        }
        // Refusals for another reason, or one epoch refusal too many, go back to the caller.
        if (!refus_epoque(r.error()) || rattrapages >= rattrapages_epoque_max)
            return std::unexpected(r.error());
        // For example, a message prepared at epoch 7 while the conversation is at 8 is refused;
        // the catch-up brings the group to 8 and the next turn encrypts for it. If the catch-up
        // fails, the send ends there, with the message already refused.
        if (auto rattrape = rattraper_conversation(espace, conversation_id); !rattrape)
            return std::unexpected(rattrape.error());
    }
}

chiffrement::ResultatService<std::string> envoyer_texte(EspacePersonnel& espace,
                                                        const std::string& conversation_id,
                                                        std::string_view texte, bool demande_vers_inconnu) {
    // The last argument stands for image bytes, which a text does not have.
    const auto empreintes = chiffrement::empreintes_contenu(demande_vers_inconnu, texte, std::nullopt);
    return envoyer_charge(espace, conversation_id, "texte", texte, empreintes);
}

// Errors come back as text, since some arise before the service is involved. The upload precedes
// the message because the descriptor needs the id the service gives; if the message is then
// refused, the uploaded ciphertext remains without a descriptor in the conversation.
std::expected<DescripteurPiece, std::string> envoyer_piece(EspacePersonnel& espace,
                                                           const std::string& conversation_id,
                                                           std::string_view nom, std::string_view type_mime,
                                                           std::string_view contenu,
                                                           bool demande_vers_inconnu) {
    auto clair =
        commun::decoder_base64(contenu, commun::AlphabetBase64::standard, commun::RemplissageLu::obligatoire);
    if (!clair) return std::unexpected(texte_piece_illisible);
    const chiffrement::Vue octets(*clair);
    std::vector<chiffrement::EntreeEmpreinte> empreintes;
    // Fingerprints are taken from the clear bytes, so they must be computed on this side: the
    // upload holds ciphertext only. "image/png" gets them, "application/pdf" does not.
    if (type_mime.starts_with("image/"))
        empreintes = chiffrement::empreintes_contenu(demande_vers_inconnu, "", octets);

    // Nothing is uploaded for a conversation this device cannot write to.
    if (auto groupe = chiffrement::ouvrir_conversation(espace.client, conversation_id); !groupe)
        return std::unexpected(chiffrement::afficher_erreur_chiffrement(groupe.error()));
    const auto segment = segment_chemin(conversation_id);
    if (!segment)
        return std::unexpected(
            chiffrement::afficher_erreur_chiffrement({GenreErreur::ConversationInconnue, {}}));

    // A new key and nonce for each attachment, because AES-GCM breaks down when one pair covers
    // two contents. The associated data must be the same as in demander_piece, or the tag will not
    // verify there.
    chiffrement::Octets cle = mls::aleatoire(chiffrement::taille_cle_aes_gcm);
    chiffrement::EffaceurSecret effaceur(cle);
    const chiffrement::Octets nonce = mls::aleatoire(chiffrement::taille_nonce_aes_gcm);
    auto chiffre = chiffrement::chiffrer_aes_gcm(cle, nonce, vue_piece(associees_piece), octets);
    if (!chiffre)
        return std::unexpected(chiffrement::afficher_erreur_chiffrement({GenreErreur::Format, "sceller"}));

    // The service receives the encrypted bytes alone; the name, type and key go into the
    // descriptor.
    JsonE2e televersement;
    televersement["contenu"] = chiffrement::encoder_base64(chiffrement::Vue(*chiffre));
    auto reponse = appeler_service_e2e(espace.connexion, "POST", "/conversations/" + *segment + "/pieces",
                                       televersement);
    if (!reponse) return std::unexpected(message_erreur_service(reponse.error()));

    DescripteurPiece d;
    d.id = commun::texte_membre(*reponse, "id");
    d.nom = std::string(nom);
    d.type_mime = std::string(type_mime);
    // Size and hash describe the clear content, not the ciphertext, which is longer by its tag.
    d.taille = clair->size();
    d.cle = chiffrement::encoder_base64(chiffrement::Vue(cle));
    d.nonce = chiffrement::encoder_base64(chiffrement::Vue(nonce));
    d.sha256 = chiffrement::encoder_base64(chiffrement::Vue(mls::hacher(octets)));
    // The key leaves this device inside an encrypted message. The fingerprints go with that
    // message, not with the upload.
    const std::string annonce = json_descripteur(d).dump();
    auto envoi = envoyer_charge(espace, conversation_id, "piece", annonce, empreintes);
    if (!envoi) return std::unexpected(message_erreur_service(envoi.error()));
    return d;
}

chiffrement::ResultatService<std::string> demander_piece(EspacePersonnel& espace,
                                                         const DescripteurPiece& descripteur) {
    const auto segment = segment_chemin(descripteur.id);
    if (!segment) return chiffrement::echec_service({GenreErreur::Format, "descripteur"});
    LimitesRequeteE2e limites;
    limites.taille_max_reponse = taille_reponse_piece_max();
    auto reponse = requete_http_e2e(espace.connexion, "GET", "/pieces/" + *segment, std::nullopt, limites);
    // No attachment within the size limit can need a longer answer, so this case is reported as
    // damaged content and not as a network failure.
    if (!reponse && reponse.error() == texte_reponse_trop_grande)
        return chiffrement::echec_service({GenreErreur::IntegritePiece, {}});
    // Starts as a failure and is replaced when an answer came. The conditional is needed because
    // error() may not be read on a result that holds a value.
    chiffrement::ReponseTransport transport = std::unexpected(reponse ? std::string() : reponse.error());
    if (reponse)
        transport = chiffrement::ReponseService{static_cast<std::uint16_t>(reponse->statut),
                                                corps_json_e2e(reponse->corps)};
    auto corps = chiffrement::lire_reponse_service(transport);
    if (!corps) return std::unexpected(corps.error());

    auto chiffre = chiffrement::decoder_base64(commun::texte_membre(*corps, "contenu"));
    if (!chiffre) return chiffrement::echec_service(chiffre.error());
    auto cle = chiffrement::decoder_base64(descripteur.cle);
    if (!cle) return chiffrement::echec_service(cle.error());
    // Bound as soon as the key is decoded, so the later returns, failures included, go through the
    // guard.
    chiffrement::EffaceurSecret effaceur(*cle);
    auto nonce = chiffrement::decoder_base64(descripteur.nonce);
    if (!nonce) return chiffrement::echec_service(nonce.error());
    // The descriptor is input from outside this function: wrong lengths are reported as a
    // malformed descriptor before the cipher sees them.
    if (cle->size() != chiffrement::taille_cle_aes_gcm || nonce->size() != chiffrement::taille_nonce_aes_gcm)
        return chiffrement::echec_service({GenreErreur::Format, "descripteur"});
    // The limit on the answer includes the 4096 spare characters, so a body that passed it can
    // still decode to slightly more than the largest attachment.
    if (chiffre->size() > taille_piece_max + chiffrement::taille_etiquette_aes_gcm)
        return chiffrement::echec_service({GenreErreur::IntegritePiece, {}});
    auto clair = chiffrement::dechiffrer_aes_gcm(*cle, *nonce, vue_piece(associees_piece), *chiffre);
    if (!clair) return chiffrement::echec_service({GenreErreur::IntegritePiece, {}});
    // The tag shows that the bytes were sealed with this key; the hash ties them to this
    // descriptor, so other content sealed under the same key is refused too. The comparison is on
    // Base64 text, which requires the encoder used in envoyer_piece.
    if (chiffrement::encoder_base64(chiffrement::Vue(mls::hacher(*clair))) != descripteur.sha256)
        return chiffrement::echec_service({GenreErreur::IntegritePiece, {}});
    return base64_standard_piece(*clair);
}

std::expected<JsonE2e, std::string> envoyer_e2e(EtatE2e& e, const std::string& conversation_id,
                                                const std::string& texte, bool demande_vers_inconnu) {
    // Tested outside the frame: a text that is too long never reaches the space.
    if (auto refus = refus_texte_personnel(texte)) return std::unexpected(std::move(*refus));
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        auto r = envoyer_texte(espace, conversation_id, texte, demande_vers_inconnu);
        if (!r) return std::unexpected(message_erreur_service(r.error()));
        return JsonE2e(std::move(*r));
    });
}

std::expected<JsonE2e, std::string> envoyer_piece_e2e(EtatE2e& e, const std::string& conversation_id,
                                                      const std::string& nom, const std::string& type_mime,
                                                      const std::string& contenu, bool demande_vers_inconnu) {
    if (auto refus = refus_nom_piece(nom)) return std::unexpected(std::move(*refus));
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        auto r = envoyer_piece(espace, conversation_id, nom, type_mime, contenu, demande_vers_inconnu);
        // The error is already text here, unlike the service errors the neighbouring commands have
        // to convert.
        if (!r) return std::unexpected(std::move(r.error()));
        // The caller gets the whole descriptor, key included, in the form lire_piece_e2e accepts
        // to fetch the attachment again.
        return json_descripteur(*r);
    });
}

std::expected<JsonE2e, std::string> lire_piece_e2e(EtatE2e& e, const commun::Json& valeur) {
    // A value that is not a readable descriptor is refused before the space is involved.
    auto descripteur = lire_descripteur(valeur);
    if (!descripteur) return std::unexpected(std::move(descripteur.error()));
    return e.avec_espace([&](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
        auto r = demander_piece(espace, *descripteur);
        if (!r) return std::unexpected(message_erreur_service(r.error()));
        return JsonE2e(std::move(*r));
    });
}

}  // namespace tarvenn::e2e
