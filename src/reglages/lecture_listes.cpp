/*
 * Opens the sealed list files and turns their clear bytes into typed records. Word tables pair
 * enumerators with their JSON words and record tables pair members with their JSON names; the
 * lire_json overloads pass these to the reading kit, which calls back into them for nested values.
 * The history takes a path of its own: TeteDeTableau scans the raw text and closes the array after
 * a set number of elements, so the parser never sees the rest. ouvrir_liste can feed the same
 * cutter while a file is being deciphered, and hands its bytes out once the whole seal has been
 * checked.
 */
#include "reglages/lecture_listes.h"

#include "coffre/fichiers_locaux.h"
#include "commun/json_analyse.h"
#include "commun/json_lecture.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tarvenn {

using commun::AuVide;
using commun::champ;
using commun::champ_defaut;
using commun::ContexteLecture;
using commun::EnregistrementJson;
using commun::Json;
using commun::lire_enregistrement;
using commun::lire_mot;
using commun::MotJson;
using commun::ResultatLecture;
using commun::SiAbsent;
using commun::TypeJson;

std::span<const MotJson<Sens>> mots_json(TypeJson<Sens>) {
    // Static because the returned span points into the array; a plain local one would be gone when
    // the caller reads it.
    static constexpr MotJson<Sens> mots[] = {{"entrant", Sens::entrant}, {"sortant", Sens::sortant}};
    return mots;
}

std::span<const MotJson<IssueAppel>> mots_json(TypeJson<IssueAppel>) {
    static constexpr MotJson<IssueAppel> mots[] = {{"ABOUTI", IssueAppel::abouti},
                                                   {"NON_REPONDU", IssueAppel::non_repondu},
                                                   {"MESSAGERIE", IssueAppel::messagerie},
                                                   {"OCCUPE", IssueAppel::occupe}};
    return mots;
}

// The lire_json overload for this enumeration passes this table alone, so a new enumerator needs a
// row here before its word can be read.
std::span<const MotJson<EtatEnregistrement>> mots_json(TypeJson<EtatEnregistrement>) {
    static constexpr MotJson<EtatEnregistrement> mots[] = {{"aucun", EtatEnregistrement::aucun},
                                                           {"en_attente", EtatEnregistrement::en_attente},
                                                           {"televerse", EtatEnregistrement::televerse},
                                                           {"erreur", EtatEnregistrement::erreur},
                                                           {"local", EtatEnregistrement::local}};
    return mots;
}

// Found by argument-dependent lookup from the reading kit.
ResultatLecture lire_json(const Json& v, Sens& s, const ContexteLecture& c) {
    return lire_mot(v, s, c, mots_json(TypeJson<Sens>{}));
}

ResultatLecture lire_json(const Json& v, IssueAppel& i, const ContexteLecture& c) {
    return lire_mot(v, i, c, mots_json(TypeJson<IssueAppel>{}));
}

ResultatLecture lire_json(const Json& v, EtatEnregistrement& e, const ContexteLecture& c) {
    return lire_mot(v, e, c, mots_json(TypeJson<EtatEnregistrement>{}));
}

// The members left out while empty are those a line may lack; `numero` and `nom` are written null instead.
const EnregistrementJson<LigneHistorique>& enregistrement_json(TypeJson<LigneHistorique>) {
    using L = LigneHistorique;
    // Built on the first call and shared by reference afterwards; C++ makes that first
    // initialisation safe when several threads arrive together.
    static const EnregistrementJson<L> e{
        "struct LigneHistorique",
        {champ("fiche", &L::fiche, SiAbsent::erreur, AuVide::omis), champ("id", &L::id),
         champ("sens", &L::sens), champ("numero", &L::numero), champ("nom", &L::nom),
         champ("debut", &L::debut), champ("dureeSecondes", &L::duree_secondes), champ("issue", &L::issue),
         champ("manque", &L::manque), champ("vu", &L::vu), champ("enregistrement", &L::enregistrement),
         champ("note", &L::note), champ("agenceAppelee", &L::agence_appelee, SiAbsent::erreur, AuVide::omis),
         champ("organisation", &L::organisation, SiAbsent::erreur, AuVide::omis),
         champ_defaut("video", &L::video, AuVide::omis),
         champ("appelService", &L::appel_service, SiAbsent::erreur, AuVide::omis)}};
    return e;
}

const EnregistrementJson<EntreeNom>& enregistrement_json(TypeJson<EntreeNom>) {
    static const EnregistrementJson<EntreeNom> e{
        "struct EntreeNom",
        {champ("nom", &EntreeNom::nom), champ("vu", &EntreeNom::vu),
         champ("fiche", &EntreeNom::fiche, SiAbsent::erreur, AuVide::omis)}};
    return e;
}

const EnregistrementJson<CacheNoms>& enregistrement_json(TypeJson<CacheNoms>) {
    static const EnregistrementJson<CacheNoms> e{"struct CacheNoms", {champ("entrees", &CacheNoms::entrees)}};
    return e;
}

const EnregistrementJson<ElementFile>& enregistrement_json(TypeJson<ElementFile>) {
    using E = ElementFile;
    static const EnregistrementJson<E> e{
        "struct ElementFile",
        {champ("idEvenement", &E::id_evenement), champ("idAppel", &E::id_appel),
         champ("typeEvenement", &E::type_evenement), champ("corps", &E::corps),
         champ("tentatives", &E::tentatives), champ("prochainEssai", &E::prochain_essai)}};
    return e;
}

const EnregistrementJson<File>& enregistrement_json(TypeJson<File>) {
    static const EnregistrementJson<File> e{"struct File", {champ("elements", &File::elements)}};
    return e;
}

const EnregistrementJson<Televersement>& enregistrement_json(TypeJson<Televersement>) {
    using T = Televersement;
    static const EnregistrementJson<T> e{
        "struct Televersement",
        {champ("idAppel", &T::id_appel), champ("fichier", &T::fichier), champ("nomFichier", &T::nom_fichier),
         champ("taille", &T::taille), champ("empreinte", &T::empreinte), champ("idServeur", &T::id_serveur),
         champ("tentatives", &T::tentatives), champ("prochainEssai", &T::prochain_essai),
         champ("accepte", &T::accepte), champ("creeLe", &T::cree_le)}};
    return e;
}

ResultatLecture lire_json(const Json& v, LigneHistorique& l, const ContexteLecture& c) {
    return lire_enregistrement(v, l, c, enregistrement_json(TypeJson<LigneHistorique>{}));
}

ResultatLecture lire_json(const Json& v, EntreeNom& e, const ContexteLecture& c) {
    return lire_enregistrement(v, e, c, enregistrement_json(TypeJson<EntreeNom>{}));
}

ResultatLecture lire_json(const Json& v, CacheNoms& n, const ContexteLecture& c) {
    return lire_enregistrement(v, n, c, enregistrement_json(TypeJson<CacheNoms>{}));
}

ResultatLecture lire_json(const Json& v, ElementFile& e, const ContexteLecture& c) {
    return lire_enregistrement(v, e, c, enregistrement_json(TypeJson<ElementFile>{}));
}

ResultatLecture lire_json(const Json& v, File& f, const ContexteLecture& c) {
    return lire_enregistrement(v, f, c, enregistrement_json(TypeJson<File>{}));
}

ResultatLecture lire_json(const Json& v, Televersement& t, const ContexteLecture& c) {
    return lire_enregistrement(v, t, c, enregistrement_json(TypeJson<Televersement>{}));
}

namespace {

// A record met twice in one object fails; a number given twice in the name cache keeps the later entry.
template <class T>
std::expected<T, std::string> lire_contenu(std::span<const std::uint8_t> contenu) {
    // The view borrows the caller's bytes without copying them, so they must stay alive until the
    // parse below returns.
    const std::string_view texte(reinterpret_cast<const char*>(contenu.data()), contenu.size());
    return commun::lire_texte_json<T>(texte, T{}, commun::DoublonsJson::gardes);
}

}  // namespace

namespace reglages {

TeteDeTableau::TeteDeTableau(std::size_t nombre) : nombre_(nombre) {}

// Scans one piece of the text and returns whether more is wanted. The state, depth and element
// count live in the object, so a piece may end in the middle of a string or right after a
// backslash. With a limit of 2, "[1,2,3]" gives a count of 1 at the first comma and 2 at the
// second, where the text is closed as "[1,2]".
bool TeteDeTableau::ajouter(std::span<const std::uint8_t> octets) {
    // Once closed, the kept text is final: later pieces are ignored, so nothing can follow the
    // closing bracket.
    if (ferme_) return false;
    // Keeps the first `n` bytes given here, and nothing after them.
    const auto garder = [&](std::size_t n) {
        texte_.insert(texte_.end(), octets.begin(), octets.begin() + static_cast<std::ptrdiff_t>(n));
    };
    // The four characters JSON accepts as white space between values.
    const auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (std::size_t i = 0; i < octets.size(); ++i) {
        const auto c = static_cast<char>(octets[i]);
        switch (etat_) {
            case Etat::debut:
                if (blanc(c)) break;
                if (c != '[') {
                    // Not an array: its first character is enough for the reading to refuse it.
                    garder(i + 1);
                    ferme_ = true;
                    return false;
                }
                // The outer bracket is not counted in the depth, so depth 0 means directly inside
                // the list, where a comma separates two elements.
                etat_ = Etat::dedans;
                break;
            case Etat::dedans:
                if (c == '"') {
                    // Brackets and commas inside a string are plain text and must not change the
                    // depth or the count.
                    etat_ = Etat::chaine;
                } else if (c == '[' || c == '{') {
                    // Objects and arrays share one counter, so a mismatched pair such as "{]" goes
                    // unnoticed here; its characters are kept, and the parser refuses them.
                    ++profondeur_;
                } else if (c == ']' || c == '}') {
                    // The array's own end: it has `nombre` elements or fewer.
                    if (profondeur_ == 0)
                        etat_ = Etat::apres;
                    else
                        --profondeur_;
                } else if (c == ',' && profondeur_ == 0 && ++elements_ == nombre_) {
                    // The comma before the next element: the array closes here.
                    garder(i);
                    // The bytes before the comma were kept and the comma itself was not, so this
                    // bracket directly follows the last kept element. If the comma opens a piece,
                    // i is 0 and that element came whole from earlier pieces.
                    texte_.push_back(']');
                    ferme_ = true;
                    return false;
                }
                break;
            case Etat::chaine:
                if (c == '\\')
                    etat_ = Etat::echappement;
                else if (c == '"')
                    etat_ = Etat::dedans;
                break;
            case Etat::echappement:
                etat_ = Etat::chaine;
                break;
            case Etat::apres:
                if (blanc(c)) break;
                // Something after the array: its first character is enough for the reading to refuse it.
                garder(i + 1);
                ferme_ = true;
                return false;
        }
    }
    // No cut fell in this piece, so it is kept whole. If the input stops before the array is
    // closed, the text stays incomplete and parsing fails on it.
    garder(octets.size());
    return true;
}

// Callable on an expiring object alone, since it moves the text out and leaves the cutter without
// it.
std::vector<std::uint8_t> TeteDeTableau::prendre() && {
    return std::move(texte_);
}

}  // namespace reglages

std::expected<std::vector<LigneHistorique>, std::string> lire_lignes_historique(
    std::span<const std::uint8_t> contenu) {
    // A file written by a version without the cap (or by hand) may hold more: only the kept lines are read,
    // so that start costs what is kept, not the file's size (the lines past them are neither checked nor
    // loaded; the next save writes the kept ones alone).
    reglages::TeteDeTableau tete(historique_max);
    // The result can be ignored because the whole content is given in one call. A text already cut
    // to historique_max elements holds one top-level comma fewer than the limit, so it passes
    // through unchanged.
    tete.ajouter(contenu);
    const auto gardee = std::move(tete).prendre();
    const std::string_view texte(reinterpret_cast<const char*>(gardee.data()), gardee.size());
    auto doc = commun::DocumentJson::analyser(texte, commun::DoublonsJson::gardes);
    if (!doc) return std::unexpected(std::move(doc.error()));
    const Json& racine = doc->racine();
    const ContexteLecture contexte(doc->positions());
    // The cutter lets the first character of a text that is not an array through: "12" becomes
    // "1", which parses as a number and is refused here with a typed error.
    if (!racine.is_array()) return std::unexpected(contexte.type_invalide(racine, "a sequence").error());
    const std::size_t nombre = std::min(racine.size(), historique_max);
    std::vector<LigneHistorique> lignes(nombre);
    // The first line that fails refuses the whole list; the lines read before it are not returned.
    for (std::size_t i = 0; i < nombre; ++i)
        if (auto r = lire_json(racine[i], lignes[i], contexte); !r)
            return std::unexpected(std::move(r.error()));
    return lignes;
}

std::expected<std::map<std::string, EntreeNom>, std::string> lire_cache_noms(
    std::span<const std::uint8_t> contenu) {
    auto cache = lire_contenu<CacheNoms>(contenu);
    if (!cache) return std::unexpected(std::move(cache.error()));
    // Unwraps the record, which exists to match the file's outer object; the map is moved out, not
    // copied.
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
    // The uploads are a bare array in the file, so there is no wrapper to remove.
    return lire_contenu<std::vector<Televersement>>(contenu);
}

namespace reglages {

// Returns the clear bytes of a sealed list, either whole or cut after elements_lus elements. An
// unreadable file and a failed seal both give nullopt, so a caller cannot tell them apart from the
// result.
std::optional<std::vector<std::uint8_t>> ouvrir_liste(const std::filesystem::path& chemin,
                                                      const CleScellement& cle, std::size_t elements_lus) {
    // The file is opened as it is read: of a long list only the part read is deciphered and kept, the rest
    // is only checked against the tag.
    const bool tout = elements_lus == tous_les_elements;
    std::vector<std::uint8_t> clair;
    TeteDeTableau tete(elements_lus);
    // The cutter's false is passed back to the opening to say that no more clear text is wanted,
    // while the file's remaining bytes still go through ouverture for the check.
    OuvertureScellee ouverture(cle, [&](std::span<const std::uint8_t> morceau) {
        if (!tout) return tete.ajouter(morceau);
        clair.insert(clair.end(), morceau.begin(), morceau.end());
        return true;
    });
    // A failed read returns before the seal is judged, so the file is left where it is.
    if (!coffre::parcourir_fichier(chemin, [&](std::span<const std::uint8_t> o) { ouverture.ajouter(o); }))
        return std::nullopt;
    // The pieces gathered so far are unverified until this succeeds, so neither buffer may be used
    // or returned before it. On failure they are dropped and the file is handed to mettre_de_cote.
    if (!ouverture.terminer()) {
        coffre::mettre_de_cote(chemin);
        return std::nullopt;
    }
    // In the bounded case the callback never filled clair, and the text is in the cutter.
    if (!tout) clair = std::move(tete).prendre();
    return clair;
}

}  // namespace reglages

}  // namespace tarvenn
