// The table of the interface's commands: each name with its kind, the states it is handed, its JSON
// arguments in decoding order and, where the table knows it, the JSON shape of its answer. The dispatcher
// matches and decodes every request against it.
#pragma once

#include <string_view>
#include <vector>

namespace tarvenn::commandes {

enum class GenreCommande {
    sync,   // run on the main thread inside the dispatcher's call
    async,  // a task of the asynchronous runtime
    e2e,    // an asynchronous task whose work runs on the blocking pool
};

// The states handed to a command, read from the application's state store, never from the body.
enum class EtatsCommande { aucun, c, e, c_e };

enum class TypeArgument {
    texte,       // a JSON string
    booleen,     // true or false
    octet,       // an integer 0..255
    u32,         // an integer 0..4294967295
    u64,         // a non-negative integer of at most 64 bits
    textes,      // an array of strings
    octets,      // an array of integers 0..255
    paires,      // an array of arrays of exactly two strings
    quelconque,  // any JSON value, handed on unchanged
    objet,       // a record of the command's own, or the shared record named by `enregistrement`
};

struct SpecArgument {
    std::string_view cle;
    TypeArgument type;
    bool optionnel;                     // absent or null gives no value
    std::string_view enregistrement{};  // shared record type of an `objet` argument; for `quelconque`, the
                                        // page's type of the value (declared by the page's map)
};

// The JSON type of a command's answer, or of one field of it. The dispatcher never reads it: it types the
// answers in the page's map of the commands (outils/commandes_ts).
enum class TypeResultat {
    libre,    // a value the table does not describe (a service's body handed on, a record the page reads
              // itself): the page gets it as unknown
    nul,      // always null
    texte,    // a string
    booleen,  // true or false
    nombre,   // a number
    textes,   // an array of strings
    objet,    // the record given by `champs`, or the shared result record named by `enregistrement`
    objets,   // an array of such records
};

enum class PresenceChamp {
    toujours,  // always present, never null
    ou_nul,    // always present, may be null
    parfois,   // may be absent
};

struct ChampResultat {
    std::string_view cle;
    TypeResultat type;
    PresenceChamp presence = PresenceChamp::toujours;
    std::string_view enregistrement{};  // shared result record of an `objet` or `objets` field
};

struct SpecResultat {
    TypeResultat type = TypeResultat::libre;
    bool ou_nul = false;  // null stands beside the type for "nothing"
    std::vector<ChampResultat> champs{};
    std::string_view enregistrement{};
};

// A record several answers share, named by `enregistrement`.
struct EnregistrementResultat {
    std::string_view nom;
    std::vector<ChampResultat> champs;
};

struct LigneCommande {
    std::string_view nom;
    GenreCommande genre;
    EtatsCommande etats;
    std::vector<SpecArgument> arguments;
    SpecResultat resultat{};
};

const std::vector<LigneCommande>& table_commandes();

// The shared result records, in the order the page's map declares them.
const std::vector<EnregistrementResultat>& enregistrements_resultats();

// Exact match on the whole name (case-sensitive, no trimming); null when the name is not in the table.
const LigneCommande* trouver_commande(std::string_view nom);

}  // namespace tarvenn::commandes
