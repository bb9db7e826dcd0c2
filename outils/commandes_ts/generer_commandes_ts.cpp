// Build-time generator of the page's typed map of the commands: every name of the native command table with
// its JSON arguments as TypeScript types. Prints the module on standard output, or writes it to the path given.
#include "commandes/table_commandes.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using tarvenn::commandes::GenreCommande;
using tarvenn::commandes::LigneCommande;
using tarvenn::commandes::SpecArgument;
using tarvenn::commandes::TypeArgument;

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

// One argument: an optional one may be absent or null (both give no value on the native side).
void ecrire_argument(std::ostream& o, const SpecArgument& a) {
    o << a.cle << (a.optionnel ? "?: " : ": ") << type_ts(a.type);
    if (a.optionnel && a.type != TypeArgument::quelconque) o << " | null";
    if (!a.enregistrement.empty()) o << " /* " << a.enregistrement << " */";
}

void ecrire_module(std::ostream& o) {
    o << "// Generated from the native command table by outils/commandes_ts: do not edit. The build refreshes\n"
         "// it before building the page (any build target that builds the page, e.g. `interface_page`).\n"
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
    o << "}\n"
         "\n"
         "export type NomCommande = keyof ArgumentsCommandes;\n"
         "export type ArgumentsDe<N extends NomCommande> = ArgumentsCommandes[N];\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage : generer_commandes_ts [fichier.ts]\n";
        return 2;
    }
    std::ostringstream texte;
    ecrire_module(texte);
    if (argc == 1) {
        std::cout << texte.str();
        return std::cout ? 0 : 1;
    }
    std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
    f << texte.str();
    if (!f.flush()) {
        std::cerr << "generer_commandes_ts : écriture impossible : " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
