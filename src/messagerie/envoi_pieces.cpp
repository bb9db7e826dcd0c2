/*
 * Checks a voice message or an attachment, posts it to the switch and hands the returned message
 * to the station thread. Both public senders follow one path: the Base64 is decoded, the fields
 * are checked, the details go into the query string and the raw bytes into the body, then a shared
 * loop posts, tries again and reads the answer. They differ in their checks, their content type
 * and the function that words a refusal. A failed check returns its French text before anything is
 * sent.
 */
#include "messagerie/envoi_pieces.h"
#include "commun/json_analyse.h"

#include <algorithm>
#include <chrono>

#include "commun/base64.h"
#include "commun/texte.h"
#include "messagerie/envoi_message.h"
#include "messagerie/lecture_message.h"
#include "moteur/identifiants.h"

namespace tarvenn::messagerie {

using J = nlohmann::ordered_json;
using Paires = std::vector<std::pair<std::string, std::string>>;

namespace {

// Used by the checks made before sending and for the switch's 413, so the user reads the same text
// whichever side refuses.
constexpr const char* vocal_trop_lourd = "Message vocal trop lourd (2 minutes au plus).";
constexpr const char* piece_trop_lourde = "Fichier trop lourd (20 Mo au plus).";

// The French text of a refused send, by status; the body for attachments' `erreur`.
using Traduction = ErreurStandard (*)(uint16_t statut, const std::string& corps);

// Statuses without a voice text of their own, 503 among them, take the common wording. The errors
// built here keep the status because `a_reessayer` decides on it.
ErreurStandard traduire_vocal(uint16_t statut, const std::string& corps) {
    auto t = [&](const char* texte) { return ErreurStandard{texte, statut}; };
    switch (statut) {
        case 400:
            return t("Message vocal refusé (300 ms à 2 minutes).");
        case 408:
            return t("L'envoi du message vocal a pris trop de temps : réessayez.");
        case 413:
            return t(vocal_trop_lourd);
        case 415:
            return t("Format audio refusé par le standard.");
        case 502:
        case 504:
            return t("Le standard n'a pas reçu le message vocal (connexion coupée en route) : réessayez.");
        default:
            return standard::erreur_reponse_standard(statut, corps);
    }
}

ErreurStandard traduire_piece(uint16_t statut, const std::string& corps) {
    auto t = [&](std::string texte) { return ErreurStandard{std::move(texte), statut}; };
    const auto erreur = membre_texte(corps_json(corps), "erreur").value_or("");
    switch (statut) {
        case 404:
            // A 404 gets the attachment text only when the switch's own wording holds
            // "indisponible"; another 404 falls through to the common wording.
            if (erreur.find("indisponible") != std::string::npos)
                return t("Les pièces jointes ne sont pas encore ouvertes sur ce standard.");
            break;
        case 408:
            return t("L'envoi du fichier a pris trop de temps : réessayez.");
        case 413:
            return t(piece_trop_lourde);
        case 415:
            // With `erreur` set to "type interdit", the user reads "Fichier refusé : type
            // interdit."; when it is missing or empty, the general sentence.
            return t(erreur.empty() ? "Ce type de fichier n'est pas accepté."
                                    : "Fichier refusé : " + erreur + ".");
        case 429:
            return t("Trop de fichiers envoyés en une minute : patientez un instant.");
        case 502:
        case 504:
            return t("Le standard n'a pas reçu le fichier (connexion coupée en route) : réessayez.");
        default:
            break;
    }
    return standard::erreur_reponse_standard(statut, corps);
}

// True when the outcome of a send is unknown. No status means that no answer came; a 2xx is an
// error only when its message could not be read; 408 and 502 to 504 may hide a send cut on the
// way. Other statuses, such as 413 or 429, are firm refusals and stop the loop at once.
bool a_reessayer(const ErreurStandard& e) {
    if (!e.statut) return true;
    const auto s = *e.statut;
    return (s >= 200 && s <= 299) || s == 408 || (s >= 502 && s <= 504);
}

// Posts the content up to four times and returns the last error if none succeeds. The caller
// builds the URL once, so the attempts all carry the same `idClient`. The parameters are taken by
// value because the coroutine must still own them after it has been suspended.
asio::awaitable<std::expected<J, std::string>> envoyer_contenu(ClientStandardPartage s, LienStandard lien,
                                                               std::string url, std::string type,
                                                               std::string corps,
                                                               std::optional<std::string> organisation,
                                                               Traduction traduire) {
    const auto client = standard::client_http_standard(*s, true);
    std::expected<MessagePoste, ErreurStandard> resultat =
        std::unexpected(standard::erreur_standard_injoignable());
    for (int essai = 0; essai < 4; ++essai) {
        if (essai > 0) {
            // Pauses of 800, 1600 and 3200 ms come before the second, third and fourth attempts,
            // 5.6 s in all.
            auto pause = s->coeur->horloge->dormir(std::chrono::milliseconds(800 << (essai - 1)));
            (void)co_await std::move(pause);
        }
        // Built anew on each pass because the request is moved into the send; `corps` is copied,
        // not moved, so that it is still whole for the next attempt.
        auto requete = standard::preparer_requete_standard(client, "POST", url);
        requete.http.type_contenu = type;
        requete.http.corps = corps;
        auto envoi = standard::envoyer_requete_standard(std::move(requete), lien.compte);
        standard::ResultatStandard r = co_await std::move(envoi);
        if (!r) {
            resultat = std::unexpected(r.error());
        } else if (r->statut >= 200 && r->statut <= 299) {
            auto v = commun::analyser_json_borne<commun::Json>(r->corps);
            // Stays null when the body is not a JSON object or has no `message`. A message that
            // cannot be read becomes an error keeping its 2xx status, which `a_reessayer` takes as
            // a reason to post again.
            commun::Json message = nullptr;
            if (!v.is_discarded() && v.is_object() && v.contains("message")) message = v["message"];
            auto m = lire_message_poste(message, organisation);
            if (m)
                resultat = std::move(*m);
            else
                resultat = std::unexpected(ErreurStandard{texte_reponse_illisible, r->statut});
        } else {
            resultat = std::unexpected(traduire(r->statut, r->corps));
        }
        if (resultat || !a_reessayer(resultat.error())) break;
    }
    if (!resultat) {
        // Placed after the loop, so it runs once for a failed send and not once per attempt.
        verifier_fin_session(s);
        co_return std::unexpected(resultat.error().message);
    }
    co_return retenir_message_envoye(*s->coeur, std::move(*resultat));
}

std::string octets_en_texte(const std::vector<uint8_t>& o) {
    return std::string(o.begin(), o.end());
}

}  // namespace

// The length is tested before the bytes, so a short buffer is not read past its end. In an MP4
// file the letters `ftyp` follow a four-byte box size, hence offset 4.
std::optional<std::string> type_audio_vocal(std::span<const uint8_t> o) {
    if (o.size() >= 4 && o[0] == 0x1A && o[1] == 0x45 && o[2] == 0xDF && o[3] == 0xA3) return "audio/webm";
    if (o.size() >= 4 && o[0] == 'O' && o[1] == 'g' && o[2] == 'g' && o[3] == 'S') return "audio/ogg";
    if (o.size() >= 12 && o[4] == 'f' && o[5] == 't' && o[6] == 'y' && o[7] == 'p') return "audio/mp4";
    return std::nullopt;
}

// Empty and dot names are refused after the cleaning, not before: "dossier/" or a name made only
// of control characters becomes empty on the way and gives none.
std::optional<std::string> nom_fichier_piece(std::string_view nom) {
    if (auto barre = nom.find_last_of("/\\"); barre != std::string_view::npos) nom.remove_prefix(barre + 1);
    const auto brut = commun::utf8_avec_remplacement(commun::rogner(nom));
    std::string propre;
    std::size_t pos = 0;
    while (pos < brut.size()) {
        const std::size_t debut = pos;
        // `lire_scalaire` moves `pos` past what it read, which is what ends the loop; `debut`
        // keeps the start so that the original bytes can be copied.
        auto c = commun::lire_scalaire(brut, pos);
        // Bidirectional controls go too: "facture\u202Etxt.exe" would show as "factureexe.txt".
        if (c && (commun::est_controle(*c) || commun::est_controle_bidi(*c))) continue;
        propre.append(brut, debut, pos - debut);
    }
    if (propre.empty() || propre == "." || propre == "..") return std::nullopt;
    // At most 120 characters and at most `nom_piece_octets_max` bytes, cut between two characters.
    const auto couper = [](std::string_view texte, std::size_t caracteres, std::size_t octets) {
        return std::string(commun::couper_octets(commun::couper_scalaires(texte, caracteres), octets));
    };
    // Both limits are needed: 100 characters of three bytes pass the first but take 300 bytes,
    // over the 249 allowed.
    if (commun::compter_scalaires(propre) <= 120 && propre.size() <= nom_piece_octets_max) return propre;
    const auto point = propre.rfind('.');
    // The extension counts with its dot and may take 10 bytes. For ".pdf" the stem is cut to 116
    // characters and 245 bytes, so the whole stays within 120 and 249. A longer ending is treated
    // as part of the name and cut with it.
    if (point != std::string::npos && propre.size() - point <= 10) {
        const std::string extension = propre.substr(point);
        return couper(std::string_view(propre).substr(0, point), 120 - commun::compter_scalaires(extension),
                      nom_piece_octets_max - extension.size()) +
               extension;
    }
    return couper(propre, 120, nom_piece_octets_max);
}

asio::awaitable<std::expected<J, std::string>> envoyer_vocal(ClientStandardPartage s, EnvoiVocal envoi) {
    // Tested on the text so that an oversized input is not decoded. The limit sits just above the
    // 1,333,336 characters that 1,000,000 bytes take in padded Base64, so the exact size is
    // checked again after decoding.
    if (envoi.audio.size() > vocal_base64_max) co_return std::unexpected(std::string(vocal_trop_lourd));
    auto audio = commun::decoder_base64(envoi.audio);
    if (!audio) co_return std::unexpected(std::string("Audio illisible."));
    auto dest = lire_destinataire_message(envoi.destinataire);
    if (!dest) co_return std::unexpected(std::string(texte_destinataire_illisible));
    if (!moteur::identifiant_valide(envoi.id_client))
        co_return std::unexpected(std::string(texte_identifiant_envoi_illisible));
    if (audio->empty() || audio->size() > vocal_octets_max)
        co_return std::unexpected(std::string(vocal_trop_lourd));
    // Both bounds are accepted. The duration is the caller's figure, not measured from the audio.
    if (envoi.duree_ms < 300 || envoi.duree_ms > 120'000)
        co_return std::unexpected(std::string("Message vocal de 2 minutes au plus (et pas vide)."));
    auto type = type_audio_vocal(*audio);
    if (!type) co_return std::unexpected(std::string("Format audio non reconnu."));
    auto lien = standard::lien_standard(*s);
    if (!lien) co_return std::unexpected(std::string(standard::texte_poste_non_relie));

    Paires q{{"destinataire", dest->dump()}, {"duree", std::to_string(envoi.duree_ms)}};
    // The waveform is optional: with fewer than 8 or more than 64 values it is left out and the
    // message still goes.
    if (envoi.ondes.size() >= 8 && envoi.ondes.size() <= 64) {
        std::string ondes;
        for (auto v : envoi.ondes) {
            if (!ondes.empty()) ondes += ',';
            // Values above 100 are brought down to it: 0, 42, 255 becomes "0,42,100".
            ondes += std::to_string(std::min<unsigned>(v, 100));
        }
        q.emplace_back("ondes", ondes);
    }
    q.emplace_back("idClient", envoi.id_client);
    // An empty `reponse_a` counts as no reply, whereas an `organisation` that is set is sent as it
    // stands.
    if (envoi.reponse_a && !envoi.reponse_a->empty()) q.emplace_back("reponseA", *envoi.reponse_a);
    if (envoi.organisation) q.emplace_back("organisation", *envoi.organisation);
    const auto url = lien->base + "/postes/messages/vocal?" + joindre_formulaire(q);
    const auto corps = octets_en_texte(*audio);
    const auto lien_copie = *lien;
    const auto type_copie = *type;
    auto tache = envoyer_contenu(s, lien_copie, url, type_copie, corps, envoi.organisation, traduire_vocal);
    std::expected<J, std::string> r = co_await std::move(tache);
    co_return r;
}

asio::awaitable<std::expected<J, std::string>> envoyer_piece(ClientStandardPartage s, EnvoiPiece envoi) {
    if (envoi.fichier.size() > piece_base64_max) co_return std::unexpected(std::string(piece_trop_lourde));
    auto fichier = commun::decoder_base64(envoi.fichier);
    if (!fichier) co_return std::unexpected(std::string("Fichier illisible."));
    auto dest = lire_destinataire_message(envoi.destinataire);
    if (!dest) co_return std::unexpected(std::string(texte_destinataire_illisible));
    if (!moteur::identifiant_valide(envoi.id_client))
        co_return std::unexpected(std::string(texte_identifiant_envoi_illisible));
    if (fichier->empty()) co_return std::unexpected(std::string("Ce fichier est vide."));
    // The Base64 limit lies a few characters above the 27,962,028 that the largest file needs, so
    // only this test is exact.
    if (fichier->size() > piece_octets_max) co_return std::unexpected(std::string(piece_trop_lourde));
    auto nom = nom_fichier_piece(envoi.nom);
    if (!nom) co_return std::unexpected(std::string("Nom de fichier illisible."));
    auto lien = standard::lien_standard(*s);
    if (!lien) co_return std::unexpected(std::string(standard::texte_poste_non_relie));

    Paires q{{"destinataire", dest->dump()}, {"nom", *nom}};
    // A caption made only of blanks is left out; another is sent trimmed.
    if (envoi.texte) {
        auto legende = commun::rogner(*envoi.texte);
        if (!legende.empty()) q.emplace_back("texte", std::string(legende));
    }
    q.emplace_back("idClient", envoi.id_client);
    if (envoi.reponse_a && !envoi.reponse_a->empty()) q.emplace_back("reponseA", *envoi.reponse_a);
    if (envoi.organisation) q.emplace_back("organisation", *envoi.organisation);
    const auto url = lien->base + "/postes/messages/piece?" + joindre_formulaire(q);
    const auto corps = octets_en_texte(*fichier);
    const auto lien_copie = *lien;
    // No type is worked out from the bytes, unlike for voice; a refused kind comes back from the
    // switch as a 415.
    const std::string type = "application/octet-stream";
    auto tache = envoyer_contenu(s, lien_copie, url, type, corps, envoi.organisation, traduire_piece);
    std::expected<J, std::string> r = co_await std::move(tache);
    co_return r;
}

}  // namespace tarvenn::messagerie
