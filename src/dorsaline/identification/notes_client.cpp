// Client notes: posting to the relay, the sealed local notes file, and the history mark.
#include "dorsaline/identification/notes_client.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "coeur/historique_noms.h"
#include "coeur/numero.h"
#include "coeur/operations_coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "commun/erreur_systeme.h"
#include "commun/json_analyse.h"
#include "commun/json_ecriture.h"
#include "commun/temps.h"
#include "commun/texte.h"
#include "commun/uuid.h"
#include "dorsaline/module_dorsaline.h"
#include "execution/runtime.h"

namespace tarvenn::dorsaline {
namespace {

using J = commun::Json;

// Serialises the read-append-write of the local notes and their emptying, process-wide.
std::mutex& verrou_notes() {
    // Built at first use, which the language makes thread-safe. Both notes files share this one
    // lock, and it is not recursive: a function called with it held must not take it again.
    static std::mutex verrou;
    return verrou;
}

// `numero` may be missing or null, both giving no number; the other three members must be present
// and be strings. Unknown members are skipped.
std::expected<NoteLocale, std::string> lire_note(const J& v) {
    if (!v.is_object()) return std::unexpected(std::string("note : type invalide"));
    NoteLocale n;
    std::set<std::string> vus;
    for (const auto& [cle, valeur] : v.items()) {
        const bool connue = cle == "idAppel" || cle == "numero" || cle == "texte" || cle == "creeLe";
        if (!connue) continue;
        // Recorded before the value is looked at, so a null `numero` followed by a second one is
        // still a repeat.
        if (!vus.insert(cle).second) return std::unexpected("note : membre en double `" + cle + "`");
        if (cle == "numero") {
            if (valeur.is_null()) continue;
            if (!valeur.is_string())
                return std::unexpected(std::string("note : type invalide pour `numero`"));
            n.numero = valeur.get<std::string>();
            continue;
        }
        if (!valeur.is_string()) return std::unexpected("note : type invalide pour `" + cle + "`");
        (cle == "idAppel" ? n.id_appel : cle == "texte" ? n.texte : n.cree_le) = valeur.get<std::string>();
    }
    // Presence is judged by the names seen, not by the values, so an empty string counts as
    // present.
    for (const char* requis : {"idAppel", "texte", "creeLe"})
        if (!vus.contains(requis))
            return std::unexpected("note : membre manquant `" + std::string(requis) + "`");
    return n;
}

}  // namespace

// All or nothing: one bad entry fails the whole reading, so a caller never rewrites the file from
// a partial list and loses the rest.
std::expected<std::vector<NoteLocale>, std::string> lire_notes_locales(std::string_view texte) {
    auto doc = commun::analyser_json_strict(texte, commun::DoublonsJson::gardes);
    if (!doc) return std::unexpected(doc.error());
    if (!doc->is_array()) return std::unexpected(std::string("notes : un tableau est attendu"));
    std::vector<NoteLocale> notes;
    for (const auto& v : *doc) {
        auto n = lire_note(v);
        if (!n) return std::unexpected(n.error());
        notes.push_back(std::move(*n));
    }
    return notes;
}

// The reverse of `lire_notes_locales`: a missing number is written as null, which the reader takes
// back as no number.
std::string json_notes_locales(const std::vector<NoteLocale>& notes) {
    J liste = J::array();
    for (const auto& n : notes) {
        J o = J::object();
        o["idAppel"] = n.id_appel;
        o["numero"] = commun::texte_ou_nul(n.numero);
        o["texte"] = n.texte;
        o["creeLe"] = n.cree_le;
        liste.push_back(std::move(o));
    }
    return liste.dump();
}

std::expected<void, std::string> ecrire_notes_locales(const FichierScelle& fichier,
                                                      const std::vector<NoteLocale>& notes) {
    return fichier.ecrire(std::string_view(json_notes_locales(notes)));
}

namespace {

// The notes the file holds (none when it does not exist), or nothing when it exists and does not read.
// Call it with the notes' lock held.
std::optional<std::vector<NoteLocale>> lire_fichier_notes(const FichierScelle& fichier) {
    auto contenu = coffre::charger_fichier_entier(fichier.chemin);
    if (!contenu) return std::vector<NoteLocale>{};
    auto clair = ouvrir_fichier_scelle(fichier.cle, *contenu);
    if (!clair) return std::nullopt;
    auto lues =
        lire_notes_locales(std::string_view(reinterpret_cast<const char*>(clair->data()), clair->size()));
    if (!lues) return std::nullopt;
    return std::move(*lues);
}

}  // namespace

std::expected<void, std::string> garder_note_localement(const FichierScelle& fichier, NoteLocale note) {
    // Held from the reading to the end of the write; otherwise two notes kept at once could both
    // start from the same list and one would be lost.
    std::lock_guard verrou(verrou_notes());
    auto lues = lire_fichier_notes(fichier);
    // Moved away before the write below, which would otherwise replace the unreadable content with
    // a list holding only the new note.
    if (!lues) coffre::mettre_de_cote(fichier.chemin);
    std::vector<NoteLocale> notes = lues ? std::move(*lues) : std::vector<NoteLocale>{};
    notes.push_back(std::move(note));
    return ecrire_notes_locales(fichier, notes);
}

std::expected<void, std::string> retirer_note_locale(const FichierScelle& fichier, const NoteLocale& note) {
    std::lock_guard verrou(verrou_notes());
    auto lues = lire_fichier_notes(fichier);
    // Unlike `garder_note_localement`, this leaves an unreadable file in place and reports it:
    // there is nothing to add, so no reason to start a new one.
    if (!lues) return std::unexpected(std::string("notes.kzv illisible"));
    auto& notes = *lues;
    // Searched from the end because notes are appended: among equal notes, the one found is the
    // latest.
    const auto trouvee = std::find(notes.rbegin(), notes.rend(), note);
    if (trouvee == notes.rend()) return {};
    // A reverse iterator's `base()` points one past its element, hence the step. With notes A, B,
    // B the match is index 2 and its own `base()` is the end; the `base()` of the next one is
    // index 2, the element to erase.
    notes.erase(std::next(trouvee).base());
    // Without notes the file goes, which frees its place on a full disk; an absent file reads as empty.
    if (notes.empty()) {
        std::error_code ec;
        // `remove` returns false without an error when the file is already absent, which is as
        // good as removed. On a real error the empty list is written instead.
        if (std::filesystem::remove(fichier.chemin, ec) || !ec) return {};
    }
    return ecrire_notes_locales(fichier, notes);
}

// Stricter than the local notes: exactly two members, both known and both strings. An extra member
// or a repeated name fails the whole reading.
std::expected<std::vector<NoteEnvoyee>, std::string> lire_notes_envoyees(std::string_view texte) {
    auto doc = commun::analyser_json_strict(texte, commun::DoublonsJson::gardes);
    if (!doc) return std::unexpected(doc.error());
    if (!doc->is_array()) return std::unexpected(std::string("notes envoyées : un tableau est attendu"));
    std::vector<NoteEnvoyee> notes;
    for (const auto& v : *doc) {
        if (!v.is_object() || v.size() != 2 || !v.contains("idAppel") || !v.contains("texte") ||
            !v["idAppel"].is_string() || !v["texte"].is_string())
            return std::unexpected(std::string("notes envoyées : entrée invalide"));
        notes.push_back({v["idAppel"].get<std::string>(), v["texte"].get<std::string>()});
    }
    return notes;
}

std::string json_notes_envoyees(const std::vector<NoteEnvoyee>& notes) {
    J liste = J::array();
    for (const auto& n : notes) {
        J o = J::object();
        o["idAppel"] = n.id_appel;
        o["texte"] = n.texte;
        liste.push_back(std::move(o));
    }
    return liste.dump();
}

namespace {

// Nothing when the core has no local notes file, since both the folder and the key come from it.
std::optional<FichierScelle> fichier_notes_envoyees(const coeur::Coeur& c) {
    if (!c.fichier_notes) return std::nullopt;
    return FichierScelle{c.fichier_notes->chemin.parent_path() / nom_notes_envoyees,
                         coeur::fichier_scelle(c, c.fichier_notes)->cle};
}

// The notes of the file (none when it does not exist). A file that reads but holds no such notes is set
// aside and told at once, as the other data files are, and reads as none; one that exists and cannot be read
// is an error, and stays where it is (the atomic writer then refuses to replace it). Call it with the notes'
// lock held.
std::expected<std::vector<NoteEnvoyee>, std::string> lire_fichier_notes_envoyees(
    const FichierScelle& fichier) {
    auto contenu = coffre::charger_fichier_entier(fichier.chemin);
    if (!contenu) {
        if (contenu.error().genre == coffre::EchecLecture::absent) return std::vector<NoteEnvoyee>{};
        return std::unexpected(std::string(nom_notes_envoyees) + " illisible : " + contenu.error().texte);
    }
    // Content that does not open and content that opens but is no valid list both fall through to
    // the setting aside below.
    if (auto clair = ouvrir_fichier_scelle(fichier.cle, *contenu)) {
        auto lues = lire_notes_envoyees(
            std::string_view(reinterpret_cast<const char*>(clair->data()), clair->size()));
        if (lues) return std::move(*lues);
    }
    coffre::mettre_de_cote(fichier.chemin);
    return std::vector<NoteEnvoyee>{};
}

// Whether the file holds the note.
bool note_envoyee_gardee(const FichierScelle& fichier, const NoteEnvoyee& note) {
    std::lock_guard verrou(verrou_notes());
    auto lues = lire_fichier_notes_envoyees(fichier);
    // A file that cannot be read counts as not holding the note. The caller then posts it again,
    // under the same `idNote`.
    return lues && std::find(lues->begin(), lues->end(), note) != lues->end();
}

// Adds the note to the file (`garder`) or takes it out; the file goes when none is left.
std::expected<void, std::string> changer_note_envoyee(const FichierScelle& fichier, const NoteEnvoyee& note,
                                                      bool garder) {
    std::lock_guard verrou(verrou_notes());
    auto lues = lire_fichier_notes_envoyees(fichier);
    if (!lues) return std::unexpected(lues.error());
    auto& notes = *lues;
    const auto trouvee = std::find(notes.begin(), notes.end(), note);
    // Nothing to do when the file is already in the wanted state: the note is to be kept and is
    // there, or is to go and is absent. Past this line `trouvee` is a real element whenever it is
    // erased.
    if (garder == (trouvee != notes.end())) return {};
    if (garder)
        notes.push_back(note);
    else
        notes.erase(trouvee);
    std::error_code ec;
    // The removal is tried only for an empty list; if it fails, the empty array is written so that
    // the note is forgotten all the same.
    if (notes.empty() && (std::filesystem::remove(fichier.chemin, ec) || !ec)) return {};
    return fichier.ecrire(std::string_view(json_notes_envoyees(notes)));
}

}  // namespace

// The result depends on nothing but the key, the call and the text: no clock, counter or random
// draw, so a retry computes it again instead of having to find it stored.
std::string identifiant_note(const CleScellement& cle, std::string_view id_appel, std::string_view texte) {
    // The fixed prefix keeps this use of the key apart from any other HMAC made with it.
    std::string donnees = "idNote";
    // Each part is preceded by a zero byte and its length in bytes, so the border between call and
    // text cannot shift. "ab" with "c" gives 2:ab then 1:c, and "a" with "bc" gives 1:a then 2:bc;
    // simply joined, both would be "abc". Changing this layout changes the identifier of every
    // note, and a retry would no longer match its first try.
    for (const auto partie : {id_appel, texte}) {
        donnees += '\0';
        donnees += std::to_string(partie.size());
        donnees += ':';
        donnees += partie;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> empreinte{};
    unsigned int taille = 0;
    HMAC(EVP_sha256(), cle.data(), static_cast<int>(cle.size()),
         reinterpret_cast<const unsigned char*>(donnees.data()), donnees.size(), empreinte.data(), &taille);
    std::array<std::uint8_t, 16> octets{};
    // SHA-256 yields 32 bytes; the first 16 fill the UUID.
    std::copy_n(empreinte.begin(), octets.size(), octets.begin());
    return commun::uuid_v4_depuis(octets);
}

void verifier_notes_envoyees(const FichierScelle& notes_locales) {
    // Needed even for a mere check, because the reading may move the file. Its result is dropped:
    // the setting aside is what counts here.
    std::lock_guard verrou(verrou_notes());
    (void)lire_fichier_notes_envoyees(
        FichierScelle{notes_locales.chemin.parent_path() / nom_notes_envoyees, notes_locales.cle});
}

std::expected<void, std::string> vider_notes_locales(coeur::Coeur& c) {
    if (!c.fichier_notes) return {};
    // Held over both files, so that no note can be added between the emptying of one and the
    // removal of the other.
    std::lock_guard verrou(verrou_notes());
    // The local file is overwritten with an empty sealed list, not deleted.
    auto r = ecrire_notes_locales(*coeur::fichier_scelle(c, c.fichier_notes), {});
    coffre::noter_sauvegarde("tarvenn_phone_lib::dorsaline", c.fichier_notes->chemin.filename().string(), r);
    if (auto envoyees = fichier_notes_envoyees(c)) {
        std::error_code ec;
        std::filesystem::remove(envoyees->chemin, ec);
        // An absent file sets no error, so only a real failure to delete gets here.
        if (ec) {
            std::expected<void, std::string> retrait =
                std::unexpected("suppression de " + std::string(nom_notes_envoyees) +
                                " impossible : " + commun::texte_erreur_systeme(ec));
            coffre::noter_sauvegarde("tarvenn_phone_lib::dorsaline", nom_notes_envoyees, retrait);
            // The first failure is the one returned; when the write above failed too, this one is
            // only logged.
            if (r) r = std::move(retrait);
        }
    }
    return r;
}

// The note goes to the relay or, failing that, to the local file; then the history line is marked,
// and the answer waits until that mark is on disk. If the mark fails, what was done here is undone
// or remembered so that a retry neither posts nor keeps the note twice. File work goes through the
// runtime's `bloquant` when there is a runtime and runs in place otherwise.
asio::awaitable<std::expected<J, std::string>> envoyer_note(coeur::CoeurPartage c, ClientRelais client,
                                                            std::string id_appel, std::string texte) {
    // The trimmed text is used from here on, for the limits, the identifier and the files, so a
    // retry that differs only in outer spaces is the same note.
    const std::string note(commun::rogner(texte));
    if (note.empty()) co_return std::unexpected(std::string(texte_note_vide));
    // The limit counts Unicode scalars, not bytes: 10 000 times "é" is 20 000 bytes in UTF-8 and
    // still passes.
    if (commun::compter_scalaires(note) > note_max)
        co_return std::unexpected(std::string(texte_note_trop_longue));
    const std::optional<std::string> numero = coeur::numero_appel_ou_ligne(*c, id_appel);
    const std::string indicatif = coeur::copie_reglages(*c).indicatif;
    // The relay gets the normalised number, or null when there is none; the local note keeps the
    // number as the core gave it.
    const auto normalise = numero ? coeur::normaliser_numero(*numero, indicatif) : std::nullopt;
    auto& module = module_dorsaline(*c);
    // Accepted by the relay at an earlier try whose mark was not saved, in this run or before a restart: only
    // the mark is left to do.
    const auto fichier_envoyees = fichier_notes_envoyees(*c);
    const NoteEnvoyee envoyee_attendue{id_appel, note};
    bool envoyee = module.note_sans_marque(id_appel, note);
    // The file is read only when memory does not know the note, as after a restart.
    if (!envoyee && fichier_envoyees) {
        auto lecture = [fichier = *fichier_envoyees, envoyee_attendue] {
            return note_envoyee_gardee(fichier, envoyee_attendue);
        };
        if (c->runtime) {
            auto travail = c->runtime->bloquant(lecture);
            envoyee = co_await std::move(travail);
        } else {
            envoyee = lecture();
        }
    }
    if (!envoyee) {
        // Without a connection, or without an identifier, `envoyee` stays false and the note takes
        // the local path.
        if (auto connexion = connexion_courante(*c, client)) {
            // Without the local key there is no file to remember the note by either: each send is new.
            auto id_note = c->fichier_notes
                               ? std::expected<std::string, std::string>(identifiant_note(
                                     coeur::fichier_scelle(*c, c->fichier_notes)->cle, id_appel, note))
                               : commun::nouvel_uuid_v4();
            if (id_note) {
                J corps = J::object();
                corps["idNote"] = *id_note;
                corps["idAppel"] = id_appel;
                corps["numero"] = commun::texte_ou_nul(normalise);
                corps["texte"] = note;
                const std::string methode = "POST", chemin = "/notes";
                auto envoi = envoyer_json_relais(*connexion, methode, chemin, corps);
                auto reponse = co_await std::move(envoi);
                // A refusal and a network failure are treated alike: without a value in the
                // answer, the note is kept locally.
                envoyee = reponse.has_value();
            }
        }
    }
    std::optional<NoteLocale> locale;
    if (!envoyee) {
        if (!c->fichier_notes)
            co_return std::unexpected(std::string("Les notes locales ne peuvent pas être écrites."));
        // Filled only on this path: its presence later tells that a note has to be taken out of
        // the file again.
        locale = NoteLocale{id_appel, numero, note,
                            commun::formater_rfc3339_ms(c->maintenant(), commun::Decimales::selon_besoin,
                                                        commun::Suffixe::plus_zero)};
        auto fichier = *coeur::fichier_scelle(*c, c->fichier_notes);
        auto garder = [fichier, locale = *locale]() { return garder_note_localement(fichier, locale); };
        std::expected<void, std::string> ecrite;
        if (c->runtime) {
            auto travail = c->runtime->bloquant(garder);
            ecrite = co_await std::move(travail);
        } else {
            ecrite = garder();
        }
        // Nothing has been marked yet, so there is nothing to undo.
        if (!ecrite) co_return std::unexpected(ecrite.error());
    }
    coffre::SuiviSauvegardes suivi("tarvenn_phone_lib::dorsaline");
    // `deja_marquee` says whether the line bore the mark before this call, which decides below
    // whether a failure may take it away. The save has to be launched before it is waited for.
    auto [deja_marquee, sauvegarde] = coeur::marquer_note_historique(*c, id_appel, suivi.fin());
    sauvegarde.lancer();
    // The mark is answered as done only once the history holding it is on disk, and its failure answered.
    std::expected<void, std::string> marque;
    if (c->runtime) {
        // `suivi` is captured by reference: it lives in the coroutine's frame, which stays in
        // place until this wait is over.
        auto attente = c->runtime->bloquant([c, &suivi] { return suivi.attendre(c->ecrivain); });
        marque = co_await std::move(attente);
    } else {
        marque = suivi.attendre(c->ecrivain);
    }
    // A note the relay accepted is not posted again by a retry, even after a restart: it waits for its mark.
    if (envoyee) {
        // One call for both outcomes: a failed mark remembers the note, a saved one forgets it,
        // including a note remembered by an earlier try. The file below follows the same rule.
        module.noter_note_sans_marque(id_appel, note, !marque);
        if (fichier_envoyees) {
            auto changement = [fichier = *fichier_envoyees, envoyee_attendue, garder = !marque] {
                return changer_note_envoyee(fichier, envoyee_attendue, garder);
            };
            std::expected<void, std::string> change;
            if (c->runtime) {
                auto travail = c->runtime->bloquant(changement);
                change = co_await std::move(travail);
            } else {
                change = changement();
            }
            // A failure here is logged without changing the answer, which depends on the history
            // mark alone.
            coffre::noter_sauvegarde("tarvenn_phone_lib::dorsaline", nom_notes_envoyees, change);
        }
    }
    if (!marque) {
        // Answered as failed: the note kept here leaves the file again (a retry would keep it twice), and
        // the line's mark is taken back unless it was there before.
        if (locale) {
            auto fichier = *coeur::fichier_scelle(*c, c->fichier_notes);
            auto retirer = [fichier, note = *locale]() { return retirer_note_locale(fichier, note); };
            std::expected<void, std::string> retiree;
            if (c->runtime) {
                auto travail = c->runtime->bloquant(retirer);
                retiree = co_await std::move(travail);
            } else {
                retiree = retirer();
            }
            // Likewise only logged: the answer remains the mark's failure.
            coffre::noter_sauvegarde("tarvenn_phone_lib::dorsaline", fichier.chemin.filename().string(),
                                     retiree);
        }
        if (!deja_marquee) coeur::retirer_note_historique(*c, id_appel);
        // The prefix tells the user that the relay already has the note and only the mark is
        // missing.
        if (envoyee)
            co_return std::unexpected(std::string(texte_note_recue_sans_marque) + std::move(marque.error()));
        co_return std::unexpected(std::move(marque.error()));
    }
    // `envoyee` is also true when an earlier try did the posting and this one only added the mark.
    co_return J(envoyee ? "envoyee" : "gardee_localement");
}

}  // namespace tarvenn::dorsaline
