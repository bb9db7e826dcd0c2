// The table of the interface's commands: each name with its kind, the states it is handed and its JSON
// arguments in decoding order. The dispatcher matches and decodes every request against it.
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
    std::string_view enregistrement{};  // shared record type of an `objet` argument
};

struct LigneCommande {
    std::string_view nom;
    GenreCommande genre;
    EtatsCommande etats;
    std::vector<SpecArgument> arguments;
};

const std::vector<LigneCommande>& table_commandes();

// Exact match on the whole name (case-sensitive, no trimming); null when the name is not in the table.
const LigneCommande* trouver_commande(std::string_view nom);

}  // namespace tarvenn::commandes
