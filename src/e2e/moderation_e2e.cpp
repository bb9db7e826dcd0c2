/*
 * Judges a message: whether its picture is blurred, whether its links are active, and which signs
 * of a scam it shows. `moderer` takes the links out of the text, has `consulter_reputation` ask
 * the service about them, and passes the result to `verdict_moderation`, which decides from its
 * arguments alone without any network call. The two `lire_` functions turn JSON into the relation
 * flags and the blur setting, and report bad input as an error text.
 */
#include "e2e/moderation_e2e.h"

#include <algorithm>

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/enveloppe.h"
#include "chiffrement-perso/primitives/liens.h"
#include "chiffrement-perso/primitives/listes_moderation.h"
#include "chiffrement-perso/primitives/mots_entiers.h"
#include "chiffrement-perso/primitives/unicode_moderation.h"
#include "commun/hex.h"

namespace tarvenn::e2e {

namespace {

template <std::size_t N>
bool un_mot_entier(std::string_view texte, const std::array<std::string_view, N>& mots) {
    return std::ranges::any_of(
        mots, [&](std::string_view mot) { return chiffrement::contient_mot_entier(texte, mot); });
}

// Also matches inside longer words: a listed "paie" would be found in "paiement". `un_mot_entier`
// is the stricter test.
template <std::size_t N>
bool une_sous_chaine(std::string_view texte, const std::array<std::string_view, N>& mots) {
    return std::ranges::any_of(
        mots, [&](std::string_view mot) { return texte.find(mot) != std::string_view::npos; });
}

// Folds A to Z only, so the result does not depend on the locale; texts of different lengths are
// never equal.
bool egal_sans_casse_ascii(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto bas = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return bas(x) == bas(y);
    });
}

// A link of the text counts when it is one of the classed links or shares its host with one.
bool lien_touche(const std::vector<std::string>& liens, const std::set<std::string>& classes) {
    // Sharing a host is enough: one classed page touches every link of the message to the same
    // host, whatever its path.
    for (const auto& lien : liens)
        for (const auto& classe : classes)
            if (lien == classe || chiffrement::hote_du_lien(lien) == chiffrement::hote_du_lien(classe))
                return true;
    return false;
}

std::string sha256_hex(std::string_view texte) {
    return commun::encoder_hex(chiffrement::sha256_parties(
        {chiffrement::Vue(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size())}));
}

}  // namespace

std::expected<Relation, std::string> lire_relation(const commun::Json& objet) {
    if (!objet.is_object()) return std::unexpected("expected struct Relation");
    // All flags start false, so a member absent from the object reads as false and is no error.
    Relation relation{};
    std::set<std::string_view> vus;
    for (const auto& [cle, valeur] : objet.items()) {
        auto it = std::ranges::find(membres_relation, std::string_view(cle));
        if (it == membres_relation.end()) continue;
        if (!vus.insert(*it).second) return std::unexpected("duplicate field `" + cle + "`");
        if (!valeur.is_boolean())
            return std::unexpected("invalid type for `" + cle + "`, expected a boolean");
        // The position of the name in `membres_relation` is the index of the flag.
        // `verdict_moderation` reads flags by number, so reordering that table changes its result.
        relation[static_cast<std::size_t>(it - membres_relation.begin())] = valeur.get<bool>();
    }
    return relation;
}

std::expected<bool, std::string> lire_reglages_moderation(const commun::Json& objet) {
    if (!objet.is_object()) return std::unexpected("expected struct Reglages");
    // Empty until the member is seen, which tells a missing setting (an error) from one set to
    // false.
    std::optional<bool> flouter;
    for (const auto& [cle, valeur] : objet.items()) {
        if (cle != "flouterImagesInconnus") continue;
        if (flouter) return std::unexpected("duplicate field `flouterImagesInconnus`");
        if (!valeur.is_boolean())
            return std::unexpected(
                std::string("invalid type for `flouterImagesInconnus`, expected a boolean"));
        flouter = valeur.get<bool>();
    }
    if (!flouter) return std::unexpected("missing field `flouterImagesInconnus`");
    return *flouter;
}

nlohmann::json verdict_moderation(const DemandeModeration& d, const ReputationLiens& reputation) {
    const auto& r = d.relation;
    // Either of these two flags cancels all positive ones: with flags 0 and 9 both true, `connu`
    // is false.
    const bool negatif = r[9] || r[10];
    const bool positif = std::any_of(r.begin(), r.begin() + relations_positives, [](bool b) { return b; });
    const bool connu = !negatif && positif;

    nlohmann::json image;
    // The order of the cases matters. A known sender's picture stays clear even with a poor
    // reputation, and a poor reputation blurs even when the user turned blurring off.
    // `image_sensible` only chooses the reason, once blurring is already decided.
    if (connu) {
        image["etat"] = "nette";
    } else if (d.reputation_faible) {
        image = {{"etat", "floutee"}, {"motif", "reputation"}};
    } else if (!d.flouter_images_inconnus) {
        image["etat"] = "nette";
    } else {
        image = {{"etat", "floutee"}, {"motif", d.image_sensible ? "sensible" : "inconnu"}};
    }

    const auto liens = chiffrement::liens_du_texte(d.texte);
    const std::string texte = chiffrement::normaliser_texte(d.texte);
    const std::string nom = chiffrement::normaliser_texte(d.nom_affiche);
    // Mentioning money is not a sign by itself; it counts further down only together with a
    // payment verb.
    const bool argent = texte.find("€") != std::string::npos ||
                        chiffrement::contient_mot_entier(texte, "euros") ||
                        chiffrement::contient_mot_entier(texte, "eur");

    std::vector<std::string> indices;
    // Each name is added at most once, so the size of `indices` is the number of different signs
    // found.
    auto indice = [&](bool present, const char* nom_indice) {
        if (present) indices.emplace_back(nom_indice);
    };
    indice(std::ranges::any_of(liens,
                               [](const std::string& lien) {
                                   const auto hote = chiffrement::hote_du_lien(lien);
                                   return std::ranges::find(chiffrement::RACCOURCISSEURS, hote) !=
                                          chiffrement::RACCOURCISSEURS.end();
                               }),
           "lienRaccourci");
    indice(lien_touche(liens, reputation.recents), "domaineRecent");
    indice(lien_touche(liens, reputation.signales), "lienSignale");
    indice(un_mot_entier(texte, chiffrement::MOTS_ARGENT) ||
               (argent && une_sous_chaine(texte, chiffrement::VERBES_PAIEMENT)),
           "demandeArgent");
    indice(une_sous_chaine(texte, chiffrement::PHRASES_CODE_SMS), "demandeCodeSms");
    indice(un_mot_entier(texte, chiffrement::MOTS_COORDONNEES_BANCAIRES), "demandeRib");
    indice(un_mot_entier(nom, chiffrement::INSTITUTIONS), "usurpationBanque");
    // A verified member of the firm may carry these words in the displayed name without raising
    // the sign.
    indice(!d.membre_verifie_cabinet && un_mot_entier(nom, chiffrement::MOTS_CABINET), "usurpationCabinet");

    auto a = [&](std::string_view i) { return std::ranges::find(indices, i) != indices.end(); };
    const bool demande = a("demandeArgent") || a("demandeCodeSms") || a("demandeRib");
    // Three signs are enough alone; otherwise two are needed, one of them a request.
    // "demandeArgent" with "domaineRecent" is probable, "lienRaccourci" with "domaineRecent" is
    // not, and "demandeArgent" alone is not.
    const bool probable = a("lienSignale") || a("usurpationBanque") || a("demandeCodeSms") ||
                          (indices.size() >= 2 && demande) || indices.size() >= 3;

    nlohmann::json verdict;
    verdict["arnaque"] = {{"arnaqueProbable", probable}, {"indices", indices}};
    verdict["connu"] = connu;
    verdict["image"] = std::move(image);
    // Follows `connu` only, not the scam result: a known sender's links stay active even when
    // `arnaqueProbable` is true.
    verdict["liensActifs"] = connu;
    return verdict;
}

std::optional<ClasseLien> classer_lien(const JsonE2e& corps, const std::vector<std::string>& empreintes) {
    if (!corps.is_object()) return std::nullopt;
    auto hachages = corps.find("hachages");
    if (hachages == corps.end() || !hachages->is_array()) return std::nullopt;
    for (const auto& element : *hachages) {
        // A malformed element is skipped, so it does not hide a valid one later in the list.
        if (!element.is_object()) continue;
        auto hachage = element.find("hachage");
        if (hachage == element.end() || !hachage->is_string()) continue;
        const auto& texte = hachage->get_ref<const std::string&>();
        if (std::ranges::none_of(empreintes,
                                 [&](const std::string& e) { return egal_sans_casse_ascii(e, texte); }))
            continue;
        // The element that matched says what the link is, not whichever element came first.
        auto nature = element.find("nature");
        // Only the exact text "recent" gives the milder class; a missing, non-text or different
        // `nature` counts as reported.
        const bool recent = nature != element.end() && nature->is_string() && *nature == "recent";
        return recent ? ClasseLien::recent : ClasseLien::signale;
    }
    return std::nullopt;
}

ReputationLiens consulter_reputation(const ConnexionE2e& connexion, const std::vector<std::string>& liens) {
    ReputationLiens reputation;
    for (const auto& lien : liens) {
        const auto variantes = chiffrement::variantes_lien(lien);
        std::vector<std::string> empreintes;
        // All fingerprints are made before the first request, because the answer for one variant
        // is compared with those of every variant of the link.
        for (const auto& v : variantes)
            empreintes.push_back(sha256_hex(v));
        // The loop does not stop at the first match, so a link whose variants are classed
        // differently lands in both sets and raises both signs. What is stored is the link as
        // found in the text, not the variant, so `lien_touche` can compare it directly.
        for (const auto& variante : variantes) {
            auto reponse =
                requete_service_e2e(connexion, "GET", "/liens/" + chiffrement::identifiant_lien(variante));
            // A failed request or another status adds nothing; the remaining variants are still
            // tried.
            if (!reponse || reponse->statut != 200) continue;
            auto classe = classer_lien(reponse->corps, empreintes);
            if (!classe) continue;
            (*classe == ClasseLien::recent ? reputation.recents : reputation.signales).insert(lien);
        }
    }
    return reputation;
}

nlohmann::json moderer(EtatE2e& e, const DemandeModeration& demande) {
    ReputationLiens reputation;
    const auto liens = chiffrement::liens_du_texte(demande.texte);
    // A text without links needs no connection. If connecting fails, the reputation stays empty
    // and the verdict is still given, but without "domaineRecent" and "lienSignale".
    if (!liens.empty())
        if (auto connexion = e.connecter()) reputation = consulter_reputation(*connexion, liens);
    return verdict_moderation(demande, reputation);
}

}  // namespace tarvenn::e2e
