/*
 * Fetches attachments and voice messages and returns them as base64 JSON or saves attachments to
 * disk. Both kinds share one path: find the message, renew its address if stale, download, and
 * renew once more only if the stored address was refused. A renewal writes the new address back
 * into the shared thread under its lock, so later requests start from it. The `Genre` constants
 * carry what differs between the two kinds, and errors travel as texts ready to display.
 */
#include "messagerie/lecture_pieces.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <variant>

#include "coffre/fichiers_locaux.h"
#include "commun/base64.h"
#include "commun/temps.h"
#include "commun/texte.h"
#include "messagerie/acces_messagerie.h"
#include "messagerie/envoi_message.h"
#include "messagerie/envoi_pieces.h"
#include "messagerie/module_messagerie.h"
#include "natif/telechargements.h"
#include "standard/erreur_transport.h"

namespace tarvenn::messagerie {

using J = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// What one side (attachment or voice) needs: paths, caps and texts.
struct Genre {
    const char* chemin_adresse;  // "messages/piece" or "messages/vocal"
    // Applied twice: as a limit on the request, then against the size of the body received.
    std::size_t taille_max;
    const char* adresse_illisible;
    const char* indisponible_temporaire;
    const char* trop_lourd;
    const char* plus_disponible;
    // Chooses the address check and the way the media type is settled in `telecharger`.
    bool vocal;
};

// Both descriptions have static lifetime, which lets the coroutines keep a plain pointer to them
// across suspensions.
constexpr Genre genre_piece{"messages/piece",
                            telechargement_piece_max,
                            "Adresse du fichier illisible.",
                            "Le fichier ne s'ouvre pas pour l'instant.",
                            "Fichier trop lourd.",
                            "Ce fichier n'est plus disponible.",
                            false};
constexpr Genre genre_vocal{"messages/vocal",
                            telechargement_vocal_max,
                            "Adresse du message vocal illisible.",
                            "Le message vocal ne se lit pas pour l'instant.",
                            "Message vocal trop lourd.",
                            "Ce message vocal n'est plus disponible.",
                            true};

// The answer that may be cured by a new address. In `Telechargement` a text is a final failure,
// while `Refus` lets `obtenir` try a renewal.
struct Refus {};
using Telechargement = std::variant<ContenuPiece, Refus, std::string>;

// Keeps an address within the path prefix its callers test, since it is appended to the base as it
// stands. Lower-casing first makes one search cover both spellings of an encoded dot:
// "/postes/%2E%2E/x" contains "%2e" and is rejected. The query part is examined too, so a ".."
// there also refuses the address.
bool sans_piege(std::string_view url) {
    if (url.find("..") != std::string_view::npos || url.find("//") != std::string_view::npos ||
        url.find('\\') != std::string_view::npos || url.find('#') != std::string_view::npos)
        return false;
    const auto minuscules = commun::minuscules_ascii(url);
    if (minuscules.find("%2e") != std::string::npos) return false;
    return !commun::contient_controle_ou_espace(url);
}

// GET {base}/postes/messages/{piece|vocal}?id=…[&organisation=…]: the new address, written back into the
// thread.
asio::awaitable<std::expected<std::string, std::string>> renouveler(
    ClientStandardPartage s, standard::ClientHttp client, LienStandard lien, const Genre* genre,
    std::string id_message, std::optional<std::string> piece, std::optional<std::string> organisation) {
    // The id sent is the attachment's when there is one, otherwise the message's.
    std::vector<std::pair<std::string, std::string>> q{{"id", piece ? *piece : id_message}};
    if (organisation) q.emplace_back("organisation", *organisation);
    auto url = lien.base + "/postes/" + genre->chemin_adresse + "?" + joindre_formulaire(q);
    auto requete = standard::preparer_requete_standard(client, "GET", url);
    auto envoi = standard::envoyer_requete_standard(std::move(requete), lien.compte);
    standard::ResultatStandard r = co_await std::move(envoi);
    // Starts as a failure so that a successful status whose body has no usable `url` ends with
    // this text without a branch of its own.
    std::expected<std::pair<std::string, std::optional<std::string>>, std::string> adresse =
        std::unexpected(std::string(texte_reponse_illisible));
    if (!r) {
        adresse = std::unexpected(r.error().message);
    } else if (r->statut < 200 || r->statut > 299) {
        adresse = std::unexpected(erreur_message_poste(r->statut, r->corps).message);
    } else {
        const auto v = corps_json(r->corps);
        auto u = membre_texte(v, "url");
        // 8 is the length of "/postes/". The stricter checks wait until `telecharger`, but an
        // address failing this test is never stored.
        if (u && u->size() >= 8 && u->starts_with("/postes/"))
            adresse = std::pair{*u, membre_texte(v, "expire")};
    }
    // Runs on success and failure alike, before the error is returned and before the thread's lock
    // is taken.
    verifier_fin_session(s);
    if (!adresse) co_return std::unexpected(adresse.error());
    {
        // The block ends the lock before the coroutine returns, and nothing inside it suspends.
        // The thread may have changed during the request, so the message is searched again by id;
        // if it has gone, nothing is written and the new address still serves this call.
        auto fil = messagerie::etat_messagerie(*s->coeur).verrouiller();
        for (auto& m : (*fil)->messages) {
            if (m.id != id_message) continue;
            if (piece) {
                for (auto& p : m.pieces)
                    if (p.id == *piece) {
                        // Address and expiry are replaced together, even when the new expiry is
                        // absent: keeping the old one would make the new address look stale.
                        p.url = adresse->first;
                        p.expire = adresse->second;
                    }
            } else if (m.vocal) {
                m.vocal->url = adresse->first;
                m.vocal->expire = adresse->second;
            }
        }
    }
    co_return adresse->first;
}

asio::awaitable<Telechargement> telecharger(standard::ClientHttp client, LienStandard lien,
                                            const Genre* genre, std::string adresse) {
    // Checked before a request is built, and for renewed addresses as well as stored ones, since
    // both pass through here.
    if (!(genre->vocal ? adresse_vocal_valide(adresse) : adresse_piece_valide(adresse)))
        co_return std::string(genre->adresse_illisible);
    auto requete = standard::preparer_requete_standard(client, "GET", lien.base + adresse);
    requete.http.taille_max_reponse = genre->taille_max;
    standard::entetes_standard(requete, lien.compte);
    auto envoi = standard::envoyer_brut(std::move(requete));
    execution::http::ResultatHttp r = co_await std::move(envoi);
    if (!r) {
        // Exceeding the cap during transfer surfaces as a transport error, so it is singled out to
        // give the same text as the size check below.
        if (r.error().genre == execution::http::GenreErreurHttp::trop_grande)
            co_return std::string(genre->trop_lourd);
        co_return std::string(standard::texte_transport_standard(r.error()));
    }
    const auto statut = r->statut;
    // These four statuses suggest that the address no longer works, so they lead to a renewal. Any
    // other status outside 200 to 299 ends the fetch with a temporary failure.
    if (statut == 401 || statut == 403 || statut == 404 || statut == 410) co_return Refus{};
    if (statut < 200 || statut > 299) co_return std::string(genre->indisponible_temporaire);
    if (r->corps.size() > genre->taille_max) co_return std::string(genre->trop_lourd);
    auto type = type_contenu(r->en_tete("content-type"));
    ContenuPiece contenu;
    if (genre->vocal) {
        // The declared type is kept only if it is one of these three, compared exactly.
        // "audio/ogg; codecs=opus" arrives here as "audio/ogg" and passes; for anything else the
        // first guess comes from the bytes, then "audio/webm".
        if (type == "audio/webm" || type == "audio/ogg" || type == "audio/mp4") {
            contenu.mime = *type;
        } else {
            std::span<const uint8_t> octets(reinterpret_cast<const uint8_t*>(r->corps.data()),
                                            r->corps.size());
            contenu.mime = type_audio_vocal(octets).value_or("audio/webm");
        }
    } else {
        contenu.mime = type.value_or("application/octet-stream");
    }
    // Moved last because the type detection above reads the body.
    contenu.octets = std::move(r->corps);
    co_return contenu;
}

// The fetch of one attachment (piece set) or of the voice part: stored address when fresh, one renewal on a
// refusal of the stored address.
asio::awaitable<std::expected<ContenuPiece, std::string>> obtenir(ClientStandardPartage s, std::string id,
                                                                  std::optional<std::string> piece) {
    auto trouve = trouver_message_poste(*s->coeur, id);
    if (!trouve) co_return std::unexpected(trouve.error());
    const auto& m = trouve->first;
    const Genre* genre = piece ? &genre_piece : &genre_vocal;
    std::string url;
    std::optional<std::string> expire;
    std::string nom;
    if (piece) {
        auto p =
            std::find_if(m.pieces.begin(), m.pieces.end(), [&](const auto& x) { return x.id == *piece; });
        // An attachment missing from the message gets the same text as one whose new address is
        // refused.
        if (p == m.pieces.end()) co_return std::unexpected(std::string(genre_piece.plus_disponible));
        url = p->url;
        expire = p->expire;
        nom = p->nom;
    } else {
        if (!m.vocal) co_return std::unexpected(std::string("Ce message n'a pas d'audio."));
        url = m.vocal->url;
        expire = m.vocal->expire;
    }
    auto lien_trouve = standard::lien_standard(*s);
    if (!lien_trouve) co_return std::unexpected(std::string(standard::texte_poste_non_relie));
    const LienStandard lien = *lien_trouve;
    const auto client = standard::client_http_standard(*s, true);
    const auto organisation = trouve->second;

    // Limits the fetch to one renewal, before or after the first download. Without it, a switch
    // that kept refusing would keep the loop below turning.
    bool adresse_neuve = false;
    if (!adresse_fraiche(url, expire, s->coeur->maintenant())) {
        auto renouvellement = renouveler(s, client, lien, genre, id, piece, organisation);
        std::expected<std::string, std::string> nouvelle = co_await std::move(renouvellement);
        if (!nouvelle) co_return std::unexpected(nouvelle.error());
        url = *nouvelle;
        adresse_neuve = true;
    }
    // At most two passes. A stale address is renewed above and downloaded once. A fresh one that
    // is refused is renewed and downloaded a second time, and a refusal of that one is final.
    for (;;) {
        auto tache = telecharger(client, lien, genre, url);
        Telechargement t = co_await std::move(tache);
        if (auto* texte = std::get_if<std::string>(&t)) co_return std::unexpected(*texte);
        if (auto* contenu = std::get_if<ContenuPiece>(&t)) {
            // The name comes from the message's record, not from the response; for a voice message
            // it stays empty.
            contenu->nom = nom;
            co_return std::move(*contenu);
        }
        if (adresse_neuve) co_return std::unexpected(std::string(genre->plus_disponible));
        auto renouvellement = renouveler(s, client, lien, genre, id, piece, organisation);
        std::expected<std::string, std::string> nouvelle = co_await std::move(renouvellement);
        if (!nouvelle) co_return std::unexpected(nouvelle.error());
        url = *nouvelle;
        adresse_neuve = true;
    }
}

// Splits at the last dot and keeps the dot in the extension: "archive.tar.gz" gives "archive.tar"
// and ".gz". A name whose only dot comes first, such as ".notes", has no extension, so a number is
// added at its end.
std::pair<std::string, std::string> souche_extension(const std::string& nom) {
    const auto point = nom.rfind('.');
    if (point == std::string::npos || point == 0) return {nom, ""};
    return {nom.substr(0, point), nom.substr(point)};
}

// Creates the file exclusively; false when the name is taken (EEXIST); an error for any other failure.
std::expected<bool, std::error_code> creer_fichier(const fs::path& chemin, const std::string& octets) {
    auto cree = coffre::creer_fichier_exclusif(
        chemin, std::span(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()));
    if (!cree) return std::unexpected(std::error_code(cree.error(), std::generic_category()));
    return *cree;
}

}  // namespace

// Without an expiry, or with one that cannot be read, the address is tried as it is; a refusal
// then leads to the renewal. Otherwise more than 30 seconds must remain: an expiry of 12:00:30
// read at 12:00:00 is already stale, because the comparison is strict.
bool adresse_fraiche(const std::string& url, const std::optional<std::string>& expire,
                     int64_t maintenant_ms) {
    if (url.empty()) return false;
    if (!expire) return true;
    auto instant = commun::lire_rfc3339(*expire);
    if (!instant) return true;
    return commun::en_ms(*instant) - 30'000 > maintenant_ms;
}

// 23 is the length of the prefix, so the bare prefix passes as well; what follows it is checked
// only by `sans_piege`.
bool adresse_piece_valide(std::string_view url) {
    return url.size() >= 23 && url.starts_with("/postes/messages/piece/") && sans_piege(url);
}

// Accepts any path under "/postes/", a wider range than for attachments.
bool adresse_vocal_valide(std::string_view url) {
    return url.size() >= 8 && url.starts_with("/postes/") && sans_piege(url);
}

// Drops the parameters after the semicolon, then refuses the header if what is left holds a byte
// outside printable ASCII, tabs excepted. Letter case is kept, which matters for the exact
// comparisons made on voice types.
std::optional<std::string> type_contenu(const std::optional<std::string>& entete) {
    if (!entete) return std::nullopt;
    std::string_view v = *entete;
    if (auto p = v.find(';'); p != std::string_view::npos) v = v.substr(0, p);
    for (unsigned char o : v)
        if (o != '\t' && (o < 0x20 || o > 0x7E)) return std::nullopt;
    v = commun::rogner(v);
    if (v.empty()) return std::nullopt;
    return std::string(v);
}

asio::awaitable<std::expected<ContenuPiece, std::string>> demander_piece(ClientStandardPartage s,
                                                                         std::string id, std::string piece) {
    // A set value, even an empty string, selects the attachment path in `obtenir`; only an absent
    // one selects voice.
    const std::optional<std::string> p = piece;
    auto tache = obtenir(s, id, p);
    std::expected<ContenuPiece, std::string> r = co_await std::move(tache);
    co_return r;
}

asio::awaitable<std::expected<ContenuPiece, std::string>> demander_vocal(ClientStandardPartage s,
                                                                         std::string id) {
    const std::optional<std::string> aucune;
    auto tache = obtenir(s, id, aucune);
    std::expected<ContenuPiece, std::string> r = co_await std::move(tache);
    co_return r;
}

// The order is the order of preference when saving. The home folder is skipped if the system
// already named the same path, and the program's data folder comes last. With none of the three
// available the list is empty and saving fails.
std::vector<fs::path> dossiers_telechargement(const fs::path& donnees) {
    std::vector<fs::path> dossiers;
    if (auto xdg = natif::dossier_telechargements()) dossiers.push_back(*xdg);
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        fs::path maison = fs::path(home) / "Downloads";
        if (dossiers.empty() || dossiers.front() != maison) dossiers.push_back(maison);
    }
    if (!donnees.empty()) dossiers.push_back(donnees / "Telechargements");
    return dossiers;
}

std::expected<fs::path, std::string> ecrire_telechargement(const std::vector<fs::path>& dossiers,
                                                           const std::string& nom,
                                                           const std::string& octets) {
    const auto [souche, extension] = souche_extension(nom);
    for (const auto& dossier : dossiers) {
        std::error_code ec;
        fs::create_directories(dossier, ec);
        // A folder that cannot be created is passed over for the next one rather than ending the
        // save.
        if (ec) continue;
        bool echec = false;
        // The first try uses the name as given, so "plan.pdf" is followed by "plan (2).pdf" up to
        // "plan (999).pdf". A taken name moves on to the next number; any other error leaves the
        // folder at once, since another name would not help.
        for (unsigned n = 1; n <= 999 && !echec; ++n) {
            const std::string variante = n == 1 ? nom : souche + " (" + std::to_string(n) + ")" + extension;
            const fs::path chemin = dossier / variante;
            // Creation is exclusive, so testing the name and claiming it are one step and an
            // existing file is not overwritten.
            auto cree = creer_fichier(chemin, octets);
            if (!cree)
                echec = true;
            else if (*cree)
                return chemin;
        }
    }
    return std::unexpected(std::string(texte_non_enregistre));
}

std::expected<fs::path, std::string> enregistrer_telechargement(const fs::path& donnees, std::string_view nom,
                                                                const std::string& octets) {
    // The name received is passed through `nom_fichier_piece` before it becomes part of a path,
    // with "fichier" when that yields none.
    return ecrire_telechargement(dossiers_telechargement(donnees), nom_fichier_piece(nom).value_or("fichier"),
                                 octets);
}

asio::awaitable<std::expected<J, std::string>> lire_piece(ClientStandardPartage s, std::string id,
                                                          std::string piece) {
    auto tache = demander_piece(s, id, piece);
    std::expected<ContenuPiece, std::string> r = co_await std::move(tache);
    if (!r) co_return std::unexpected(r.error());
    J o = J::object();
    // The bytes are encoded because JSON strings must hold valid text.
    o["donnees"] = commun::encoder_base64(std::string_view(r->octets));
    o["mime"] = r->mime;
    o["nom"] = r->nom;
    co_return o;
}

asio::awaitable<std::expected<J, std::string>> enregistrer_piece(ClientStandardPartage s, std::string id,
                                                                 std::string piece) {
    auto tache = demander_piece(s, id, piece);
    std::expected<ContenuPiece, std::string> r = co_await std::move(tache);
    if (!r) co_return std::unexpected(r.error());
    // The write happens in place, without suspending the coroutine, once the whole content is in
    // memory.
    auto chemin = enregistrer_telechargement(s->coeur->dossier_donnees, r->nom, r->octets);
    if (!chemin) co_return std::unexpected(chemin.error());
    // Returns the path really used, which may carry a number or lie in a fallback folder.
    co_return J(chemin->string());
}

asio::awaitable<std::expected<J, std::string>> lire_vocal(ClientStandardPartage s, std::string id) {
    auto tache = demander_vocal(s, id);
    std::expected<ContenuPiece, std::string> r = co_await std::move(tache);
    if (!r) co_return std::unexpected(r.error());
    // No name is given, since `obtenir` leaves it empty for voice, and the content goes under
    // `audio` rather than `donnees`.
    J o = J::object();
    o["audio"] = commun::encoder_base64(std::string_view(r->octets));
    o["mime"] = r->mime;
    co_return o;
}

}  // namespace tarvenn::messagerie
