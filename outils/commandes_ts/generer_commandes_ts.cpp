// Build-time generator of the page's typed map of the commands: every name of the native command table with
// its JSON arguments and its answer as TypeScript types, the settings record as its reader reads it, and
// the bounds a personal message is sent within.
// Prints the module on standard output, or writes it to the path given.
#include "commandes/table_commandes.h"
#include "commun/bornes_textes.h"
#include "commun/json_forme.h"
#include "reglages/lecture_reglages.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using tarvenn::commandes::ChampResultat;
using tarvenn::commandes::EnregistrementResultat;
using tarvenn::commandes::GenreCommande;
using tarvenn::commandes::LigneCommande;
using tarvenn::commandes::PresenceChamp;
using tarvenn::commandes::SpecArgument;
using tarvenn::commandes::SpecResultat;
using tarvenn::commandes::TypeArgument;
using tarvenn::commandes::TypeResultat;
using tarvenn::commun::ChampForme;
using tarvenn::commun::FormeJson;

// Integer widths all collapse to `number`, so the module carries no range: an octet of 300
// type-checks on the page. A JavaScript number is also exact only up to 2^53, which matters for
// u64 values.
std::string_view type_ts(TypeArgument t) {
    switch (t) {
        case TypeArgument::texte:
            return "string";
        case TypeArgument::booleen:
            return "boolean";
        case TypeArgument::octet:
        case TypeArgument::u32:
        case TypeArgument::u64:
            return "number";
        case TypeArgument::textes:
            return "readonly string[]";
        case TypeArgument::octets:
            return "readonly number[]";
        case TypeArgument::paires:
            return "ReadonlyArray<readonly [string, string]>";
        case TypeArgument::quelconque:
            return "unknown";
        case TypeArgument::objet:
            return "object";
    }
    // Reached only by a value outside the enumerators above. `unknown` lets the page pass anything
    // there, so a new enumerator needs its own case to be checked.
    return "unknown";
}

std::string_view genre_ts(GenreCommande g) {
    switch (g) {
        case GenreCommande::sync:
            return "sync";
        case GenreCommande::async:
            return "async";
        case GenreCommande::e2e:
            return "e2e";
    }
    return "async";
}

// One argument: an optional one may be absent or null (both give no value on the native side). Any value
// that names a record takes the type this module declares under that name.
void ecrire_argument(std::ostream& o, const SpecArgument& a) {
    o << a.cle << (a.optionnel ? "?: " : ": ");
    // Only a `quelconque` argument takes the record's name as its type. An optional one with key
    // `c` and record `R` comes out as `c?: R | null`.
    if (a.type == TypeArgument::quelconque && !a.enregistrement.empty()) {
        o << a.enregistrement;
        if (a.optionnel) o << " | null";
        return;
    }
    o << type_ts(a.type);
    // `unknown` already admits null, so adding it to the union would change nothing.
    if (a.optionnel && a.type != TypeArgument::quelconque) o << " | null";
    // For the other types the record's name is only a TypeScript comment after the type, so it
    // informs the reader and checks nothing.
    if (!a.enregistrement.empty()) o << " /* " << a.enregistrement << " */";
}

// ---- Records described by their native readers (commun/json_forme.h).

[[noreturn]] void forme_absente(std::string_view cle) {
    // Ends the process while the module is still text in memory, before main opens the output
    // file, so a file written by an earlier run stays as it was.
    std::cerr << "generer_commandes_ts : le membre « " << cle << " » n'a pas de forme décrite\n";
    std::exit(1);
}

// The type of a value; a record by its name, noted in `a_declarer` to be declared once.
void ecrire_forme(std::ostream& o, const FormeJson& f, std::vector<const FormeJson*>& a_declarer) {
    switch (f.genre) {
        case FormeJson::Genre::texte:
            o << "string";
            break;
        case FormeJson::Genre::booleen:
            o << "boolean";
            break;
        case FormeJson::Genre::nombre:
            o << "number";
            break;
        case FormeJson::Genre::libre:
            o << "unknown";
            // Returns rather than breaks, to skip the null suffix at the end: `unknown` already
            // includes null.
            return;
        case FormeJson::Genre::liste:
            o << "ReadonlyArray<";
            // A list or dictionary must carry its element's form at index 0; `at` throws if it is
            // missing. The element writes its own null inside the brackets, so a nullable list of
            // nullable texts gives `ReadonlyArray<string | null> | null`.
            ecrire_forme(o, f.element.at(0), a_declarer);
            o << ">";
            break;
        case FormeJson::Genre::dictionnaire:
            o << "Readonly<Record<string, ";
            ecrire_forme(o, f.element.at(0), a_declarer);
            o << ">>";
            break;
        case FormeJson::Genre::mots:
            // The words become a union of literals: a and b give `'a' | 'b'`.
            for (std::size_t i = 0; i < f.mots.size(); ++i)
                o << (i > 0 ? " | '" : "'") << f.mots[i] << "'";
            break;
        case FormeJson::Genre::enregistrement: {
            o << f.nom;
            // Records are matched by name, not by address, so two forms with one name yield a
            // single interface, taken from the first one met. This also ends the walk when a
            // record names itself or one already listed.
            bool connu = false;
            for (const FormeJson* d : a_declarer)
                connu = connu || d->nom == f.nom;
            // Stores a pointer into the form being walked, so that form must stay alive and
            // unchanged until ecrire_enregistrements has finished its loop.
            if (!connu) a_declarer.push_back(&f);
            break;
        }
    }
    if (f.nul) o << " | null";
}

// A record and, after it, each record it names (once each). A member that is not required may be absent:
// it keeps its value (or reads as none).
void ecrire_enregistrements(std::ostream& o, const FormeJson& racine) {
    std::vector<const FormeJson*> a_declarer{&racine};
    // The list grows during the loop, because ecrire_forme appends the records it meets. An index
    // and a fresh size() cope with that, where iterators could be invalidated by a reallocation.
    // If the root names A then B, and A names C, the order is root, A, B, C.
    for (std::size_t i = 0; i < a_declarer.size(); ++i) {
        const FormeJson& e = *a_declarer[i];
        o << "\nexport interface " << e.nom << " {\n";
        for (const ChampForme& c : e.champs) {
            // An undescribed member stops the generation instead of being written as `unknown`, so
            // a gap in the reader's description fails the build step.
            if (!c.decrite) forme_absente(c.cle);
            o << "  " << c.cle << (c.requis ? ": " : "?: ");
            ecrire_forme(o, c.forme, a_declarer);
            o << ";\n";
        }
        o << "}\n";
    }
}

// A record's fields, inline: `{ cle: T; autre?: T }`.
void ecrire_champs(std::ostream& o, const std::vector<ChampResultat>& champs);

// The type of a value of an answer: an array of records as `Nom[]` or `Array<{ … }>`.
void ecrire_type_resultat(std::ostream& o, TypeResultat type, const std::vector<ChampResultat>& champs,
                          std::string_view enregistrement) {
    switch (type) {
        case TypeResultat::libre:
            o << "unknown";
            return;
        case TypeResultat::nul:
            o << "null";
            return;
        case TypeResultat::texte:
            o << "string";
            return;
        case TypeResultat::booleen:
            o << "boolean";
            return;
        case TypeResultat::nombre:
            o << "number";
            return;
        case TypeResultat::textes:
            o << "string[]";
            return;
        case TypeResultat::objet:
            // A record's name wins over its field list; the fields are spelled out inline only
            // when no name is given.
            if (!enregistrement.empty())
                o << enregistrement;
            else
                ecrire_champs(o, champs);
            return;
        case TypeResultat::objets:
            if (!enregistrement.empty()) {
                o << enregistrement << "[]";
                return;
            }
            o << "Array<";
            ecrire_champs(o, champs);
            o << ">";
            return;
    }
    o << "unknown";
}

void ecrire_champs(std::ostream& o, const std::vector<ChampResultat>& champs) {
    // In TypeScript `{}` would accept nearly any value, whereas this type refuses every key.
    if (champs.empty()) {
        o << "Record<string, never>";
        return;
    }
    o << "{ ";
    for (std::size_t i = 0; i < champs.size(); ++i) {
        const ChampResultat& c = champs[i];
        if (i > 0) o << "; ";
        // The two presences differ: `parfois` gives a key that may be missing (`a?: T`), `ou_nul`
        // a key that is always there but may hold null (`a: T | null`).
        o << c.cle << (c.presence == PresenceChamp::parfois ? "?: " : ": ");
        // A field passes on no fields of its own, so inline nesting stops at one level. An `objet`
        // field must name its record, or it is written as `Record<string, never>`.
        ecrire_type_resultat(o, c.type, {}, c.enregistrement);
        if (c.presence == PresenceChamp::ou_nul) o << " | null";
    }
    o << " }";
}

void ecrire_resultat(std::ostream& o, const SpecResultat& r) {
    ecrire_type_resultat(o, r.type, r.champs, r.enregistrement);
    // The null applies to the whole answer, after any brackets: a nullable list of R is `R[] |
    // null`. `unknown` and `null` already cover it.
    if (r.ou_nul && r.type != TypeResultat::libre && r.type != TypeResultat::nul) o << " | null";
}

// Walks the command table once each for arguments, kinds and answers, so the three interfaces have
// the same keys. The text depends only on the tables, the settings form and the bounds, which
// keeps it comparable byte for byte with a stored copy.
void ecrire_module(std::ostream& o) {
    o << "// Generated from the native command table and the settings reader by outils/commandes_ts: do not "
         "edit.\n"
         "// The build writes it into its own folder and type-checks the page against that copy; the test\n"
         "// interface_commandes_ts fails while this copy differs (cmake --build <dossier> --target "
         "carte_commandes\n"
         "// copies it here).\n"
         "\n"
         "/** Each command's JSON arguments, as the native side decodes them. */\n"
         "export interface ArgumentsCommandes {\n";
    for (const LigneCommande& l : tarvenn::commandes::table_commandes()) {
        // No argument: an empty record, so that a stray key is still refused.
        if (l.arguments.empty()) {
            o << "  " << l.nom << ": Record<string, never>;\n";
            continue;
        }
        o << "  " << l.nom << ": { ";
        for (std::size_t i = 0; i < l.arguments.size(); ++i) {
            if (i > 0) o << "; ";
            ecrire_argument(o, l.arguments[i]);
        }
        o << " };\n";
    }
    o << "}\n"
         "\n"
         "/** Each command's kind: run on the main thread, an asynchronous task, or blocking work. */\n"
         "export interface GenresCommandes {\n";
    for (const LigneCommande& l : tarvenn::commandes::table_commandes())
        o << "  " << l.nom << ": '" << genre_ts(l.genre) << "';\n";
    o << "}\n";
    // Declares the records that arguments and answers refer to by name alone. A name used in the
    // table but declared neither here nor among the settings records leaves the module with an
    // unresolved type.
    for (const EnregistrementResultat& e : tarvenn::commandes::enregistrements_resultats()) {
        o << "\nexport interface " << e.nom << " ";
        ecrire_champs(o, e.champs);
        o << "\n";
    }
    o << "\n"
         "/** The settings record (reglages.json, and the snapshot's `reglages`) as the native reader reads "
         "it, "
         "with its\n"
         " * records: a member not given keeps its value. */";
    // The form lives at least until this statement ends, which covers the pointers kept during the
    // walk. Its root must be named `Reglages`, since CorrectifReglages below refers to that name.
    ecrire_enregistrements(o, tarvenn::commun::forme_json(tarvenn::commun::TypeJson<tarvenn::Reglages>{}));
    // In Correctif the array test comes before the object test because arrays are objects too, and
    // would otherwise be made partial member by member. NonNullable strips null for the tests, and
    // Extract puts it back only where the member allowed it: `R | null` becomes `Correctif<R> |
    // null`. The bounds are written as literal types, so a bound of 100 would read
    // `texteCaracteres: 100`, and a page constant of that type must equal it.
    o << "\n"
         "/** What `modifier_reglages` takes: the members given replace the record's; a record given is "
         "merged "
         "member\n"
         " * by member, a list replaces the whole list. */\n"
         "export type Correctif<T> = {\n"
         "  [K in keyof T]?: NonNullable<T[K]> extends ReadonlyArray<unknown>\n"
         "    ? T[K]\n"
         "    : NonNullable<T[K]> extends object\n"
         "      ? Correctif<NonNullable<T[K]>> | Extract<T[K], null>\n"
         "      : T[K];\n"
         "};\n"
         "export type CorrectifReglages = Correctif<Reglages>;\n"
         "\n"
         "/** What a personal message may carry, in characters: the receiver keeps no more, so the sender "
         "sends\n"
         " * no more (e2e_envoyer, e2e_envoyer_piece). */\n"
         "export interface BornesMessagePersonnel {\n"
         "  texteCaracteres: "
      << tarvenn::commun::bornes::message_personnel_caracteres
      << ";\n"
         "  nomFichierCaracteres: "
      << tarvenn::commun::bornes::nom_fichier_caracteres
      << ";\n"
         "}\n"
         "\n"
         "/** Each command's answer, as the native side writes it; unknown where the table does not describe "
         "it. */\n"
         "export interface ResultatsCommandes {\n";
    for (const LigneCommande& l : tarvenn::commandes::table_commandes()) {
        o << "  " << l.nom << ": ";
        ecrire_resultat(o, l.resultat);
        o << ";\n";
    }
    // Indexing ResultatsCommandes with a key of ArgumentsCommandes compiles because both
    // interfaces get one key per row of the same table.
    o << "}\n"
         "\n"
         "export type NomCommande = keyof ArgumentsCommandes;\n"
         "export type ArgumentsDe<N extends NomCommande> = ArgumentsCommandes[N];\n"
         "export type ResultatDe<N extends NomCommande> = ResultatsCommandes[N];\n";
}

}  // namespace

// Exit code 2 means wrong usage and 1 a failed generation or write, so the build can stop on
// either.
int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage : generer_commandes_ts [fichier.ts]\n";
        return 2;
    }
    // The whole module is built in memory first, so a generation that fails never truncates the
    // target file.
    std::ostringstream texte;
    ecrire_module(texte);
    if (argc == 1) {
        std::cout << texte.str();
        return std::cout ? 0 : 1;
    }
    // Binary mode keeps each line end as a single `\n` on every platform, so the bytes do not vary
    // with the build machine.
    std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
    f << texte.str();
    // Flushing here brings out errors such as a full disk, which the destructor would swallow. A
    // failed open is caught too, since the stream is then already in a failed state.
    if (!f.flush()) {
        std::cerr << "generer_commandes_ts : écriture impossible : " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
