// Writing and reading annuaire-standard.json.
#include "standard/fichier_annuaire.h"

#include "coffre/fichiers_locaux.h"
#include "commun/json_analyse.h"
#include "commun/json_ecriture.h"

namespace tarvenn::standard {

namespace {

using J = nlohmann::ordered_json;
using namespace coeur;

// A part the snapshot writes the same way (the outgoing lines, the contacts), taken into the file's tree from
// the snapshot's writer: the two texts cannot drift apart.
template <class T>
J json_partage(const T& valeur, void (*ecrire)(commun::EcrivainJson&, const T&)) {
    // The writer yields characters, not a tree, so its text is parsed back; the ordered type keeps
    // the members in the order written.
    std::string texte;
    commun::EcrivainJson e(texte);
    ecrire(e, valeur);
    return commun::analyser_json_borne<J>(texte);
}

// The member names here are those `lire_annuaire` looks up. A name changed on one side only would
// not fail: the reader would take the member as absent and fill in its empty value.
J json_annuaire(const AnnuairePostes& a) {
    // Starts as an explicit array because a default J is null: an empty directory is then written
    // as [].
    J cabinets = J::array();
    for (const auto& c : a.cabinets) {
        J postes = J::array();
        for (const auto& p : c.postes)
            postes.push_back(J{{"nom", p.nom},
                               {"cible", p.cible},
                               {"agences", p.agences},
                               {"transfertsSeulement", p.transferts_seulement},
                               {"joignable", p.joignable},
                               {"conseillers", p.conseillers}});
        J membres = J::array();
        for (const auto& m : c.membres)
            membres.push_back(J{{"id", m.id},
                                {"nom", m.nom},
                                {"poste", commun::texte_ou_nul(m.poste)},
                                {"joignable", m.joignable}});
        // The recording choice is stored as a word, and the reader accepts three of them; a new
        // choice must be added there too, or the whole file becomes unreadable.
        cabinets.push_back(
            J{{"cabinet", c.cabinet},
              {"organisation", commun::texte_ou_nul(c.organisation)},
              {"postes", postes},
              {"qor", commun::texte_ou_nul(c.qor)},
              {"enregistrement", c.enregistrement ? J(std::string(mot(*c.enregistrement))) : J(nullptr)},
              {"membres", membres}});
    }
    return J{{"version", a.version},
             {"cabinets", cabinets},
             {"sortie", json_partage(a.sortie, ecrire_sortie)},
             {"avertissements", a.avertissements},
             {"contacts", json_partage(a.contacts, ecrire_contacts)},
             {"stun", commun::texte_ou_nul(a.stun)},
             {"chiffrement", a.chiffrement ? *a.chiffrement : J(nullptr)}};
}

// Reading: a member absent or null takes its empty value; a member of another kind makes the file unreadable.
struct Illisible {};

// Three outcomes: a throw when `o` is not an object, nullptr when the member is absent or null,
// else a pointer into `o`, good only while `o` lives unchanged.
const J* champ(const J& o, const char* nom) {
    if (!o.is_object()) throw Illisible{};
    auto it = o.find(nom);
    if (it == o.end() || it->is_null()) return nullptr;
    return &*it;
}
// Absent and empty both come back as ""; `texte_opt` is for the members where the two must stay
// distinct.
std::string texte(const J& o, const char* nom) {
    auto* v = champ(o, nom);
    if (!v) return {};
    if (!v->is_string()) throw Illisible{};
    return v->get<std::string>();
}
std::optional<std::string> texte_opt(const J& o, const char* nom) {
    auto* v = champ(o, nom);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw Illisible{};
    return v->get<std::string>();
}
bool booleen(const J& o, const char* nom) {
    auto* v = champ(o, nom);
    if (!v) return false;
    if (!v->is_boolean()) throw Illisible{};
    return v->get<bool>();
}
// Elements are handed to `f` in file order and unchecked; when `f` reads members, `champ` refuses
// an element that is not an object. A throw from `f` ends the whole reading.
template <class F>
void tableau(const J& o, const char* nom, F f) {
    auto* v = champ(o, nom);
    if (!v) return;
    if (!v->is_array()) throw Illisible{};
    for (const auto& e : *v)
        f(e);
}
// A null member gives an empty list, but a null inside the list is not a string and throws.
std::vector<std::string> textes(const J& o, const char* nom) {
    std::vector<std::string> r;
    tableau(o, nom, [&](const J& e) {
        if (!e.is_string()) throw Illisible{};
        r.push_back(e.get<std::string>());
    });
    return r;
}

// All or nothing: a throw at any depth discards the directory built so far, so one bad member in
// one contact loses the whole file's content.
AnnuairePostes lire_annuaire(const J& o) {
    AnnuairePostes a;
    a.version = texte(o, "version");
    tableau(o, "cabinets", [&](const J& c) {
        CabinetAnnuaire cab;
        cab.cabinet = texte(c, "cabinet");
        cab.organisation = texte_opt(c, "organisation");
        tableau(c, "postes", [&](const J& p) {
            PosteAnnuaire poste;
            poste.nom = texte(p, "nom");
            poste.cible = texte(p, "cible");
            poste.agences = textes(p, "agences");
            poste.transferts_seulement = booleen(p, "transfertsSeulement");
            poste.joignable = booleen(p, "joignable");
            poste.conseillers = textes(p, "conseillers");
            cab.postes.push_back(std::move(poste));
        });
        cab.qor = texte_opt(c, "qor");
        if (auto e = texte_opt(c, "enregistrement")) {
            if (*e == "toujours")
                cab.enregistrement = ChoixEnregistrement::toujours;
            else if (*e == "jamais")
                cab.enregistrement = ChoixEnregistrement::jamais;
            else if (*e == "demande")
                cab.enregistrement = ChoixEnregistrement::demande;
            else
                throw Illisible{};
        }
        tableau(c, "membres", [&](const J& m) {
            cab.membres.push_back(MembreCabinet{texte(m, "id"), texte(m, "nom"), texte_opt(m, "poste"),
                                                booleen(m, "joignable")});
        });
        a.cabinets.push_back(std::move(cab));
    });
    if (auto* s = champ(o, "sortie")) {
        a.sortie.par_defaut = texte_opt(*s, "parDefaut");
        tableau(*s, "lignes", [&](const J& l) {
            // Filled by position: the order must match the fields of LigneSortante, and two
            // swapped texts would still compile.
            a.sortie.lignes.push_back(LigneSortante{
                texte(l, "etablissement"), texte(l, "agence"), texte(l, "cabinet"),
                texte_opt(l, "numeroPresente"), booleen(l, "disponible"), texte_opt(l, "urgencePresente"),
                texte_opt(l, "adresseUrgence"), booleen(l, "cabinetPresente")});
        });
        // Read by `champ` rather than `booleen`, so an absent member keeps the default of the
        // struct instead of becoming false.
        if (auto* actifs = champ(*s, "actifs")) {
            if (!actifs->is_boolean()) throw Illisible{};
            a.sortie.actifs = actifs->get<bool>();
        }
        if (auto* m = champ(*s, "simultanesMax")) {
            // The range is checked at 64 bits before narrowing: 4294967296 would otherwise become
            // 0. A negative or fractional number is refused as well.
            if (!m->is_number_unsigned() || m->get<uint64_t>() > UINT32_MAX) throw Illisible{};
            a.sortie.simultanes_max = m->get<uint32_t>();
        }
    }
    a.avertissements = textes(o, "avertissements");
    tableau(o, "contacts", [&](const J& c) {
        ContactAnnuaire contact;
        contact.nom = texte(c, "nom");
        contact.fonction = texte_opt(c, "fonction");
        tableau(c, "numeros", [&](const J& n) {
            contact.numeros.push_back({texte(n, "libelle"), texte(n, "numero")});
        });
        contact.agences = textes(c, "agences");
        contact.cabinet = texte(c, "cabinet");
        contact.cible = texte_opt(c, "cible");
        a.contacts.push_back(std::move(contact));
    });
    a.stun = texte_opt(o, "stun");
    if (auto* c = champ(o, "chiffrement")) {
        // Only the kind is checked; the object is kept as it stands and written back the same way
        // by `json_annuaire`.
        if (!c->is_object()) throw Illisible{};
        a.chiffrement = *c;
    }
    return a;
}

}  // namespace

nlohmann::ordered_json json_annuaire_garde(const AnnuaireGarde& g) {
    return J{{"version", g.version},
             {"etag", commun::texte_ou_nul(g.etag)},
             {"annuaire", g.annuaire ? json_annuaire(*g.annuaire) : J(nullptr)},
             {"schema", g.schema}};
}

std::string texte_annuaire_garde(const AnnuaireGarde& garde) {
    // With `replace`, bytes that are not valid UTF-8 become the replacement character; the default
    // handler would throw and nothing would be written.
    return json_annuaire_garde(garde).dump(2, ' ', false, J::error_handler_t::replace);
}

// Returns either the complete content or a default value, never a half-filled one: `g` is local to
// the try, and both handlers return a fresh object.
AnnuaireGarde lire_annuaire_garde(std::string_view texte_fichier) {
    auto doc = commun::analyser_json_borne<J>(texte_fichier);
    if (doc.is_discarded() || !doc.is_object()) return {};
    try {
        AnnuaireGarde g;
        g.version = texte(doc, "version");
        g.etag = texte_opt(doc, "etag");
        if (auto* a = champ(doc, "annuaire")) g.annuaire = lire_annuaire(*a);
        if (auto* s = champ(doc, "schema")) {
            // An absent schema keeps the default of the struct; one above 32 bits makes the file
            // unreadable rather than wrapping to a small number.
            if (!s->is_number_unsigned() || s->get<uint64_t>() > UINT32_MAX) throw Illisible{};
            g.schema = s->get<uint32_t>();
        }
        return g;
    } catch (const Illisible&) {
        return {};
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// A file that cannot be loaded and one that does not read give the same default value, so the
// caller cannot tell them apart.
AnnuaireGarde charger_annuaire_garde(const std::filesystem::path& dossier_donnees) {
    auto octets = coffre::charger_fichier_entier(dossier_donnees / nom_fichier_annuaire);
    if (!octets) return {};
    // The view borrows the bytes of `octets`, which outlives the call; the result holds its own
    // copies of the texts.
    return lire_annuaire_garde(
        std::string_view(reinterpret_cast<const char*>(octets->data()), octets->size()));
}

}  // namespace tarvenn::standard
