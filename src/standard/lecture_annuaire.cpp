// The directory document reader.
#include "standard/lecture_annuaire.h"

#include "coeur/numero.h"
#include "coeur/placement_appel.h"
#include "commun/texte.h"
#include "moteur/compte_sip.h"

namespace tarvenn::standard {

namespace {

// Turns the switch's JSON directory into the core's directory record, leaving out what it cannot
// use instead of refusing the whole document. lire_annuaire_standard walks the document and hands
// each entry to its own reader, which returns none when a required member is missing or invalid.
// Those readers share a few small accessors that treat a missing member and one of the wrong kind
// alike, and texte_champ_propre, which picks among accepted names and cleans the text. Root values
// are read before the cabinets because they serve as their defaults, and root contacts come after
// them because they need the first cabinet's name.
constexpr std::size_t texte_max = 120;
constexpr std::size_t liste_max = 20;
constexpr std::size_t membres_max = 500;
constexpr std::size_t contacts_max = 200;
constexpr std::size_t numeros_max = 4;

// Works in two passes: the first joins the words with single spaces, the second drops control
// characters and applies the length limit. White space is handled first, so a control character
// that also counts as white space separates words instead of vanishing between them.
std::string nettoyer_texte(std::string_view texte) {
    std::string joint;
    std::string mot;
    std::size_t pos = 0;
    auto finir_mot = [&] {
        if (mot.empty()) return;
        if (!joint.empty()) joint += ' ';
        joint += mot;
        mot.clear();
    };
    while (pos < texte.size()) {
        auto c = commun::lire_scalaire(texte, pos);
        // A sequence that does not decode is skipped. The loop relies on lire_scalaire moving
        // `pos` forward in that case too.
        if (!c) continue;
        if (commun::est_espace_blanc(*c)) {
            finir_mot();
        } else {
            commun::ajouter_utf8(mot, *c);
        }
    }
    finir_mot();
    std::string propre;
    pos = 0;
    std::size_t n = 0;
    // The limit counts decoded characters, not bytes, so an accented letter counts as one and is
    // never cut in half.
    while (pos < joint.size() && n < texte_max) {
        auto c = commun::lire_scalaire(joint, pos);
        if (!c || commun::est_controle(*c)) continue;
        commun::ajouter_utf8(propre, *c);
        ++n;
    }
    return propre;
}

// Returns null for an absent member or a value that is not an object. A member holding JSON null
// is still found, so callers check the kind themselves. The pointer aims into the document and
// lasts no longer than it.
const JsonDoc* membre(const JsonDoc& objet, std::string_view nom) {
    if (!objet.is_object()) return nullptr;
    auto it = objet.find(std::string(nom));
    return it == objet.end() ? nullptr : &*it;
}

std::optional<std::string> chaine(const JsonDoc& objet, std::string_view nom) {
    auto* v = membre(objet, nom);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> booleen_annuaire(const JsonDoc& objet, std::string_view nom) {
    auto* v = membre(objet, nom);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// Counts what follows the leading plus signs: "+3" leaves 1 and fails, "15" leaves 2 and passes.
bool assez_de_chiffres(const std::string& numero) {
    std::size_t i = 0;
    while (i < numero.size() && numero[i] == '+')
        ++i;
    return numero.size() - i >= 2;
}

}  // namespace

std::optional<std::string> texte_champ_propre(const JsonDoc& objet,
                                              std::initializer_list<std::string_view> membres) {
    if (!objet.is_object()) return std::nullopt;
    for (auto nom : membres) {
        auto texte = chaine(objet, nom);
        if (!texte) continue;
        auto propre = nettoyer_texte(*texte);
        // An empty text ends the search instead of trying the next name. With the names nom then
        // libelle, a blank `nom` beside a `libelle` of "Accueil" gives none, whereas a numeric
        // `nom` is passed over and gives "Accueil".
        if (propre.empty()) return std::nullopt;
        return propre;
    }
    return std::nullopt;
}

std::optional<std::string> lire_libelle(const JsonDoc& valeur) {
    if (valeur.is_string()) {
        auto propre = nettoyer_texte(valeur.get<std::string>());
        if (propre.empty()) return std::nullopt;
        return propre;
    }
    if (valeur.is_object()) return texte_champ_propre(valeur, {"nom", "agence", "libelle"});
    return std::nullopt;
}

std::vector<std::string> lire_liste_bornee(const JsonDoc& valeur) {
    std::vector<std::string> liste;
    if (!valeur.is_array()) return liste;
    for (const auto& e : valeur) {
        // Counts the entries kept, not those read, so unusable ones do not use up the 20 places.
        if (liste.size() >= liste_max) break;
        if (auto l = lire_libelle(e)) liste.push_back(std::move(*l));
    }
    return liste;
}

std::optional<std::string> lire_cible(const JsonDoc& valeur) {
    std::optional<std::string> texte;
    if (valeur.is_string()) {
        texte = std::string(commun::rogner(valeur.get<std::string>()));
    } else if (valeur.is_object()) {
        texte = texte_champ_propre(valeur, {"cible", "numero"});
    }
    if (!texte) return std::nullopt;
    // A number is taken when cleaning changed nothing but spaces, dots and hyphens: "12-34" must
    // come out as "1234". If cleaning altered anything else, the text was not plainly a number and
    // has to pass as an identifier instead.
    if (auto numero = coeur::nettoyer_numero(*texte); numero && assez_de_chiffres(*numero)) {
        std::string sans_separateurs;
        for (char ch : *texte)
            if (ch != ' ' && ch != '.' && ch != '-') sans_separateurs += ch;
        if (*numero == sans_separateurs) return numero;
    }
    if (coeur::identifiant_simple_valide(*texte)) return texte;
    return std::nullopt;
}

std::optional<std::string> lire_stun_reseau(const JsonDoc& document) {
    auto* reseau = membre(document, "reseau");
    if (!reseau || !reseau->is_object()) return std::nullopt;
    auto stun = chaine(*reseau, "stun");
    if (!stun) return std::nullopt;
    std::string net(commun::rogner(*stun));
    if (!moteur::uri_stun_valide(net)) return std::nullopt;
    return net;
}

std::optional<ChoixEnregistrement> lire_choix_enregistrement(const JsonDoc& valeur) {
    auto mot = [](std::string_view m) -> std::optional<ChoixEnregistrement> {
        if (m == "toujours") return ChoixEnregistrement::toujours;
        if (m == "jamais") return ChoixEnregistrement::jamais;
        if (m == "demande") return ChoixEnregistrement::demande;
        return std::nullopt;
    };
    if (valeur.is_string()) return mot(valeur.get<std::string>());
    // Accepts the object form of a choice as well: one member named after it whose value is null.
    // An object holding "toujours" with the value true gives none.
    if (valeur.is_object() && valeur.size() == 1 && valeur.begin().value().is_null())
        return mot(valeur.begin().key());
    return std::nullopt;
}

std::optional<coeur::PosteAnnuaire> lire_poste_annuaire(const JsonDoc& valeur) {
    auto cible = texte_champ_propre(valeur, {"cible", "id"});
    // The first name holding a string decides, so an invalid `cible` drops the station even when
    // `id` would be valid.
    if (!cible || !coeur::identifiant_simple_valide(*cible)) return std::nullopt;
    coeur::PosteAnnuaire p;
    p.cible = *cible;
    p.nom = texte_champ_propre(valeur, {"nom", "libelle"}).value_or(*cible);
    if (auto* a = membre(valeur, "agences")) p.agences = lire_liste_bornee(*a);
    p.transferts_seulement = chaine(valeur, "reception") == std::optional<std::string>("transferts");
    // An absent or non-boolean member counts as reachable; an explicit false is needed to say
    // otherwise. lire_membre_annuaire takes the opposite default.
    p.joignable = booleen_annuaire(valeur, "joignable") != std::optional<bool>(false);
    if (auto* c = membre(valeur, "conseillers")) p.conseillers = lire_liste_bornee(*c);
    return p;
}

std::optional<coeur::MembreCabinet> lire_membre_annuaire(const JsonDoc& valeur) {
    auto nom = texte_champ_propre(valeur, {"nom", "libelle"});
    if (!nom) return std::nullopt;
    auto id = texte_champ_propre(valeur, {"id", "membre"});
    if (!id || !coeur::identifiant_simple_valide(*id)) return std::nullopt;
    coeur::MembreCabinet m;
    m.nom = *nom;
    m.id = *id;
    if (auto* p = membre(valeur, "poste")) {
        std::optional<std::string> poste;
        if (p->is_string()) {
            poste = p->get<std::string>();
        } else if (p->is_object()) {
            poste = texte_champ_propre(*p, {"cible", "id"});
        }
        // An unusable station does not drop the member, who is kept without one.
        if (poste && coeur::identifiant_simple_valide(*poste)) m.poste = poste;
    }
    // Needs both a usable station and an explicit true, so it must come after the station is read.
    m.joignable = m.poste.has_value() && booleen_annuaire(valeur, "joignable") == std::optional<bool>(true);
    return m;
}

std::optional<coeur::LigneSortante> lire_ligne_sortante(const JsonDoc& valeur) {
    auto etablissement = texte_champ_propre(valeur, {"etablissement"});
    if (!etablissement) return std::nullopt;
    coeur::LigneSortante l;
    l.etablissement = *etablissement;
    l.numero_presente = texte_champ_propre(valeur, {"numeroPresente"});
    l.agence = texte_champ_propre(valeur, {"agence"}).value_or("");
    l.cabinet = texte_champ_propre(valeur, {"cabinet"}).value_or("");
    // Without an explicit value, a line is available when it has a number to present, which is why
    // numero_presente is filled first.
    l.disponible = booleen_annuaire(valeur, "disponible").value_or(l.numero_presente.has_value());
    l.urgence_presente = texte_champ_propre(valeur, {"urgencePresente"});
    l.adresse_urgence = texte_champ_propre(valeur, {"adresseUrgence"});
    l.cabinet_presente = booleen_annuaire(valeur, "cabinetPresente").value_or(false);
    return l;
}

std::optional<coeur::ContactAnnuaire> lire_contact_annuaire(const JsonDoc& valeur,
                                                            std::string_view cabinet_defaut) {
    auto nom = texte_champ_propre(valeur, {"nom", "libelle", "name"});
    if (!nom) return std::nullopt;
    coeur::ContactAnnuaire c;
    c.nom = *nom;
    auto ajouter = [&](const std::string& libelle, const std::string& texte) {
        auto numero = coeur::nettoyer_numero(texte);
        if (!numero || !assez_de_chiffres(*numero)) return;
        // Compared after cleaning, so one number written in two ways is kept once, with the label
        // it had first.
        for (const auto& n : c.numeros)
            if (n.numero == *numero) return;
        c.numeros.push_back({libelle, *numero});
    };
    if (auto* numeros = membre(valeur, "numeros"); numeros && numeros->is_array()) {
        for (const auto& e : *numeros) {
            if (e.is_string()) {
                ajouter("", e.get<std::string>());
            } else if (e.is_object()) {
                auto numero = chaine(e, "numero");
                if (numero)
                    ajouter(texte_champ_propre(e, {"libelle", "type", "genre"}).value_or(""), *numero);
            }
        }
    }
    // Read after the `numeros` list, so a number already found there keeps its place and label.
    // "portable" and "mobile" share a label, and `numero` has none.
    for (auto [cle, libelle] :
         {std::pair{"portable", "Portable"}, std::pair{"mobile", "Portable"}, std::pair{"fixe", "Fixe"},
          std::pair{"telephone", "Téléphone"}, std::pair{"numero", ""}}) {
        if (auto t = chaine(valeur, cle)) ajouter(libelle, *t);
    }
    if (auto nature = chaine(valeur, "nature")) {
        // Fills in missing labels and leaves those already given. A `nature` other than "portable"
        // gives "Fixe"; without `nature` the label stays empty.
        for (auto& n : c.numeros)
            if (n.libelle.empty()) n.libelle = *nature == "portable" ? "Portable" : "Fixe";
    }
    if (auto cible = texte_champ_propre(valeur, {"cible"}); cible && coeur::identifiant_simple_valide(*cible))
        c.cible = cible;
    // A contact needs a way to be called: an internal target or at least one usable number.
    if (!c.cible && c.numeros.empty()) return std::nullopt;
    c.fonction = texte_champ_propre(valeur, {"fonction", "role", "titre"});
    // Cut after duplicates are removed, so repeated numbers do not push out distinct ones. The
    // first four stay.
    if (c.numeros.size() > numeros_max) c.numeros.resize(numeros_max);
    if (auto* a = membre(valeur, "agences")) c.agences = lire_liste_bornee(*a);
    c.cabinet = texte_champ_propre(valeur, {"cabinet"}).value_or(std::string(cabinet_defaut));
    return c;
}

std::optional<coeur::AnnuairePostes> lire_annuaire_standard(const JsonDoc& document,
                                                            const LecteurBloc& lire_bloc) {
    if (!document.is_object()) return std::nullopt;
    coeur::AnnuairePostes a;
    a.version = texte_champ_propre(document, {"version"}).value_or("");
    std::optional<std::string> qor_racine;
    if (auto* q = membre(document, "qor")) qor_racine = lire_cible(*q);
    std::optional<ChoixEnregistrement> enregistrement_racine;
    if (auto* e = membre(document, "enregistrement")) enregistrement_racine = lire_choix_enregistrement(*e);

    if (auto* cabinets = membre(document, "cabinets"); cabinets && cabinets->is_array()) {
        for (const auto& f : *cabinets) {
            auto nom = texte_champ_propre(f, {"cabinet", "nom"});
            if (!nom) continue;
            coeur::CabinetAnnuaire cab;
            cab.cabinet = *nom;
            if (auto* postes = membre(f, "postes"); postes && postes->is_array())
                for (const auto& p : *postes)
                    if (auto poste = lire_poste_annuaire(p)) cab.postes.push_back(std::move(*poste));
            if (auto* contacts = membre(f, "contacts"); contacts && contacts->is_array())
                for (const auto& c : *contacts)
                    if (auto contact = lire_contact_annuaire(c, cab.cabinet))
                        a.contacts.push_back(std::move(*contact));
            if (auto org = texte_champ_propre(f, {"organisation", "organisationId"});
                org && coeur::identifiant_simple_valide(*org))
                cab.organisation = org;
            if (auto* q = membre(f, "qor")) cab.qor = lire_cible(*q);
            // The root value also replaces a cabinet's own `qor` when that one is present but
            // unusable.
            if (!cab.qor) cab.qor = qor_racine;
            if (auto* e = membre(f, "enregistrement")) {
                cab.enregistrement = lire_choix_enregistrement(*e);
            } else {
                // Unlike `qor`, the root choice applies only when the cabinet has no such member.
                // A member that is present but unreadable, null included, leaves the choice empty.
                cab.enregistrement = enregistrement_racine;
            }
            if (auto* membres = membre(f, "membres"); membres && membres->is_array())
                for (const auto& m : *membres) {
                    if (cab.membres.size() >= membres_max) break;
                    if (auto lu = lire_membre_annuaire(m)) cab.membres.push_back(std::move(*lu));
                }
            a.cabinets.push_back(std::move(cab));
        }
    }
    // Taken from the first cabinet kept, so it has to wait for the loop above; empty when there is
    // none.
    const std::string cabinet_defaut = a.cabinets.empty() ? std::string() : a.cabinets.front().cabinet;
    const JsonDoc* contacts_racine = nullptr;
    if (auto* c = membre(document, "contacts")) {
        if (c->is_array()) {
            contacts_racine = c;
        } else if (c->is_object()) {
            // Contacts may be an array, or an object holding the array under `contacts` or
            // `liste`. Once an inner `contacts` exists, `liste` is not consulted, even if the
            // former is not an array.
            if (auto* dedans = membre(*c, "contacts")) {
                if (dedans->is_array()) contacts_racine = dedans;
            } else if (auto* liste = membre(*c, "liste"); liste && liste->is_array()) {
                contacts_racine = liste;
            }
        }
    }
    if (contacts_racine)
        for (const auto& c : *contacts_racine)
            if (auto contact = lire_contact_annuaire(c, cabinet_defaut))
                a.contacts.push_back(std::move(*contact));
    // Applied to the joined list: the cabinets' contacts come first, so root contacts are the
    // first to be cut. With 150 from cabinets and 80 from the root, 50 of the latter stay.
    if (a.contacts.size() > contacts_max) a.contacts.resize(contacts_max);

    if (auto* sortie = membre(document, "sortie"); sortie && sortie->is_object()) {
        if (auto* lignes = membre(*sortie, "lignes"); lignes && lignes->is_array())
            for (const auto& l : *lignes)
                if (auto ligne = lire_ligne_sortante(l)) a.sortie.lignes.push_back(std::move(*ligne));
        a.sortie.par_defaut = texte_champ_propre(*sortie, {"parDefaut"});
        a.sortie.actifs = booleen_annuaire(*sortie, "actifs");
        if (auto* m = membre(*sortie, "simultanesMax"); m && m->is_number_integer()) {
            // Unsigned values are capped before the conversion to keep them within int64_t. The
            // cap lies above the accepted range, so 5000000 becomes 1000000 and is still ignored,
            // not brought down to 1000.
            auto n = m->is_number_unsigned()
                         ? static_cast<int64_t>(std::min<uint64_t>(m->get<uint64_t>(), 1'000'000))
                         : m->get<int64_t>();
            if (n >= 1 && n <= 1000) a.sortie.simultanes_max = static_cast<uint32_t>(n);
        }
    }
    if (auto* av = membre(document, "avertissements")) a.avertissements = lire_liste_bornee(*av);
    a.stun = lire_stun_reseau(document);
    // Calling an empty std::function would throw, so a caller that passes no block reader gets a
    // directory without this block. The reader receives the whole document, not the member.
    if (auto* c = membre(document, "chiffrement"); c && c->is_object() && lire_bloc)
        a.chiffrement = lire_bloc(document);
    return a;
}

}  // namespace tarvenn::standard
