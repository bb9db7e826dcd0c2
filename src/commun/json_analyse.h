// Strict parsing of a JSON text into an ordered tree: a key given twice in one object (unless asked to keep
// it), text after the value and nesting deeper than 127 levels are refused; errors end with their place.
#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commun/json_positions.h"

namespace tarvenn::commun {

enum class DoublonsJson {
    refuses,  // "duplicate field `x`" as soon as a key comes twice in one object
    // Kept as separate members, in order, for the readers to judge: a record refuses a field given twice,
    // a map takes the later value, unknown keys are skipped. Lookups of the tree itself (find,
    // operator[]) see only the first of them.
    gardes,
};

// The tree (member order kept) and where each of its values lies in the text.
class DocumentJson {
  public:
    static std::expected<DocumentJson, std::string> analyser(std::string_view texte,
                                                             DoublonsJson doublons = DoublonsJson::refuses);

    const Json& racine() const { return *racine_; }
    const PositionsJson& positions() const { return *positions_; }

  private:
    DocumentJson() = default;
    std::unique_ptr<Json> racine_;  // on the heap: node addresses stay valid when the document moves
    std::unique_ptr<PositionsJson> positions_;
};

// The tree alone, for callers that need no positions in later reading errors.
std::expected<Json, std::string> analyser_json_strict(std::string_view texte,
                                                      DoublonsJson doublons = DoublonsJson::refuses);

inline constexpr std::size_t profondeur_json_max = 127;

// Parsing of a JSON text that comes from outside (a peer, a stored file, the page, a console line), with
// nlohmann's own rules (a key given twice keeps the later value), except that nesting deeper than
// profondeur_json_max levels is refused like a syntax error: the copy, dump and comparison of a tree recurse
// once per level, so such a tree is never built. A refused text gives a discarded value, as
// parse(texte, nullptr, false) does for a syntax error.
template <class Json>
Json analyser_json_borne(std::string_view texte);

extern template nlohmann::json analyser_json_borne<nlohmann::json>(std::string_view);
extern template Json analyser_json_borne<Json>(std::string_view);

}  // namespace tarvenn::commun
