#include "reglages/lecture_listes.h"

#include "coffre/fichiers_locaux.h"
#include "commun/json_analyse.h"
#include "commun/json_lecture.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tarvenn {

using commun::champ;
using commun::champ_defaut;
using commun::ContexteLecture;
using commun::Json;
using commun::lire_enregistrement;
using commun::lire_mot;
using commun::ResultatLecture;

// Found by argument-dependent lookup from the reading kit.
ResultatLecture lire_json(const Json& v, Sens& s, const ContexteLecture& c) {
    return lire_mot(v, s, c, {{"entrant", Sens::entrant}, {"sortant", Sens::sortant}});
}

ResultatLecture lire_json(const Json& v, IssueAppel& i, const ContexteLecture& c) {
    return lire_mot(v, i, c,
                    {{"ABOUTI", IssueAppel::abouti},
                     {"NON_REPONDU", IssueAppel::non_repondu},
                     {"MESSAGERIE", IssueAppel::messagerie},
                     {"OCCUPE", IssueAppel::occupe}});
}

ResultatLecture lire_json(const Json& v, EtatEnregistrement& e, const ContexteLecture& c) {
    return lire_mot(v, e, c,
                    {{"aucun", EtatEnregistrement::aucun},
                     {"en_attente", EtatEnregistrement::en_attente},
                     {"televerse", EtatEnregistrement::televerse},
                     {"erreur", EtatEnregistrement::erreur},
                     {"local", EtatEnregistrement::local}});
}

ResultatLecture lire_json(const Json& v, LigneHistorique& l, const ContexteLecture& c) {
    return lire_enregistrement(
        v, l, c, "struct LigneHistorique",
        {champ("fiche", &LigneHistorique::fiche), champ("id", &LigneHistorique::id),
         champ("sens", &LigneHistorique::sens), champ("numero", &LigneHistorique::numero),
         champ("nom", &LigneHistorique::nom), champ("debut", &LigneHistorique::debut),
         champ("dureeSecondes", &LigneHistorique::duree_secondes), champ("issue", &LigneHistorique::issue),
         champ("manque", &LigneHistorique::manque), champ("vu", &LigneHistorique::vu),
         champ("enregistrement", &LigneHistorique::enregistrement), champ("note", &LigneHistorique::note),
         champ("agenceAppelee", &LigneHistorique::agence_appelee),
         champ("organisation", &LigneHistorique::organisation),
         champ_defaut("video", &LigneHistorique::video),
         champ("appelService", &LigneHistorique::appel_service)});
}

ResultatLecture lire_json(const Json& v, EntreeNom& e, const ContexteLecture& c) {
    return lire_enregistrement(
        v, e, c, "struct EntreeNom",
        {champ("nom", &EntreeNom::nom), champ("vu", &EntreeNom::vu), champ("fiche", &EntreeNom::fiche)});
}

ResultatLecture lire_json(const Json& v, CacheNoms& n, const ContexteLecture& c) {
    return lire_enregistrement(v, n, c, "struct CacheNoms", {champ("entrees", &CacheNoms::entrees)});
}

ResultatLecture lire_json(const Json& v, ElementFile& e, const ContexteLecture& c) {
    return lire_enregistrement(
        v, e, c, "struct ElementFile",
        {champ("idEvenement", &ElementFile::id_evenement), champ("idAppel", &ElementFile::id_appel),
         champ("typeEvenement", &ElementFile::type_evenement), champ("corps", &ElementFile::corps),
         champ("tentatives", &ElementFile::tentatives),
         champ("prochainEssai", &ElementFile::prochain_essai)});
}

ResultatLecture lire_json(const Json& v, File& f, const ContexteLecture& c) {
    return lire_enregistrement(v, f, c, "struct File", {champ("elements", &File::elements)});
}

ResultatLecture lire_json(const Json& v, Televersement& t, const ContexteLecture& c) {
    return lire_enregistrement(
        v, t, c, "struct Televersement",
        {champ("idAppel", &Televersement::id_appel), champ("fichier", &Televersement::fichier),
         champ("nomFichier", &Televersement::nom_fichier), champ("taille", &Televersement::taille),
         champ("empreinte", &Televersement::empreinte), champ("idServeur", &Televersement::id_serveur),
         champ("tentatives", &Televersement::tentatives),
         champ("prochainEssai", &Televersement::prochain_essai), champ("accepte", &Televersement::accepte),
         champ("creeLe", &Televersement::cree_le)});
}

namespace {

// A record met twice in one object fails; a number given twice in the name cache keeps the later entry.
template <class T>
std::expected<T, std::string> lire_contenu(std::span<const std::uint8_t> contenu) {
    const std::string_view texte(reinterpret_cast<const char*>(contenu.data()), contenu.size());
    return commun::lire_texte_json<T>(texte, T{}, commun::DoublonsJson::gardes);
}

}  // namespace

namespace {

// Where the element after the first `nombre` of a JSON array starts to be separated (the comma after the
// `nombre`-th element), found by following strings and nesting only; none when the array has `nombre`
// elements or fewer, or when the text is not an array as far as this reading goes (the full reading then
// judges it).
std::optional<std::size_t> fin_des_premiers_elements(std::string_view texte, std::size_t nombre) {
    std::size_t i = texte.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos || texte[i] != '[' || nombre == 0) return std::nullopt;
    std::size_t profondeur = 0, elements = 0;
    for (++i; i < texte.size(); ++i) {
        const char c = texte[i];
        if (c == '"') {
            for (++i; i < texte.size() && texte[i] != '"'; ++i)
                if (texte[i] == '\\') ++i;
            if (i >= texte.size()) return std::nullopt;
        } else if (c == '[' || c == '{') {
            ++profondeur;
        } else if (c == ']' || c == '}') {
            if (profondeur == 0) return std::nullopt;  // the array's own end: not more than `nombre`
            --profondeur;
        } else if (c == ',' && profondeur == 0) {
            if (++elements == nombre) return i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<LigneHistorique>, std::string> lire_lignes_historique(
    std::span<const std::uint8_t> contenu) {
    std::string_view texte(reinterpret_cast<const char*>(contenu.data()), contenu.size());
    // A file written by a version without the cap (or by hand) may hold more: only the kept lines are read,
    // so that start costs what is kept, not the file's size (the lines past them are neither checked nor
    // loaded; the next save writes the kept ones alone).
    std::string tete;
    if (const auto fin = fin_des_premiers_elements(texte, historique_max)) {
        tete.reserve(*fin + 1);
        tete.append(texte.substr(0, *fin)).push_back(']');
        texte = tete;
    }
    auto doc = commun::DocumentJson::analyser(texte, commun::DoublonsJson::gardes);
    if (!doc) return std::unexpected(std::move(doc.error()));
    const Json& racine = doc->racine();
    const ContexteLecture contexte(doc->positions());
    if (!racine.is_array()) return std::unexpected(contexte.type_invalide(racine, "a sequence").error());
    const std::size_t nombre = std::min(racine.size(), historique_max);
    std::vector<LigneHistorique> lignes(nombre);
    for (std::size_t i = 0; i < nombre; ++i)
        if (auto r = lire_json(racine[i], lignes[i], contexte); !r)
            return std::unexpected(std::move(r.error()));
    return lignes;
}

std::expected<std::map<std::string, EntreeNom>, std::string> lire_cache_noms(
    std::span<const std::uint8_t> contenu) {
    auto cache = lire_contenu<CacheNoms>(contenu);
    if (!cache) return std::unexpected(std::move(cache.error()));
    return std::move(cache->entrees);
}

std::expected<std::vector<ElementFile>, std::string> lire_file_evenements(
    std::span<const std::uint8_t> contenu) {
    auto file = lire_contenu<File>(contenu);
    if (!file) return std::unexpected(std::move(file.error()));
    return std::move(file->elements);
}

std::expected<std::vector<Televersement>, std::string> lire_televersements(
    std::span<const std::uint8_t> contenu) {
    return lire_contenu<std::vector<Televersement>>(contenu);
}

namespace reglages {

std::optional<std::vector<std::uint8_t>> ouvrir_liste(const std::filesystem::path& chemin,
                                                      const CleScellement& cle) {
    auto contenu = coffre::charger_fichier_entier(chemin);
    if (!contenu) return std::nullopt;
    auto clair = ouvrir_fichier_scelle(cle, *contenu);
    if (!clair) {
        coffre::mettre_de_cote(chemin);
        return std::nullopt;
    }
    return std::move(*clair);
}

}  // namespace reglages

}  // namespace tarvenn
