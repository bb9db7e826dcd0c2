#include "reglages/ecriture_listes.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <optional>

#include "commun/texte.h"

namespace tarvenn {

using commun::JsonOrdonne;

namespace {

JsonOrdonne texte_ou_null(const std::optional<std::string>& t) {
    return t ? JsonOrdonne(*t) : JsonOrdonne(nullptr);
}

std::string compact(const JsonOrdonne& valeur) {
    return valeur.dump(-1, ' ', false, JsonOrdonne::error_handler_t::replace);
}

}  // namespace

JsonOrdonne json_ligne_historique(const LigneHistorique& l) {
    JsonOrdonne o = JsonOrdonne::object();
    if (l.fiche) o["fiche"] = *l.fiche;
    o["id"] = l.id;
    o["sens"] = mot(l.sens);
    o["numero"] = texte_ou_null(l.numero);
    o["nom"] = texte_ou_null(l.nom);
    o["debut"] = l.debut;
    o["dureeSecondes"] = l.duree_secondes;
    o["issue"] = mot(l.issue);
    o["manque"] = l.manque;
    o["vu"] = l.vu;
    o["enregistrement"] = mot(l.enregistrement);
    o["note"] = l.note;
    if (l.agence_appelee) o["agenceAppelee"] = *l.agence_appelee;
    if (l.organisation) o["organisation"] = *l.organisation;
    if (l.video) o["video"] = true;
    if (l.appel_service) o["appelService"] = *l.appel_service;
    return o;
}

JsonOrdonne json_televersement(const Televersement& t) {
    JsonOrdonne o = JsonOrdonne::object();
    o["idAppel"] = t.id_appel;
    o["fichier"] = t.fichier;
    o["nomFichier"] = t.nom_fichier;
    o["taille"] = t.taille;
    o["empreinte"] = t.empreinte;
    o["idServeur"] = texte_ou_null(t.id_serveur);
    o["tentatives"] = t.tentatives;
    o["prochainEssai"] = t.prochain_essai;
    o["accepte"] = t.accepte;
    o["creeLe"] = t.cree_le;
    return o;
}

JsonOrdonne json_element_file(const ElementFile& e) {
    JsonOrdonne o = JsonOrdonne::object();
    o["idEvenement"] = e.id_evenement;
    o["idAppel"] = e.id_appel;
    o["typeEvenement"] = e.type_evenement;
    o["corps"] = e.corps;
    o["tentatives"] = e.tentatives;
    o["prochainEssai"] = e.prochain_essai;
    return o;
}

std::string formuler_historique(const std::vector<LigneHistorique>& lignes) {
    std::string sortie;
    formuler_historique(lignes, sortie);
    return sortie;
}

namespace {

// Writes JSON straight into a text, byte for byte as `compact` writes the same values.
class EcritureJson {
  public:
    explicit EcritureJson(std::string& sortie) : sortie_(sortie) {}

    void texte(std::string_view t) {
        // Most texts need no escape: copied between quotes. The others are written by the JSON library,
        // whose escapes and replacement of invalid UTF-8 the stored files have always had.
        bool ascii = true;
        bool simple = true;
        for (const char o : t) {
            const auto u = static_cast<unsigned char>(o);
            simple = simple && u >= 0x20 && o != '"' && o != '\\';
            ascii = ascii && u < 0x80;
        }
        simple = simple && (ascii || commun::est_utf8_valide(t));
        if (simple) {
            sortie_ += '"';
            sortie_ += t;
            sortie_ += '"';
        } else {
            sortie_ += compact(JsonOrdonne(t));
        }
    }
    void texte_ou_null(const std::optional<std::string>& t) {
        if (t)
            texte(*t);
        else
            sortie_ += "null";
    }
    void booleen(bool b) { sortie_ += b ? "true" : "false"; }
    void entier(std::uint64_t n) {
        char chiffres[20];
        const auto [fin, erreur] = std::to_chars(chiffres, chiffres + sizeof chiffres, n);
        sortie_.append(chiffres, fin);
    }
    // `"cle":`, after a comma unless it is the object's first member.
    void cle(std::string_view c, bool premiere = false) {
        if (!premiere) sortie_ += ',';
        sortie_ += '"';
        sortie_ += c;
        sortie_ += "\":";
    }

  private:
    std::string& sortie_;
};

}  // namespace

// The members and their order are those of json_ligne_historique.
void formuler_historique(const std::vector<LigneHistorique>& lignes, std::string& sortie) {
    sortie.clear();
    EcritureJson j(sortie);
    sortie += '[';
    for (std::size_t i = 0; i < lignes.size(); ++i) {
        const auto& l = lignes[i];
        if (i > 0) sortie += ',';
        sortie += '{';
        if (l.fiche) {
            j.cle("fiche", true);
            j.texte(*l.fiche);
        }
        j.cle("id", !l.fiche);
        j.texte(l.id);
        j.cle("sens");
        j.texte(mot(l.sens));
        j.cle("numero");
        j.texte_ou_null(l.numero);
        j.cle("nom");
        j.texte_ou_null(l.nom);
        j.cle("debut");
        j.texte(l.debut);
        j.cle("dureeSecondes");
        j.entier(l.duree_secondes);
        j.cle("issue");
        j.texte(mot(l.issue));
        j.cle("manque");
        j.booleen(l.manque);
        j.cle("vu");
        j.booleen(l.vu);
        j.cle("enregistrement");
        j.texte(mot(l.enregistrement));
        j.cle("note");
        j.booleen(l.note);
        if (l.agence_appelee) {
            j.cle("agenceAppelee");
            j.texte(*l.agence_appelee);
        }
        if (l.organisation) {
            j.cle("organisation");
            j.texte(*l.organisation);
        }
        if (l.video) {
            j.cle("video");
            j.booleen(true);
        }
        if (l.appel_service) {
            j.cle("appelService");
            j.texte(*l.appel_service);
        }
        sortie += '}';
    }
    sortie += ']';
}

std::string formuler_cache_noms(const std::map<std::string, EntreeNom>& entrees) {
    JsonOrdonne objet = JsonOrdonne::object();
    for (const auto& [numero, e] : entrees) {
        JsonOrdonne entree = JsonOrdonne::object();
        entree["nom"] = e.nom;
        entree["vu"] = e.vu;
        if (e.fiche) entree["fiche"] = *e.fiche;
        objet[numero] = std::move(entree);
    }
    JsonOrdonne racine = JsonOrdonne::object();
    racine["entrees"] = std::move(objet);
    return compact(racine);
}

std::string formuler_file_evenements(const std::vector<ElementFile>& elements) {
    JsonOrdonne tableau = JsonOrdonne::array();
    for (const auto& e : elements)
        tableau.push_back(json_element_file(e));
    JsonOrdonne racine = JsonOrdonne::object();
    racine["elements"] = std::move(tableau);
    return compact(racine);
}

std::string formuler_televersements(const std::vector<Televersement>& televersements) {
    JsonOrdonne tableau = JsonOrdonne::array();
    for (const auto& t : televersements)
        tableau.push_back(json_televersement(t));
    return compact(tableau);
}

}  // namespace tarvenn
