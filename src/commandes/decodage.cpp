// Decoding a request's body against its command's row.
#include "commandes/decodage.h"

#include "commun/json_formulation.h"
#include "commun/json_lecture.h"

#include <fmt/format.h>

namespace tarvenn::commandes {
namespace {

using commun::ContexteLecture;

// T must be an alternative of ValeurArgument: the value is stored under that exact type, and
// Arguments::requis<T> later finds it only by asking for the same one.
template <class T>
std::expected<ValeurArgument, std::string> lire(const Json& v) {
    T valeur{};
    if (auto r = commun::lire_json(v, valeur, ContexteLecture{}); !r)
        return std::unexpected(std::move(r.error()));
    return ValeurArgument(std::move(valeur));
}

std::expected<ValeurArgument, std::string> lire_objet(const SpecArgument& spec, const Json& v,
                                                      const LecteursObjets& lecteurs) {
    // A reader registered for this key is the sole judge of the value: the object test below is
    // skipped. What it accepts is kept as raw JSON, not as a converted record.
    if (auto it = lecteurs.find(spec.cle); it != lecteurs.end()) {
        if (auto r = it->second(v); !r) return std::unexpected(std::move(r.error()));
        return ValeurArgument(v);
    }
    // Without a reader only the outer shape is checked, so faults in the members are left for the
    // body to meet. The expected type in the error is the row's record name, or "a map" when it
    // has none.
    if (!v.is_object()) {
        const std::string attendu =
            spec.enregistrement.empty() ? std::string("a map") : "struct " + std::string(spec.enregistrement);
        return std::unexpected(ContexteLecture{}.type_invalide(v, attendu).error());
    }
    return ValeurArgument(v);
}

std::expected<ValeurArgument, std::string> lire_valeur(const SpecArgument& spec, const Json& v,
                                                       const LecteursObjets& lecteurs) {
    switch (spec.type) {
        case TypeArgument::texte:
            return lire<std::string>(v);
        case TypeArgument::booleen:
            return lire<bool>(v);
        case TypeArgument::octet:
            return lire<std::uint8_t>(v);
        case TypeArgument::u32:
            return lire<std::uint32_t>(v);
        case TypeArgument::u64:
            return lire<std::uint64_t>(v);
        case TypeArgument::textes:
            return lire<std::vector<std::string>>(v);
        case TypeArgument::octets:
            return lire<std::vector<std::uint8_t>>(v);
        case TypeArgument::paires:
            return lire<Paires>(v);
        case TypeArgument::quelconque:
            return ValeurArgument(v);
        case TypeArgument::objet:
            return lire_objet(spec, v, lecteurs);
    }
    return std::unexpected("type d'argument inconnu");
}

}  // namespace

// The cause is recognised by rebuilding the two fixed reasons and comparing whole texts, so the
// callers must build those reasons with the same functions. Other reasons go through mots_faute,
// and "valeur illisible" stays when it finds no words. `raison` itself is kept unchanged at the
// end.
std::string texte_arguments_invalides(std::string_view cle, std::string_view commande,
                                      std::string_view raison) {
    std::string_view francais = "valeur illisible";
    if (raison == texte_cle_manquante(commande, cle))
        francais = "argument manquant";
    else if (raison == texte_charge_octets(commande, cle))
        francais = "une valeur JSON est attendue, pas des octets";
    else if (const auto mots = commun::mots_faute(raison))
        francais = *mots;
    return fmt::format("argument `{}` refusé : {} (invalid args `{}` for command `{}`: {})", cle, francais, cle,
                       commande, raison);
}

std::string texte_cle_manquante(std::string_view commande, std::string_view cle) {
    return fmt::format("command {} missing required key {}", commande, cle);
}

std::string texte_charge_octets(std::string_view commande, std::string_view cle) {
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                       commande, cle);
}

std::string texte_etat_non_gere(std::string_view cle, std::string_view commande) {
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this "
        "command",
        cle, commande);
}

// Two passes over the row: the first looks for repeated keys, the second decodes. A row without
// arguments accepts whatever body it is given, bytes included, as neither loop then runs.
std::expected<Arguments, std::string> decoder_arguments(const LigneCommande& ligne,
                                                        const cadre::CorpsCommande& corps,
                                                        const LecteursObjets& lecteurs) {
    Arguments arguments;
    // Null when the body holds something other than JSON; the second pass then refuses at the
    // first argument of the row, even an optional one.
    const Json* objet = std::get_if<Json>(&corps);
    // An argument given twice has no single value (the bridge keeps both).
    if (objet && objet->is_object())
        for (const auto& spec : ligne.arguments) {
            // Counted by walking the members, since a lookup by key would stop at one match. As
            // this pass ends before any decoding, a row with `a` and `b` whose body lacks `a` and
            // gives `b` twice is refused for `b`.
            std::size_t fois = 0;
            for (auto it = objet->begin(); it != objet->end(); ++it)
                if (it.key() == spec.cle) ++fois;
            if (fois > 1)
                return std::unexpected(
                    texte_arguments_invalides(spec.cle, ligne.nom, commun::champ_double(spec.cle)));
        }
    for (const auto& spec : ligne.arguments) {
        if (!objet)
            return std::unexpected(
                texte_arguments_invalides(spec.cle, ligne.nom, texte_charge_octets(ligne.nom, spec.cle)));
        // Stays null for JSON that is not an object, so a body such as 5 or [] is treated as
        // having no member: required arguments are reported missing and optional ones have no
        // value.
        const Json* membre = nullptr;
        if (objet->is_object()) {
            auto it = objet->find(spec.cle);
            if (it != objet->end()) membre = &*it;
        }
        // An optional argument that is absent or null has no value; a required `any` takes null as a value.
        if (!membre || (spec.optionnel && membre->is_null())) {
            if (!spec.optionnel)
                return std::unexpected(
                    texte_arguments_invalides(spec.cle, ligne.nom, texte_cle_manquante(ligne.nom, spec.cle)));
            // Recorded even without a value: Arguments::optionnel throws for a key it does not
            // hold, but returns nothing for this one.
            arguments.ajouter(spec.cle, std::monostate{});
            continue;
        }
        auto valeur = lire_valeur(spec, *membre, lecteurs);
        if (!valeur) return std::unexpected(texte_arguments_invalides(spec.cle, ligne.nom, valeur.error()));
        // Arguments keeps a view of the key, not a copy, so the row's text must outlive it.
        arguments.ajouter(spec.cle, std::move(*valeur));
    }
    return arguments;
}

}  // namespace tarvenn::commandes
