/*
 * Parses JSON text into trees with a bound on nesting, in two ways. The strict way feeds the
 * library's parser through a counting iterator; the parser's events drive a builder that assembles
 * the ordered tree, refuses duplicate keys and gives errors a line and column. The other way keeps
 * the library's own tree building and uses a callback merely to detect excessive depth. A document
 * is a strict parse followed by a survey of where its values lie in the text.
 */
#include "commun/json_analyse.h"

#include <iterator>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

#include "commun/json_formulation.h"
#include "commun/texte.h"

namespace tarvenn::commun {

namespace {

// Input iterator that counts the bytes the parser has taken, to place a duplicate key in the text.
class IterateurCompte {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    IterateurCompte(const char* p, std::size_t* lus) : p_(p), lus_(lus) {}
    reference operator*() const { return *p_; }
    IterateurCompte& operator++() {
        ++p_;
        // The counter lies outside the iterator, so copies made by the parser all advance the same
        // count, which the builder reads through its own pointer.
        ++*lus_;
        return *this;
    }
    IterateurCompte operator++(int) {
        IterateurCompte avant = *this;
        ++*this;
        return avant;
    }
    bool operator==(const IterateurCompte& autre) const { return p_ == autre.p_; }

  private:
    const char* p_;
    std::size_t* lus_;
};

// Builds the ordered tree from parser events, with one key set per open object.
class Constructeur {
  public:
    Constructeur(std::string_view texte, const std::size_t* lus, DoublonsJson doublons)
        : texte_(texte), lus_(lus), doublons_(doublons) {}

    bool null() { return valeur(Json(nullptr)); }
    bool boolean(bool b) { return valeur(Json(b)); }
    bool number_integer(Json::number_integer_t v) { return valeur(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return valeur(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return valeur(Json(v)); }
    bool string(std::string& s) { return valeur(Json(std::move(s))); }
    bool binary(Json::binary_t&) { return false; }  // never produced by the text parser

    bool start_object(std::size_t) {
        if (!ouvrir(Json::object())) return false;
        cles_.emplace_back();
        return true;
    }
    bool key(std::string& cle) {
        // insert copies the key, leaving `cle` intact for the error text and for the move below.
        // When duplicates are kept, the sets stay empty.
        if (doublons_ == DoublonsJson::refuses && !cles_.back().insert(cle).second) {
            erreur_ = avec_position_texte(champ_double(cle), *lus_);
            return false;
        }
        // Append without the ordered map's linear search: the key is new, or duplicates are kept.
        auto& membres = static_cast<Json::object_t::Container&>(pile_.back()->get_ref<Json::object_t&>());
        membres.emplace_back(std::move(cle), nullptr);
        // The address holds until the next key is appended to this object, and the member's value
        // is placed before that. A nested object may then reuse the field, as the outer member has
        // already been filled.
        membre_ = &membres.back().second;
        return true;
    }
    bool end_object() {
        cles_.pop_back();
        return fermer();
    }
    bool start_array(std::size_t) { return ouvrir(Json::array()); }
    bool end_array() { return fermer(); }

    bool parse_error(std::size_t position, const std::string&, const Json::exception& ex) {
        // Once the root is complete, an error can only concern what follows it, so it is reported
        // as trailing characters instead of in the parser's words.
        if (racine_finie_) {
            erreur_ = avec_position_texte(caracteres_en_trop(), position);
        } else {
            // "[json.exception.parse_error.101] parse error at line 1, column 2: <message>" → "<message>"
            std::string_view message = ex.what();
            const auto colonne = message.find(", column ");
            // Searching from the column part avoids stopping at an earlier colon. A message
            // without that part is kept whole.
            const auto deux_points =
                colonne == std::string_view::npos ? colonne : message.find(": ", colonne);
            if (deux_points != std::string_view::npos) message.remove_prefix(deux_points + 2);
            // The parser quotes the bytes it last read: keep the text valid UTF-8 whatever they were.
            erreur_ = avec_position_texte(utf8_avec_remplacement(message), position);
        }
        return false;
    }

    Json& racine() { return racine_; }
    std::string& erreur() { return erreur_; }

  private:
    std::string avec_position_texte(std::string_view message, std::size_t decalage) const {
        const auto lc = ligne_colonne(texte_, decalage);
        return avec_position(message, lc.ligne, lc.colonne);
    }

    // Stores a value where the parser stands: as the root, at the end of the open array, or in the
    // member that the last key created. Returns its address in the tree, which `ouvrir` needs to
    // push a container.
    Json* placer(Json&& v) {
        if (pile_.empty()) {
            racine_ = std::move(v);
            return &racine_;
        }
        if (pile_.back()->is_array()) {
            auto& elements = pile_.back()->get_ref<Json::array_t&>();
            elements.push_back(std::move(v));
            return &elements.back();
        }
        *membre_ = std::move(v);
        return membre_;
    }
    bool valeur(Json&& v) {
        placer(std::move(v));
        if (pile_.empty()) racine_finie_ = true;
        return true;
    }
    bool ouvrir(Json&& v) {
        // With 127 containers open, the next opening is refused, so depth 127 is still accepted.
        // Scalars do not count as a level.
        if (pile_.size() >= profondeur_json_max) {
            erreur_ = avec_position_texte("recursion limit exceeded", *lus_);
            return false;
        }
        pile_.push_back(placer(std::move(v)));
        return true;
    }
    bool fermer() {
        pile_.pop_back();
        if (pile_.empty()) racine_finie_ = true;
        return true;
    }

    std::string_view texte_;
    const std::size_t* lus_;
    DoublonsJson doublons_;
    Json racine_;
    // Path of the open containers, root first. The pointers stay valid because a parent receives
    // no further element while a child is open, so its storage does not move under them.
    std::vector<Json*> pile_;
    // One set for each open object, arrays having none; it is pushed and popped with the object's
    // events.
    std::vector<std::unordered_set<std::string>> cles_;
    Json* membre_ = nullptr;
    bool racine_finie_ = false;
    std::string erreur_;
};

}  // namespace

std::expected<Json, std::string> analyser_json_strict(std::string_view texte, DoublonsJson doublons) {
    std::size_t lus = 0;
    Constructeur constructeur(texte, &lus, doublons);
    const IterateurCompte debut(texte.data(), &lus);
    const IterateurCompte fin(texte.data() + texte.size(), &lus);
    bool reussi = false;
    try {
        // The last two arguments ask for the whole text to be consumed, which makes trailing text
        // an error, and for comments to be refused.
        reussi = Json::sax_parse(debut, fin, &constructeur, Json::input_format_t::json, true, false);
    } catch (const std::exception& ex) {
        return std::unexpected(std::string(ex.what()));
    }
    if (!reussi) {
        // Ensures that a refusal never comes with an empty message, should no callback have
        // written one.
        if (constructeur.erreur().empty()) constructeur.erreur() = "invalid JSON";
        return std::unexpected(std::move(constructeur.erreur()));
    }
    return std::move(constructeur.racine());
}

template <class Json>
Json analyser_json_borne(std::string_view texte) {
    // The parser calls back at each opening with the number of containers already open; a refused opening
    // leaves that value and everything inside it out of the tree, and the whole text is then refused.
    bool trop_profond = false;
    auto rappel = [&trop_profond](int profondeur, typename Json::parse_event_t evenement, Json&) {
        if (evenement != Json::parse_event_t::object_start && evenement != Json::parse_event_t::array_start)
            return true;
        // The count excludes the container being opened: 126 passes and becomes level 127, while
        // 127 is refused. This is the same limit as in the strict parse.
        if (static_cast<std::size_t>(profondeur) < profondeur_json_max) return true;
        trop_profond = true;
        return false;
    };
    Json valeur = Json::parse(texte, rappel, false);
    // The flag is needed because the parser can finish normally after dropping a branch, and the
    // result would then look like a valid but shortened tree.
    if (trop_profond) return Json(Json::value_t::discarded);
    return valeur;
}

// The template's body is in this source file, so a further tree type needs its own line here and
// in the header, or its callers will not link.
template nlohmann::json analyser_json_borne<nlohmann::json>(std::string_view);
template Json analyser_json_borne<Json>(std::string_view);

std::expected<DocumentJson, std::string> DocumentJson::analyser(std::string_view texte,
                                                                DoublonsJson doublons) {
    auto racine = analyser_json_strict(texte, doublons);
    if (!racine) return std::unexpected(std::move(racine.error()));
    DocumentJson doc;
    doc.racine_ = std::make_unique<Json>(std::move(*racine));
    // Surveyed only once the tree is in its heap place, so the nodes seen here are those the
    // document keeps when it is moved.
    doc.positions_ = std::make_unique<PositionsJson>(PositionsJson::relever(texte, *doc.racine_));
    return doc;
}

}  // namespace tarvenn::commun
