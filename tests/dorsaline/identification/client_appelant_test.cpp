// Reading the identification API's answer about a caller into the contact card, case by case.
#include <gtest/gtest.h>

#include <string>

#include "dorsaline/identification/client_appelant.h"

namespace tarvenn::dorsaline {
namespace {

// Feeds raw answer bodies to `lire_reponse_identification` and compares the outcome as text.
// `lire` turns a body into a verdict or into the card's JSON, while `carte`, `entrees` and
// `repete` build the JSON expected, so a case states just what differs from an empty card. The
// comparison is made on text, so the order of the members counts as much as their values. No
// server or core is involved.
struct Cas {
    const char* nom;
    std::string corps;
    // "illisible", "personne", or the card's JSON text.
    std::string attendu;
};

// The order matters: a rejected answer has no value to look into, and `trouve` is tested along
// with the client because an answer may carry a readable client and still say it was not found.
std::string lire(const std::string& corps) {
    auto r = lire_reponse_identification(corps);
    if (!r) return "illisible";
    if (!r->trouve || !r->client) return "personne";
    return json_contact_client(*r->client).dump();
}

// Repeats the motif as it is, so a one-byte motif gives a string whose length in bytes and in
// characters is `n`.
std::string repete(const std::string& motif, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += motif;
    return s;
}

// The arguments are JSON text, not plain values: a name must bring its own quotes, as in
// R"("Durand")", and null is written as a word. They are ordered by how often cases need them, not
// as in the card. `agence` and `derniereActivite` are fixed at null, so a case that fills them
// needs a new parameter.
std::string carte(const std::string& historique, const std::string& contrats = "[]",
                  const std::string& dernier = "null", const std::string& nom = "null",
                  const std::string& prenom = "null", const std::string& sujets = "[]",
                  const std::string& url = "null") {
    return R"({"nom":)" + nom + R"(,"prenom":)" + prenom + R"(,"agence":null,"dernierContrat":)" + dernier +
           R"(,"contrats":)" + contrats + R"(,"derniereActivite":null,"historique":)" + historique +
           R"(,"sujets":)" + sujets + R"(,"url":)" + url + "}";
}

// Both bounds are included: (3, 7) gives the five entries e3 to e7, in the filled-in form the card
// uses, with an empty type and a null date.
std::string entrees(int premier, int dernier) {
    std::string s = "[";
    for (int i = premier; i <= dernier; ++i)
        s += std::string(i > premier ? "," : "") + R"({"type":"","libelle":"e)" + std::to_string(i) +
             R"(","date":null})";
    return s + "]";
}

TEST(ClientAppelant, LectureDesReponses) {
    // One label on each side of the limit. The 121 characters become 119 and an ellipsis, so the
    // cut label is 120 long in its turn; the 120 pass unchanged.
    const std::string l121 = repete("a", 121), l120 = repete("b", 120);
    // The first two entries have no label and cannot be shown. They must be dropped before the
    // limit of five is applied: the result is e3 to e7, where counting first would leave e3 to e5.
    std::string huit = "[";
    for (int i = 1; i <= 8; ++i)
        huit += std::string(i > 1 ? "," : "") +
                (i <= 2 ? R"({"type":"x"})" : R"({"libelle":"e)" + std::to_string(i) + R"("})");
    huit += "]";
    // Two more than the ten subjects kept, with the same entry shape as the history, whose limit
    // is five.
    std::string douze_sujets = "[";
    for (int i = 1; i <= 12; ++i)
        douze_sujets += std::string(i > 1 ? "," : "") + R"({"libelle":"e)" + std::to_string(i) + R"("})";
    douze_sujets += "]";
    // One contract over the limit of 30. A company alone is enough for a contract to be kept,
    // whereas a number alone is not.
    std::string trente_et_un = "[";
    for (int i = 1; i <= 31; ++i)
        trente_et_un += std::string(i > 1 ? "," : "") + R"({"compagnie":"C)" + std::to_string(i) + R"("})";
    trente_et_un += "]";
    // The same contracts as the card writes them, with type and status present as empty pairs and
    // the date as null.
    std::string trente = "[";
    for (int i = 1; i <= 30; ++i)
        trente += std::string(i > 1 ? "," : "") + R"({"type":{"code":"","libelle":""},"compagnie":"C)" +
                  std::to_string(i) + R"(","statut":{"code":"","libelle":""},"dateEffet":null})";
    trente += "]";

    // Two levels of strictness show here. A wrong type for `trouve`, `nom` or `client`, a repeated
    // member or a second value after the first makes the whole answer unreadable, while a list of
    // the wrong type reads as empty and a numeric url as null. A health entry keeps its date but
    // loses its id, extract and link, and its label is replaced; the flag must be a real boolean.
    // An entry id with a space, a slash, an accent or 129 characters is dropped, and its entry
    // stays.
    const Cas cas[] = {
        {"trouvé sans client", R"({"trouve":true,"client":null})", "personne"},
        {"client sans trouve", R"({"client":{"nom":"A"}})", "personne"},
        {"trouve faux et client lisible", R"({"trouve":false,"client":{"nom":"A"}})", "personne"},
        {"trouve nul", R"({"trouve":null,"client":{}})", "illisible"},
        {"nom numérique", R"({"trouve":true,"client":{"nom":3}})", "illisible"},
        {"client texte", R"({"trouve":true,"client":"x"})", "illisible"},
        {"membre en double", R"({"trouve":true,"trouve":true,"client":{}})", "illisible"},
        {"membre du client en double", R"({"trouve":true,"client":{"nom":"A","nom":"B"}})", "illisible"},
        {"deux valeurs", R"({"trouve":true,"client":{}} {})", "illisible"},
        {"pas du JSON", "<html>", "illisible"},
        {"listes de mauvais type", R"({"trouve":true,"client":{"contrats":"x","historique":{"a":1}}})",
         carte("[]")},
        {"tableaux dans l'ordre des membres", R"([true,["Durand","Léa"]])",
         carte("[]", "[]", "null", R"("Durand")", R"("Léa")")},
        {"historique : deux inutilisables puis cinq gardés",
         R"({"trouve":true,"client":{"historique":)" + huit + "}}", carte(entrees(3, 7))},
        {"sujets : dix au plus", R"({"trouve":true,"client":{"sujets":)" + douze_sujets + "}}",
         carte("[]", "[]", "null", "null", "null", entrees(1, 10))},
        {"libellé de 121 caractères coupé, 120 gardé",
         R"({"trouve":true,"client":{"historique":[{"libelle":")" + l121 + R"("},{"libelle":")" + l120 +
             R"("}]}})",
         carte(R"([{"type":"","libelle":")" + repete("a", 119) + "\u2026" +
               R"(","date":null},{"type":"","libelle":")" + l120 + R"(","date":null}])")},
        {"espaces resserrés",
         R"({"trouve":true,"client":{"historique":[{"libelle":"  deux   mots ","type":" appel ","date":" "}]}})",
         carte(R"([{"type":"APPEL","libelle":"deux mots","date":null}])")},
        {"entrée santé",
         R"({"trouve":true,"client":{"historique":[{"sante":true,"id":"a1","extrait":"x","url":"https://d.example/1","date":"2025"}]}})",
         carte(
             R"([{"type":"","libelle":"Message sur un dossier santé — à lire dans Dorsaline","date":"2025"}])")},
        {"santé en texte sans effet", R"({"trouve":true,"client":{"historique":[{"sante":"true"}]}})",
         carte("[]")},
        {"identifiants d'entrée",
         R"({"trouve":true,"client":{"historique":[{"libelle":"a","id":"Ab-9._:z"},{"libelle":"b","id":"a b"},{"libelle":"c","id":"a/b"},{"libelle":"d","id":"é"},{"libelle":"e","id":")" +
             repete("x", 129) + R"("}]}})",
         carte(
             R"([{"type":"","libelle":"a","date":null,"id":"Ab-9._:z"},{"type":"","libelle":"b","date":null},{"type":"","libelle":"c","date":null},{"type":"","libelle":"d","date":null},{"type":"","libelle":"e","date":null}])")},
        {"contrats : code seul, produit, numéro seul",
         R"({"trouve":true,"client":{"contrats":[{"type":{"code":"AUTO"}},{"type":"","produit":"Habitation"},{"numero":"12"}]}})",
         carte(
             "[]",
             R"([{"type":{"code":"AUTO","libelle":"AUTO"},"compagnie":null,"statut":{"code":"","libelle":""},"dateEffet":null},{"type":{"code":"","libelle":"Habitation"},"compagnie":null,"statut":{"code":"","libelle":""},"dateEffet":null}])")},
        {"dernier contrat et numéro écrit",
         R"({"trouve":true,"client":{"dernierContrat":{"statut":"Actif","numero":" N 1 "}}})",
         carte(
             "[]", "[]",
             R"({"type":{"code":"","libelle":""},"compagnie":null,"statut":{"code":"","libelle":"Actif"},"dateEffet":null,"numero":"N 1"})")},
        {"31 contrats, 30 gardés", R"({"trouve":true,"client":{"contrats":)" + trente_et_un + "}}",
         carte("[]", trente)},
        {"url numérique ou blanche",
         R"({"trouve":true,"client":{"url":3,"sujets":[{"libelle":"s","url":" /x "}]}})",
         carte("[]", "[]", "null", "null", "null", R"([{"type":"","libelle":"s","date":null,"url":"/x"}])")},
        {"url gardée rognée", R"({"trouve":true,"client":{"url":"  https://d.example/c/1 "}})",
         carte("[]", "[]", "null", "null", "null", "[]", R"("https://d.example/c/1")")},
    };
    // EXPECT, not ASSERT, so that one failing case does not hide the others; the name tells which
    // one it was.
    for (const auto& c : cas)
        EXPECT_EQ(lire(c.corps), c.attendu) << c.nom;
}

}  // namespace
}  // namespace tarvenn::dorsaline
