// Notes about a call: posted to the firm's relay, or kept in the sealed local file "notes.kzv" when the relay
// is not paired, cannot be reached or refuses them; in both cases the call's history line is marked.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadre/porte_commandes.h"
#include "coeur/coeur.h"
#include "dorsaline/requete_relais.h"

namespace tarvenn::dorsaline {

inline constexpr std::size_t note_max = 10'000;
inline constexpr const char* texte_note_vide = "La note est vide.";
inline constexpr const char* texte_note_trop_longue = "La note dépasse 10 000 caractères.";
// Before the failure of the history mark of a note the relay accepted: the relay has it.
inline constexpr const char* texte_note_recue_sans_marque =
    "Note envoyée à Dorsaline, mais pas marquée dans l'historique : ";

struct NoteLocale {
    std::string id_appel;
    std::optional<std::string> numero;
    std::string texte;
    std::string cree_le;
    bool operator==(const NoteLocale&) const = default;
};

// The plain JSON array of the local notes; an error for anything else (wrong type, missing or repeated
// member).
std::expected<std::vector<NoteLocale>, std::string> lire_notes_locales(std::string_view texte);
std::string json_notes_locales(const std::vector<NoteLocale>& notes);

// Seals and writes the notes atomically.
std::expected<void, std::string> ecrire_notes_locales(const FichierScelle& fichier,
                                                      const std::vector<NoteLocale>& notes);

// Appends one note to the sealed file; an unreadable file is moved aside to "notes.illisible" first.
// Serialised with `vider_notes_locales`.
std::expected<void, std::string> garder_note_localement(const FichierScelle& fichier, NoteLocale note);

// Takes the last note equal to `note` out of the file again (the file goes when no note is left); nothing to
// do when it is not there. Serialised with the other writes of the notes.
std::expected<void, std::string> retirer_note_locale(const FichierScelle& fichier, const NoteLocale& note);

// The notes the relay accepted whose history mark was not saved, kept beside the local notes in the sealed
// file "notes-envoyees.kzv" (`nom_notes_envoyees`, same folder and key): a plain JSON array of {idAppel,
// texte}; the file goes when none is left. A file there that does not open or hold such an array is set
// aside and told, as the other data files are; one that cannot be read is left where it is and never
// replaced.
struct NoteEnvoyee {
    std::string id_appel;
    std::string texte;
    auto operator<=>(const NoteEnvoyee&) const = default;
};

std::expected<std::vector<NoteEnvoyee>, std::string> lire_notes_envoyees(std::string_view texte);
std::string json_notes_envoyees(const std::vector<NoteEnvoyee>& notes);

// The `idNote` of a note posted to the relay: the same for the same text about the same call, at every
// retry and after a restart, whatever became of the files, so that a repeat is the same note to the practice
// software; another text or another call gives another. A version-4 UUID drawn from an HMAC-SHA-256 of the
// call and the text under the local key (nothing of them can be read back from it).
std::string identifiant_note(const CleScellement& cle, std::string_view id_appel, std::string_view texte);

// Reads "notes-envoyees.kzv" beside the local notes file at start, so that a damaged one is set aside and
// told, and an unreadable one listed, from the start rather than at the next note.
void verifier_notes_envoyees(const FichierScelle& notes_locales);

// Empties the local notes and forgets the notes waiting for their mark (the body of the core's hook of the
// same name). A failed write is logged and its text returned.
std::expected<void, std::string> vider_notes_locales(coeur::Coeur& c);

// The command `envoyer_note`: "envoyee", "gardee_localement" or a French text. A note the relay accepted
// whose history mark was not saved is answered with the mark's failure after `texte_note_recue_sans_marque`
// and remembered, in memory and in "notes-envoyees.kzv": the retry of the same note for the same call, in
// this run or after a restart, marks it without posting it again (and, when that file could not be kept,
// posts it under the same `idNote`).
asio::awaitable<std::expected<commun::Json, std::string>> envoyer_note(coeur::CoeurPartage c,
                                                                       ClientRelais client,
                                                                       std::string id_appel,
                                                                       std::string texte);

}  // namespace tarvenn::dorsaline
