// The keyword lists of the screening verdict, all in lower case without accents, matched against text
// the caller has normalised; and the hosts of public link shorteners, compared with a link's host.
#pragma once

#include <array>
#include <string_view>

namespace tarvenn::chiffrement {

inline constexpr std::array<std::string_view, 21> RACCOURCISSEURS = {
    "bit.ly", "bitly.com", "tinyurl.com", "goo.gl",  "t.co",        "ow.ly",     "is.gd",
    "v.gd",   "buff.ly",   "rebrand.ly",  "cutt.ly", "shorturl.at", "tiny.cc",   "rb.gy",
    "bl.ink", "t.ly",      "s.id",        "lnkd.in", "short.io",    "shorte.st", "adf.ly",
};

// Apostrophes are the plain "'", which is what normaliser_texte makes of U+2019. Under
// contient_mot_entier an entry does not cover longer forms: "rembourse" is not found in
// "remboursement".
inline constexpr std::array<std::string_view, 21> MOTS_ARGENT = {
    "virement",
    "western union",
    "moneygram",
    "mandat cash",
    "carte cadeau",
    "carte prepayee",
    "pcs",
    "transcash",
    "neosurf",
    "bitcoin",
    "crypto",
    "usdt",
    "envoie de l'argent",
    "envoyer de l'argent",
    "prete-moi",
    "pret de",
    "rembourse",
    "paiement en attente",
    "frais de dossier",
    "frais de livraison",
    "payer les frais",
};

// Inflected forms need their own entry, hence both "envoie" and "envoyer".
inline constexpr std::array<std::string_view, 6> VERBES_PAIEMENT = {"envoie", "envoyer", "paye",
                                                                    "payer",  "verse",   "besoin"};

// Phrases match byte for byte, with single spaces and hyphens as written; normalised text has its
// runs of white space reduced to one space, and "reçu" reads "recu".
inline constexpr std::array<std::string_view, 15> PHRASES_CODE_SMS = {
    "code recu",
    "code que tu as recu",
    "code que vous avez recu",
    "code par sms",
    "code sms",
    "code de verification",
    "code de confirmation",
    "code de validation",
    "code a 6 chiffres",
    "donne-moi le code",
    "donnez-moi le code",
    "envoie-moi le code",
    "envoyez-moi le code",
    "renvoie le code",
    "communiquer le code",
};

// "fr76" counts as a whole word only when no digit follows directly: it is found in "fr76 3000"
// but not in "fr763000".
inline constexpr std::array<std::string_view, 7> MOTS_COORDONNEES_BANCAIRES = {
    "rib", "iban", "coordonnees bancaires", "numero de carte", "cryptogramme", "date d'expiration", "fr76",
};

// The short names depend on whole-word search; a plain substring test would find "caf" in "cafe".
inline constexpr std::array<std::string_view, 30> INSTITUTIONS = {
    "credit agricole",
    "bnp",
    "societe generale",
    "lcl",
    "caisse d'epargne",
    "banque populaire",
    "banque postale",
    "la poste",
    "cic",
    "credit mutuel",
    "boursorama",
    "hello bank",
    "fortuneo",
    "ing",
    "revolut",
    "n26",
    "paypal",
    "ameli",
    "assurance maladie",
    "impots",
    "dgfip",
    "caf",
    "antai",
    "chronopost",
    "colissimo",
    "ups",
    "dhl",
    "service client",
    "service fraude",
    "conseiller bancaire",
};

// Singular and plural are both listed because a whole-word search for "assurance" skips
// "assurances".
inline constexpr std::array<std::string_view, 9> MOTS_CABINET = {
    "cabinet", "assurance", "assurances", "mutuelle", "courtier", "dentaire", "notaire", "avocat", "tarvenn",
};

}  // namespace tarvenn::chiffrement
