// The answers of the typed commands, through banc, against the shapes the command table declares: the page's
// map of the commands is generated from those shapes and trusts them. Three runs answer them: a station
// paired with a fake switch (with a mobile session and a message to act on), calls on an outside account
// whose events the scripted engine program plays, and two stations on the fake encrypted-space service.
// Each answer is read against its own row of the table (linked here, so the test follows it).
#include "commandes/table_commandes.h"
#include "fakes/banc_pilote.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/e2e/service_e2e_factice.h"
#include "fakes/serveur_factice.h"
#include "standard/appairage_essai.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace tarvenn::essai {
namespace {

using commandes::ChampResultat;
using commandes::PresenceChamp;
using commandes::SpecResultat;
using commandes::TypeResultat;
using json = nlohmann::json;

// What keeps `v` from the declared shape, named by where it is ("résultat.membres[0].nom : …"); empty when
// it fits.
std::string ecart(const json& v, TypeResultat type, const std::vector<ChampResultat>& champs,
                  std::string_view enregistrement, const std::string& ou);

// An object's members against the record named `enregistrement`, else against `champs`; an object field
// that names no record is only an object. Members the shape does not declare are faults too: the page
// never sees them typed.
std::string ecart_objet(const json& v, const std::vector<ChampResultat>& champs,
                        std::string_view enregistrement, const std::string& ou) {
    // A null reaches this check only when the caller did not accept it first: ecart_objet skips a
    // null member marked ou_nul, and ecart_reponse a null answer whose row allows it. So a null
    // here is a fault, and so is a text in place of an object, as in "résultat.occupant : objet
    // attendu, "m1"".
    if (!v.is_object()) return ou + " : objet attendu, " + v.dump();
    const std::vector<ChampResultat>* liste = &champs;
    if (!enregistrement.empty()) {
        // Setting the pointer to null first is what tells an unknown record from a known one. The
        // pointer is used after this loop ends, so the list of records it points into must outlive
        // the loop.
        liste = nullptr;
        for (const auto& e : commandes::enregistrements_resultats())
            if (e.nom == enregistrement) liste = &e.champs;
        // A record name the table does not define is told as a fault instead of letting the value
        // pass, so a misspelt name in the table fails the test that meets it.
        if (!liste) return ou + " : enregistrement inconnu " + std::string(enregistrement);
    } else if (champs.empty()) {
        // Neither a record nor a field list was given: the value has been seen to be an object and
        // its members are left unread.
        return {};
    }
    // Undeclared members are looked for before missing or wrong ones, so a value with both kinds
    // of fault reports the undeclared one. Only the first fault found is returned; a second shows
    // once the first is gone.
    for (const auto& [cle, valeur] : v.items()) {
        bool declare = false;
        for (const auto& c : *liste)
            declare = declare || c.cle == cle;
        if (!declare) return ou + "." + cle + " : membre non déclaré";
    }
    // The second pass goes the other way, from the shape to the value. Both passes are needed: the
    // first cannot see an absent member, this one cannot see an extra one.
    for (const auto& c : *liste) {
        // The path grows by one step at each level, which is how a fault deep in an answer gets a
        // name such as "résultat.membres[0].codeRegle".
        const std::string ici = ou + "." + std::string(c.cle);
        const auto it = v.find(std::string(c.cle));
        if (it == v.end()) {
            // Only parfois lets a member be missing. When such a member is there it must still
            // have its type, and null does not count as missing: {"ok": false, "raison": null}
            // gives "résultat.raison : texte attendu, null".
            if (c.presence == PresenceChamp::parfois) continue;
            return ici + " : absent";
        }
        // With ou_nul the member must be present but may hold null, so an absent one has already
        // been refused above. A null under another presence goes on to the type check, where only
        // nul and libre accept it.
        if (it->is_null() && c.presence == PresenceChamp::ou_nul) continue;
        // A nested field has no field list of its own to pass, only the name of a record, hence
        // the empty braces. The two functions call each other one level deeper in the value each
        // time, so the recursion ends with the depth of the answer.
        if (auto e = ecart(*it, c.type, {}, c.enregistrement, ici); !e.empty()) return e;
    }
    return {};
}

// The lists champs and enregistrement matter only to objet and objets; the simple kinds ignore
// them. The first fault met is returned, and an empty text means that none was found.
std::string ecart(const json& v, TypeResultat type, const std::vector<ChampResultat>& champs,
                  std::string_view enregistrement, const std::string& ou) {
    // The offending value is printed in the message, so a failure can be read without running the
    // command again. The cases of EcartsReperes compare these texts whole: changing the wording
    // here means changing them too.
    const auto attendu = [&](const char* quoi) { return ou + " : " + quoi + " attendu, " + v.dump(); };
    switch (type) {
        // Nothing is checked for libre. The coverage test leaves out the commands whose whole
        // answer has this type, for the same reason.
        case TypeResultat::libre:
            return {};
        case TypeResultat::nul:
            return v.is_null() ? std::string() : attendu("null");
        case TypeResultat::texte:
            return v.is_string() ? std::string() : attendu("texte");
        case TypeResultat::booleen:
            return v.is_boolean() ? std::string() : attendu("booléen");
        case TypeResultat::nombre:
            // Whole and decimal numbers both fit; the shape does not tell them apart.
            return v.is_number() ? std::string() : attendu("nombre");
        case TypeResultat::textes:
            if (!v.is_array()) return attendu("tableau de textes");
            // An empty array fits, since there is no element to refuse. A wrong element is
            // reported for the array as a whole, without its index: numbers [1] give "tableau de
            // textes attendu, [1]".
            for (const auto& t : v)
                if (!t.is_string()) return attendu("tableau de textes");
            return {};
        case TypeResultat::objet:
            return ecart_objet(v, champs, enregistrement, ou);
        case TypeResultat::objets:
            if (!v.is_array()) return attendu("tableau d'objets");
            // Here the index goes into the path, as in "résultat[0].active". An empty array passes
            // without its record being looked at, so a run that wants the elements checked must
            // have at least one in the answer.
            for (std::size_t i = 0; i < v.size(); ++i)
                if (auto e = ecart_objet(v[i], champs, enregistrement, ou + "[" + std::to_string(i) + "]");
                    !e.empty())
                    return e;
            return {};
    }
    // The switch has no default, and a kind added to TypeResultat without its own case ends here
    // as a fault rather than passing unseen.
    return ou + " : type inconnu";
}

// The table can allow null for the whole answer, apart from its type: fil_conversation may answer
// null although its shape describes something else. Without this line such an answer would be
// refused by the type check.
std::string ecart_reponse(const json& v, const SpecResultat& forme) {
    if (v.is_null() && forme.ou_nul) return {};
    return ecart(v, forme.type, forme.champs, forme.enregistrement, "résultat");
}

// The reference points to the row of the table itself, nothing is copied. An unknown name throws,
// which ends the test at once: it would be a mistake in the test's own list of cases.
const SpecResultat& forme_de(std::string_view commande) {
    const auto* ligne = commandes::trouver_commande(commande);
    if (!ligne) throw std::runtime_error("commande inconnue : " + std::string(commande));
    return ligne->resultat;
}

// The shapes themselves, on values made by hand: each kind of fault is told.
TEST(FormesReponses, EcartsReperes) {
    // This value fits the shape of occupants and the cases below each spoil one thing in it. Its
    // two nulls are on members that allow null, so the unchanged value also proves that ou_nul is
    // honoured. The extra braces around the member make an array of one object.
    const json occupants = {
        {"organisation", "Cabinet"},
        {"poste", {{"id", "p1"}, {"libelle", "Accueil"}}},
        {"partage", false},
        {"inactiviteMinutes", nullptr},
        {"occupant", nullptr},
        {"membres", {{{"id", "m1"}, {"nom", "Ana"}, {"libelleRole", nullptr}, {"codeRegle", true}}}}};
    // Each change is made on a fresh copy, so the cases do not add up and their order is free.
    const auto change = [&](auto modifier) {
        json v = occupants;
        modifier(v);
        return v;
    };
    // An empty expected text means that the value must fit. For the others the full message is
    // compared, path included, so that a fault found in the wrong place fails as well as a fault
    // missed.
    const struct {
        const char* commande;
        json valeur;
        std::string attendu;
    } cas[] = {
        {"occupants", occupants, ""},
        {"occupants", change([](json& v) { v.erase("organisation"); }), "résultat.organisation : absent"},
        {"occupants", change([](json& v) { v["partage"] = nullptr; }),
         "résultat.partage : booléen attendu, null"},
        {"occupants", change([](json& v) { v["membres"][0].erase("codeRegle"); }),
         "résultat.membres[0].codeRegle : absent"},
        {"occupants", change([](json& v) { v["poste"]["nom"] = "x"; }),
         "résultat.poste.nom : membre non déclaré"},
        {"occupants", change([](json& v) { v["occupant"] = "m1"; }),
         "résultat.occupant : objet attendu, \"m1\""},
        {"biometrie_confirmer", {{"ok", true}}, ""},
        {"biometrie_confirmer",
         {{"ok", false}, {"raison", nullptr}},
         "résultat.raison : texte attendu, null"},
        {"fil_conversation", nullptr, ""},
        {"messagerie_premier_plan", false, "résultat : null attendu, false"},
        {"lignes_poste", json::array(), ""},
        {"lignes_poste",
         {{{"etablissement", "e"}, {"agence", "a"}, {"cabinet", "c"}, {"active", "oui"}}},
         "résultat[0].active : booléen attendu, \"oui\""},
        {"contacts_etat",
         {{"autorisation", "accordee"}, {"contacts", {{{"nom", "A"}, {"numeros", {1}}}}}},
         "résultat.contacts[0].numeros : tableau de textes attendu, [1]"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(ecart_reponse(c.valeur, forme_de(c.commande)), c.attendu) << c.commande;
}

// The typed commands each run below checks, and those it does not run with the reason.
const std::set<std::string> commandes_poste = {"version_appli",
                                               "fichiers_mis_de_cote",
                                               "salle_visio_ouverte",
                                               "messagerie",
                                               "messagerie_premier_plan",
                                               "relire_messages",
                                               "fil_affiche",
                                               "oublier_fil_notifie",
                                               "marquer_manques_vus",
                                               "effacer_historique",
                                               "autorisations_telephone",
                                               "contacts_etat",
                                               "contacts_demander",
                                               "contacts_telephone",
                                               "sms_ecouter",
                                               "sms_arreter",
                                               "biometrie_etat",
                                               "biometrie_confirmer",
                                               "e2e_nouveau_code",
                                               "e2e_image_sensible",
                                               "cle_appareil_etat",
                                               "cle_appareil_creer",
                                               "cle_appareil_effacer",
                                               "v2_session_etat",
                                               "v2_session",
                                               "code_app_etat",
                                               "code_app_definir",
                                               "code_app_verifier",
                                               "v2_requete",
                                               "v2_lire_piece",
                                               "v2_telecharger_export",
                                               "lignes_poste",
                                               "basculer_ligne_poste",
                                               "occupants",
                                               "identifier_occupant",
                                               "changer_occupant",
                                               "regler_statut",
                                               "relire_presence",
                                               "api_poste",
                                               "parcage",
                                               "conference_annuler",
                                               "fiche_appelant",
                                               "client_appelant",
                                               "repondre_client",
                                               "visio_canaux",
                                               "visio_client",
                                               "prendre_message",
                                               "sms_patient",
                                               "lire_piece",
                                               "enregistrer_piece",
                                               "lire_vocal",
                                               "fil_conversation",
                                               "appeler",
                                               "parquer",
                                               "conference_ajouter",
                                               "raccrocher",
                                               "reprendre_place",
                                               "rappeler_patient"};
// A list is held to in both directions when its PosteBanc ends: a name added here without a
// verifier call fails the run, and so does a verifier call whose name is not here. Commands a run
// needs only as preparation go through resultat and stay out of its list.
const std::set<std::string> commandes_appels = {"decrocher",
                                                "transfert_avant_reponse",
                                                "muet",
                                                "dtmf",
                                                "attente",
                                                "conserver_enregistrement",
                                                "transfert_assiste_debut",
                                                "basculer",
                                                "transfert_assiste_annuler",
                                                "inviter",
                                                "quitter_conference",
                                                "conference",
                                                "transferer_a_qor"};
// Only the first of the two stations of the encrypted-space run is given this list; the second one
// is given an empty set, since it only prepares what the first reads.
const std::set<std::string> commandes_espace_chiffre = {"e2e_ouvrir_session", "e2e_synchroniser_long",
                                                        "e2e_lire_piece", "e2e_code_securite"};
// The reason is for the reader and is not compared with anything. A command that gains a run must
// leave this map, otherwise it is counted twice and the coverage test fails.
const std::map<std::string, std::string> hors_banc = {
    {"cle_appareil_signer",
     "the session's confirmation through polkit, whose service and agent no run here has"},
    {"position_suivre", "a position from the GeoClue service of the system bus, which no run here has"},
};

// Every typed command is run below or listed with its reason, and nothing else is.
TEST(FormesReponses, ChaqueCommandeTypeeEstCouverte) {
    // The names come from the linked table, so a newly typed command appears here by itself and
    // fails the test until it is put in a list.
    std::set<std::string> typees;
    for (const auto& ligne : commandes::table_commandes())
        if (ligne.resultat.type != TypeResultat::libre) typees.emplace(ligne.nom);
    // Occurrences are counted instead of gathered in a set, which would hide a name present in two
    // lists: such a name counts 2 and fails the last check below.
    std::map<std::string, int> couvertes;
    for (const auto* liste : {&commandes_poste, &commandes_appels, &commandes_espace_chiffre})
        for (const auto& c : *liste)
            ++couvertes[c];
    for (const auto& [c, raison] : hors_banc)
        ++couvertes[c];
    for (const auto& c : typees)
        EXPECT_TRUE(couvertes.contains(c)) << c << " is typed and neither run nor listed";
    // The opposite direction: a command that was renamed, removed or made libre in the table is
    // still in a list, and is told here.
    for (const auto& [c, fois] : couvertes) {
        EXPECT_TRUE(typees.contains(c)) << c << " is not a typed command";
        EXPECT_EQ(fois, 1) << c << " is in more than one list";
    }
}

// banc on a data folder of its own, with a configuration file, the engine `moteur` (none: no engine) and
// a home of its own, where the commands that save a file (an attachment, an export) put it.
class PosteBanc {
  public:
    PosteBanc(const json& config, const std::set<std::string>& commandes, const std::string& moteur = {},
              const json& script_moteur = {})
        : commandes_(commandes) {
        // The default argument is a null json, so without a script no file is written. The script
        // has to be on disk before banc is started further down, because the engine is given no
        // other trace of it here.
        if (!script_moteur.is_null()) {
            std::filesystem::create_directories(dossier_.chemin() / "donnees" / "moteur");
            dossier_.ecrire("donnees/moteur/factice.json", script_moteur.dump());
        }
        std::filesystem::create_directories(dossier_.chemin() / "maison" / "Downloads");
        const auto fichier = dossier_.ecrire("config.json", config.dump());
        // banc is built here and not in the initialiser list because its configuration, script and
        // folders must exist first; the unique_ptr allows that delay. An empty engine name becomes
        // a path where no program is expected, which gives a station without engine. HOME and
        // XDG_CONFIG_HOME keep the run out of the real user's folders.
        banc_ = std::make_unique<BancPilote>(
            TARVENN_BANC, dossier_.chemin(), std::vector<std::string>{"--config", fichier},
            std::vector<std::string>{"TARVENN_BARESIP=" + (moteur.empty() ? "/nulle/part/baresip" : moteur),
                                     "HOME=" + (dossier_.chemin() / "maison").string(),
                                     "XDG_CONFIG_HOME=" + (dossier_.chemin() / "config").string()});
    }
    // The closing checks are made here so that they also run when an ASSERT leaves the test early;
    // the commands not reached then show as a second failure, which follows from the first. EXPECT
    // is used because the ASSERT forms return from the function and cannot be used in a
    // destructor.
    ~PosteBanc() {
        EXPECT_EQ(verifiees_, commandes_) << "the commands checked are not the ones this run declares";
        EXPECT_EQ(banc_->terminer(), 0);
    }

    bool demarre() const { return banc_->demarre(); }

    // The answer's value; a refusal fails the test (with the command's name) and gives null.
    json resultat(const std::string& commande, const json& args = json::object()) {
        // The command is sent, then its answer is awaited under the same name. A missing answer is
        // turned into an object with "erreur", so that silence and refusal take the same path
        // below.
        banc_->envoyer(commande, args);
        const auto reponse = banc_->reponse(commande).value_or(json{{"erreur", "pas de réponse"}});
        // The presence of "resultat" is what counts, not its value: a command that succeeds with
        // null has the member. The caller sees null in both cases, but a refusal has already
        // marked the test as failed.
        if (!reponse.contains("resultat")) {
            ADD_FAILURE() << commande << " " << args.dump() << " : " << reponse.dump();
            return nullptr;
        }
        return reponse["resultat"];
    }

    // The same for a typed command, whose answer is checked against its declared shape.
    json verifier(const std::string& commande, const json& args = json::object()) {
        EXPECT_TRUE(commandes_.contains(commande)) << commande << " is not declared for this run";
        // The set ignores repeats, so a command may be checked in several states, as attente is
        // when held and when taken back. The name is noted before the answer is known: a refused
        // command still counts as run, and fails through resultat instead.
        verifiees_.insert(commande);
        auto valeur = resultat(commande, args);
        const auto* ligne = commandes::trouver_commande(commande);
        // The table is searched directly and not through forme_de, whose exception would end the
        // test. Here the failure is recorded, the value is returned and the remaining commands are
        // still checked.
        if (!ligne) {
            ADD_FAILURE() << commande << " is not in the table";
            return valeur;
        }
        EXPECT_EQ(ecart_reponse(valeur, ligne->resultat), "") << commande << " " << valeur.dump();
        return valeur;
    }

    // The state once `condition` holds (the `etat` command, asked again until then or for 20 s).
    template <class F>
    json attendre_etat(F condition) {
        // The 400 turns of 50 ms make the 20 s of pauses; the time each answer takes comes on top.
        json etat;
        for (int essai = 0; essai < 400; ++essai) {
            banc_->envoyer("etat", json::object());
            // An absent answer or an absent "resultat" becomes an empty object. A condition
            // therefore has to read with value() and a default, as those below do, since a key may
            // not be there yet.
            etat = banc_->reponse("etat").value_or(json::object()).value("resultat", json::object());
            if (condition(etat)) return etat;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The failure does not stop the test: the last state seen is returned and the caller goes
        // on. A caller that then indexes into it must assert its content first.
        ADD_FAILURE() << "state not reached: " << etat.dump().substr(0, 2000);
        return etat;
    }

  private:
    // The folder is declared first, so it is destroyed last: banc_, declared at the end, is gone
    // before the files it works on are removed.
    fakes::DossierTemporaire dossier_;
    std::set<std::string> commandes_;
    std::set<std::string> verifiees_;
    std::unique_ptr<BancPilote> banc_;
};

// The phase of the call `id` in a state, empty when it is not there.
std::string phase(const json& etat, const std::string& id) {
    // A call that has left the list gives an empty text, not "termine". The waits for the end of a
    // call thus rely on ended calls staying listed.
    for (const auto& a : etat.value("appels", json::array()))
        if (a.value("id", "") == id) return a.value("phase", "");
    return {};
}

// An engine event of the scripted engine program.
json evenement(const std::string& type, const std::string& compte, const std::string& id = {},
               json autres = json::object()) {
    // The extra members come in by value and are completed in place, so a key set here replaces
    // one of the same name. The class follows from the type: CALL_ESTABLISHED gives "call", and a
    // type that does not begin with CALL, such as REGISTER_OK, gives "register".
    autres["event"] = true;
    autres["class"] = type.starts_with("CALL") ? "call" : "register";
    autres["type"] = type;
    autres["accountaor"] = compte;
    // A registration event concerns no call, so its "id" is left out rather than sent empty.
    if (!id.empty()) autres["id"] = id;
    return autres;
}

// The station's phone API, the account API and the files they point to, on one server: each answer by
// method and path, {} for the rest.
class ServicesFactices {
  public:
    ServicesFactices() {
        // The single message of the station, with what the later commands act on: its id "a", its
        // attachment "pj1" and its voice recording. The two url values must stay equal to the
        // paths of the rows below that serve them.
        const json message = {
            {"id", "a"},
            {"fil", "f1"},
            {"texte", "Rappeler Mme Payet"},
            {"auteur", {{"libelle", "Accueil"}}},
            {"action", {{"type", "rappel"}}},
            {"appel",
             {{"sms", {{"disponible", true}}}, {"rappel", {{"cible", "rappel-0001"}, {"disponible", true}}}}},
            {"pieces", json::array({json{{"id", "pj1"},
                                         {"nom", "rapport.pdf"},
                                         {"url", "/postes/messages/piece/pj1"},
                                         {"expire", "2030-01-01T00:00:00Z"}}})},
            {"vocal", {{"url", "/postes/messages/vocal/a"}, {"expire", "2030-01-01T00:00:00Z"}}}};
        // json::array and json{...} are written out because nlohmann guesses from bare braces: a
        // list of pairs that each start with a text becomes an object, and a list with one element
        // can be taken for that element.
        const json lignes = json::array({json{
            {"etablissement", "e1"}, {"cabinet", "Cabinet Hoarau"}, {"agence", "Centre"}, {"active", true}}});
        // Two members on purpose: one with a role and one whose role is null, so that both sides
        // of a member that allows null pass through banc. The test also counts them.
        const json occupants = {
            {"organisation", "Cabinet Hoarau"},
            {"poste", {{"id", "p12"}, {"libelle", "Accueil"}}},
            {"partage", true},
            {"inactiviteMinutes", 30},
            {"occupant",
             {{"id", "m1"}, {"nom", "Ana"}, {"depuis", "2026-01-01T08:00:00Z"}, {"expireLe", nullptr}}},
            {"membres",
             json::array(
                 {json{{"id", "m1"}, {"nom", "Ana"}, {"libelleRole", "Secrétaire"}, {"codeRegle", true}},
                  json{{"id", "m2"}, {"nom", "Léo"}, {"libelleRole", nullptr}, {"codeRegle", false}}})}};
        const json appairage = standard::appairage_essai();
        const std::string type_json = "application/json";
        // The keys are compared exactly with the method, a space and the path. The query is not
        // part of httplib's path: the export asked with "?jeton=abc123" still finds its row, which
        // is written without it.
        reponses_ = {
            {"POST /postes/appairage", {200, appairage.dump(), type_json}},
            {"GET /postes/annuaire",
             {200, R"({"version":"7","cabinets":[{"cabinet":"c1","postes":[{"cible":"201","nom":"RDC"}]}]})",
              type_json}},
            {"GET /postes/lignes", {200, lignes.dump(), type_json}},
            {"POST /postes/lignes", {200, lignes.dump(), type_json}},
            {"GET /postes/occupants", {200, occupants.dump(), type_json}},
            {"POST /postes/occupant",
             {200, R"({"jeton":"0123456789abcdefXYZ","occupant":{"id":"m2","nom":"Léo"}})", type_json}},
            {"GET /postes/messages", {200, json{{"messages", {message}}, {"nonLus", 1}}.dump(), type_json}},
            {"GET /postes/presence",
             {200, R"({"statuts":[{"code":"disponible","libelle":"Disponible","ton":"vert"}]})", type_json}},
            {"POST /postes/messages/prendre", {200, R"({"prise":{"poste":"p12","le":"t"}})", type_json}},
            {"POST /postes/messages/sms", {202, "{}", type_json}},
            {"GET /postes/messages/piece/pj1", {200, "PDF", "application/pdf"}},
            {"GET /postes/messages/vocal/a", {200, "OggS....", "audio/ogg"}},
            {"GET /v2/piece/piece-0001", {200, "PNG", "image/png"}},
            {"GET /comptes/v2/compte/export/telecharger", {200, R"({"export":true})", type_json}},
            {"GET /postes/visio/client", {200, R"({"fiche":true,"sms":true,"email":false})", type_json}},
            {"POST /postes/visio/client",
             {200,
              R"({"lienMembre":"https://visio.tarvenn.example/v/abcdefghijklmnopqrstuvwxyz012345",)"
              R"("issue":"envoye","message":"Lien envoyé."})",
              type_json}},
        };
        // The handler reads reponses_ through this, so the object must stay where it was built.
        // The map is filled before the server starts and is not changed afterwards, which lets
        // requests read it without a lock.
        const auto repondre = [this](const httplib::Request& req, httplib::Response& res) {
            const auto it = reponses_.find(req.method + " " + req.path);
            if (it == reponses_.end()) {
                // A path without a row is not an error: it gets an empty object and the library's
                // default status, 200. GET /postes/parcage, asked through api_poste, has no row
                // and counts on this, so a misspelt key above shows only as an empty answer.
                res.set_content("{}", "application/json");
                return;
            }
            res.status = it->second.statut;
            res.set_content(it->second.corps, it->second.type);
        };
        serveur.routes().Get(".*", repondre);
        serveur.routes().Post(".*", repondre);
        serveur.routes().Put(".*", repondre);
        serveur.routes().Delete(".*", repondre);
        // Starting comes last, once the answers and the four routes are in place, so no request
        // can find them half made.
        serveur.demarrer();
    }

    // banc's configuration: the pairing address and the account API here, trusted through the test's
    // authority.
    json configuration() const {
        const auto origine = serveur.url("");
        return {{"adresseAppairage", origine + "/postes/appairage"},
                {"fichierCa", serveur.fichier_ca()},
                {"baseApi", origine},
                {"origineApplication", origine},
                {"domaine", "127.0.0.1"}};
    }

    fakes::ServeurHttpsFactice serveur;

  private:
    // The rows above fill these members by position: status, body, content type. Changing their
    // order here means changing each row.
    struct Reponse {
        int statut;
        std::string corps;
        std::string type;
    };
    std::map<std::string, Reponse> reponses_;
};

// A station paired with the switch (its engine registered there), with a mobile session and a message of
// the switch: the station's own answers, the switch's, the account's, and calls placed through the switch.
TEST(FormesReponses, PosteRelieAuStandard) {
    // Declared before the station, and so destroyed after it: banc is ended while the server can
    // still answer it.
    ServicesFactices services;
    const std::string compte = "sip:p-12@127.0.0.1:5070";
    // The script ties events to engine commands: "uanew" is followed by the registration, "dial"
    // by an established call, "hangup" by its end. Every dial is answered with the same id,
    // appel-1, so this run should have one open call at a time.
    const json script = {
        {"reponses", json::array({json{{"command", "dial"}, {"data", "call id: appel-1"}}})},
        {"evenements",
         json::array(
             {json{{"apres", "uanew"},
                   {"envoyer", json::array({evenement("REGISTER_OK", compte, {}, {{"param", "200 OK"}})})}},
              json{{"apres", "dial"},
                   {"envoyer", json::array({evenement("CALL_ESTABLISHED", compte, "appel-1")})}},
              json{{"apres", "hangup"},
                   {"envoyer",
                    json::array({evenement("CALL_CLOSED", compte, "appel-1", {{"param", ""}})})}}})}};
    // The station receives the whole list of this run; each of its names has to be verified before
    // the test's end, in whatever order suits the state being built.
    PosteBanc poste(services.configuration(), commandes_poste, TARVENN_MOTEUR_FACTICE, script);
    ASSERT_TRUE(poste.demarre());

    // The station alone.
    for (const char* commande :
         {"version_appli", "fichiers_mis_de_cote", "salle_visio_ouverte", "relire_messages",
          "oublier_fil_notifie", "marquer_manques_vus", "effacer_historique", "autorisations_telephone",
          "contacts_etat", "contacts_demander", "contacts_telephone", "sms_ecouter", "sms_arreter",
          "biometrie_etat", "e2e_nouveau_code"})
        poste.verifier(commande);
    poste.verifier("messagerie_premier_plan", {{"visible", true}});
    poste.verifier("fil_affiche", {{"fil", "f1"}});
    poste.verifier("biometrie_confirmer", {{"raison", "Signer la demande"}});
    poste.verifier("e2e_image_sensible", {{"contenu", ""}});
    // The device key: none, then one.
    poste.verifier("cle_appareil_etat");
    poste.verifier("cle_appareil_creer");
    // The shape alone would also accept the answer given before the key existed. This check proves
    // that the second reading was made with a key present, so both sides of the answer have been
    // compared with the table.
    EXPECT_TRUE(poste.verifier("cle_appareil_etat")["cleId"].is_string());
    poste.verifier("cle_appareil_effacer");

    // The mobile session: closed, then opened; the lock code and the account's requests need it.
    poste.verifier("v2_session_etat");
    poste.verifier("v2_session", {{"jeton", "jeton-de-session-0123456789"}, {"compteId", "cpt_a"}});
    // As with the key, the command is read again after the change: ouverte fits the shape whether
    // true or false, and only its value shows that the session was opened.
    EXPECT_EQ(poste.verifier("v2_session_etat")["ouverte"], true);
    poste.verifier("code_app_etat");
    poste.verifier("code_app_definir", {{"code", "4821"}});
    EXPECT_EQ(poste.verifier("code_app_verifier", {{"code", "4821"}})["ok"], true);
    // A wrong code is an answer and not a refusal, so resultat accepts it. Trying both codes puts
    // the two outcomes, ok true and ok false, through the shape.
    EXPECT_EQ(poste.verifier("code_app_verifier", {{"code", "9135"}})["ok"], false);
    EXPECT_EQ(poste.verifier("code_app_etat")["defini"], true);
    poste.verifier("v2_requete", {{"espace", "compte"}, {"methode", "GET"}, {"chemin", "/comptes/v2/moi"}});
    poste.verifier("v2_lire_piece", {{"url", "/v2/piece/piece-0001"}});
    poste.verifier("v2_telecharger_export",
                   {{"chemin", "/comptes/v2/compte/export/telecharger?jeton=abc123"}});

    // Paired: the switch's answers, once its message is read and the engine registered there.
    ASSERT_FALSE(poste.resultat("appairer_poste", {{"code", "qor-a73b-k9qx"}}).is_null());
    // The registration comes from the script, after the engine's "uanew". The calls further down
    // go through this account, so they have to wait for the "inscrit" state.
    poste.attendre_etat(
        [](const json& e) { return e.value("standard", json::object()).value("etat", "") == "inscrit"; });
    // The message arrives some time after the pairing, so the mailbox is asked until it is filled.
    // This goes through resultat, and the shape is checked once afterwards, on a list that holds a
    // message: an empty one would pass without its record being read.
    for (int essai = 0; essai < 400 && poste.resultat("messagerie")["messages"].empty(); ++essai)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(poste.verifier("messagerie")["messages"].size(), 1u);
    poste.verifier("lignes_poste");
    poste.verifier("basculer_ligne_poste", {{"etablissement", "e1"}, {"active", true}});
    EXPECT_EQ(poste.verifier("occupants")["membres"].size(), 2u);
    poste.verifier("identifier_occupant", {{"membre", "m2"}, {"code", "1234"}});
    poste.verifier("changer_occupant");
    poste.verifier("regler_statut", {{"statut", "disponible"}});
    poste.verifier("relire_presence");
    poste.verifier("api_poste", {{"methode", "GET"}, {"chemin", "/postes/parcage"}});
    poste.verifier("parcage");
    poste.verifier("conference_annuler");
    for (const char* commande : {"fiche_appelant", "client_appelant", "repondre_client"})
        poste.verifier(commande, {{"historique", "h1"}});
    poste.verifier("visio_canaux", {{"numero", "0692123456"}});
    poste.verifier("visio_client", {{"numero", "0692123456"}, {"canal", "sms"}});
    poste.verifier("prendre_message", {{"id", "a"}});
    poste.verifier("sms_patient", {{"id", "a"}, {"texte", "Rappel demain"}});
    // The ids are those of the message built in ServicesFactices. The attachment pj1 leads through
    // its url to the row that answers "PDF" as application/pdf.
    poste.verifier("lire_piece", {{"id", "a"}, {"piece", "pj1"}});
    poste.verifier("enregistrer_piece", {{"id", "a"}, {"piece", "pj1"}});
    poste.verifier("lire_vocal", {{"id", "a"}});
    // No caller's file is open here: only its null side is seen.
    poste.verifier("fil_conversation", {{"id", "x"}, {"entree", "y"}});

    // A call through the switch: parked, joined, hung up; a parked call taken back; a patient called back.
    const json appel = poste.verifier("appeler", {{"numero", "201"}});
    ASSERT_TRUE(appel.is_string());
    // The id used from here on is the one the command returned; it is not assumed to be the
    // engine's appel-1.
    const std::string id = appel.get<std::string>();
    // The answer to appeler comes before the call is established. The script sends
    // CALL_ESTABLISHED after the dial, and parking is only tried once the state shows it.
    poste.attendre_etat([&](const json& e) { return phase(e, id) == "en_cours"; });
    poste.verifier("parquer", {{"id", id}});
    poste.verifier("conference_ajouter", {{"id", id}, {"cible", "201"}});
    poste.verifier("raccrocher", {{"id", id}});
    // The end is awaited because the next commands may need a line of their own, and a new dial in
    // this script would be given the id appel-1 again.
    poste.attendre_etat([&](const json& e) { return phase(e, id) == "termine"; });
    poste.verifier("reprendre_place", {{"place", 1}});
    poste.verifier("rappeler_patient", {{"id", "a"}});
}

// Calls on an outside SIP account, the engine playing the calls' events: two calls coming in, then calls
// held, transferred, joined in conference.
TEST(FormesReponses, AppelsDuCompteExterieur) {
    const std::string compte = "sip:ana@127.0.0.1";
    json reponses = json::array();
    // appel-3 and appel-4 come in as soon as the account is registered; appel-1 and appel-2 are
    // kept for the calls the test dials, and appel-5 for the consultation. The "params" of a
    // transfer decide which call ends: the advisor's number closes appel-4, the answering desk's
    // closes appel-2.
    json suites = json::array(
        {json{{"apres", "uanew"},
              {"envoyer", json::array({evenement("REGISTER_OK", compte, {}, {{"param", "200 OK"}}),
                                       evenement("CALL_INCOMING", compte, "appel-3",
                                                 {{"peeruri", "sip:0692000003@127.0.0.1"}}),
                                       evenement("CALL_INCOMING", compte, "appel-4",
                                                 {{"peeruri", "sip:0692000004@127.0.0.1"}})})}},
         // The consultation of an attended transfer, which the engine places itself.
         json{{"apres", "atransferstart"},
              {"envoyer", json::array({evenement("CALL_OUTGOING", compte, "appel-5",
                                                 {{"peeruri", "sip:0262777777@127.0.0.1"}}),
                                       evenement("CALL_ESTABLISHED", compte, "appel-5")})}},
         // A transfer ends the call transferred.
         json{{"apres", "transfer"},
              {"params", "sip:0262777777@127.0.0.1"},
              {"envoyer", json::array({evenement("CALL_CLOSED", compte, "appel-4")})}},
         json{{"apres", "transfer"},
              {"params", "sip:0262000000@127.0.0.1"},
              {"envoyer", json::array({evenement("CALL_CLOSED", compte, "appel-2")})}}});
    // Each dialled number has its own id, in the answer and in the event alike: 0262123456 gives
    // appel-1 and 0262999999 gives appel-2. With one shared row, as in the paired run, the two
    // calls of the conference could not be told apart.
    for (const auto& [numero, appel] :
         {std::pair{"0262123456", "appel-1"}, std::pair{"0262999999", "appel-2"}}) {
        reponses.push_back(
            {{"command", "dial"}, {"params", numero}, {"data", std::string("call id: ") + appel}});
        suites.push_back({{"apres", "dial"},
                          {"params", numero},
                          {"envoyer", json::array({evenement("CALL_ESTABLISHED", compte, appel)})}});
    }
    // The engine's reply to accept and hangup is written for the five ids, whether or not this
    // test uses each pair. For n = 3, accepting appel-3 establishes it and hanging it up closes
    // it.
    for (int n = 1; n <= 5; ++n) {
        const std::string appel = "appel-" + std::to_string(n);
        suites.push_back({{"apres", "accept"},
                          {"params", appel},
                          {"envoyer", json::array({evenement("CALL_ESTABLISHED", compte, appel)})}});
        suites.push_back({{"apres", "hangup"},
                          {"params", appel},
                          {"envoyer", json::array({evenement("CALL_CLOSED", compte, appel)})}});
    }
    // The configuration is empty: this station is paired with nothing, and its account is entered
    // by command below.
    PosteBanc poste(json::object(), commandes_appels, TARVENN_MOTEUR_FACTICE,
                    {{"reponses", reponses}, {"evenements", suites}});
    ASSERT_TRUE(poste.demarre());
    ASSERT_TRUE(poste
                    .resultat("modifier_reglages",
                              {{"reglages",
                                {{"numeroQor", "0262000000"},
                                 {"enregistrement", "demande"},
                                 {"annuaireTransfert",
                                  json::array({json{{"nom", "Dr Hoarau"}, {"numero", "0262777777"}},
                                               json{{"nom", "Agence Nord"}, {"numero", "0262888888"}}})}}}})
                    .is_null());
    poste.resultat("enregistrer_compte_sip", {{"compte",
                                               {{"utilisateur", "ana"},
                                                {"motDePasse", "x"},
                                                {"domaine", "127.0.0.1"},
                                                {"proxy", ""},
                                                {"identifiantAuth", ""},
                                                {"nomAffiche", "Ana"},
                                                {"transport", "udp"}}}});
    const json etat =
        poste.attendre_etat([](const json& e) { return e.value("appels", json::array()).size() == 2; });
    // attendre_etat does not stop the test when it gives up, so the size is asserted before
    // indexing: reading a constant json array past its end is undefined behaviour.
    ASSERT_EQ(etat["appels"].size(), 2u);
    const auto premier = etat["appels"][0]["id"].get<std::string>();
    // The second call in the list has to be appel-4, the one the script closes after a transfer to
    // 0262777777. The test thus relies on the state listing calls in the order they came in.
    const auto second = etat["appels"][1]["id"].get<std::string>();

    // Coming in: one answered, one transferred before it is answered.
    poste.verifier("decrocher", {{"id", premier}});
    poste.verifier("transfert_avant_reponse", {{"id", second}, {"cible", "0262777777"}});
    // The end of this call is the scripted CALL_CLOSED for appel-4. Waiting for it, then hanging
    // up the first, leaves no incoming call open when the outgoing part begins.
    poste.attendre_etat([&](const json& e) { return phase(e, second) == "termine"; });
    ASSERT_TRUE(poste.resultat("raccrocher", {{"id", premier}}).is_null());

    // Going out: muted, keyed, held and taken back, its recording kept, an attended transfer begun,
    // switched to the advisor and given up.
    const json appel = poste.resultat("appeler", {{"numero", "0262123456"}});
    // appeler is checked for its shape in the paired run, so here it goes through resultat;
    // verifier would count it as a command this run does not declare. The same holds for
    // raccrocher above.
    ASSERT_TRUE(appel.is_string());
    const std::string a = appel.get<std::string>();
    poste.attendre_etat([&](const json& e) { return phase(e, a) == "en_cours"; });
    poste.verifier("muet", {{"id", a}, {"actif", true}});
    poste.verifier("dtmf", {{"id", a}, {"touches", "12"}});
    poste.verifier("attente", {{"id", a}, {"active", true}});
    poste.verifier("attente", {{"id", a}, {"active", false}});
    poste.verifier("conserver_enregistrement", {{"id", a}});
    poste.verifier("transfert_assiste_debut", {{"id", a}, {"cible", "0262777777"}});
    poste.attendre_etat([](const json& e) {
        for (const auto& c : e.value("appels", json::array()))
            if (c.value("numero", "") == "0262777777" && c.value("phase", "") == "en_cours") return true;
        return false;
    });
    poste.verifier("basculer", {{"id", a}});
    poste.verifier("transfert_assiste_annuler", {{"id", a}});
    // The consultation ends once the engine has hung it up: until then it counts among the open calls.
    poste.attendre_etat([&](const json& e) {
        // Two things must hold together: the first call is talking again and no call to the
        // advisor is still open. A consultation that has left the list passes as well as one that
        // is "termine".
        if (phase(e, a) != "en_cours") return false;
        for (const auto& c : e.value("appels", json::array()))
            if (c.value("numero", "") == "0262777777" && c.value("phase", "") != "termine") return false;
        return true;
    });

    // A second call: both in conference, the second leaves it and goes to the firm's answering desk; a
    // third party is then invited.
    const json autre = poste.resultat("appeler", {{"numero", "0262999999"}});
    ASSERT_TRUE(autre.is_string());
    const std::string b = autre.get<std::string>();
    // The conference needs both calls established. This one is appel-2, by the number dialled,
    // while the first is still in progress.
    poste.attendre_etat([&](const json& e) { return phase(e, b) == "en_cours"; });
    poste.verifier("conference", {{"id", a}});
    // The join is the engine's to accept: its answer comes after the command's.
    poste.attendre_etat([&](const json& e) {
        // The flag of the second call is read, with false when the state does not have it yet.
        // Leaving the conference is the next command, and it needs the call to have joined.
        for (const auto& c : e.value("appels", json::array()))
            if (c.value("id", "") == b) return c.value("conference", false);
        return false;
    });
    poste.verifier("quitter_conference", {{"id", b}});
    poste.verifier("transferer_a_qor", {{"id", b}});
    // The transfer goes to 0262000000, set as numeroQor in the settings above; the script answers
    // that target by closing appel-2. The first call remains for the invitation.
    poste.attendre_etat([&](const json& e) { return phase(e, b) == "termine"; });
    // The number invited is the second entry of annuaireTransfert, and the call used is the one
    // the transfer left open.
    poste.verifier("inviter", {{"id", a}, {"cible", "0262888888"}});
}

// The encrypted space: two stations of two accounts on the fake service, so that one has a contact whose
// security code can be told and an attachment from it to read.
TEST(FormesReponses, EspaceChiffre) {
    // The service is declared before the two stations so that it is still running when they are
    // ended.
    fakes::ServiceE2eFactice service;
    service.activer_modele({{"jeton-a-0123456789abcdef", "cpt_a"}, {"jeton-b-0123456789abcdef", "cpt_b"}});
    // Both stations share this configuration. What makes them two accounts is the token and
    // account id each gives when it opens its space below.
    const json config = {{"fichierCa", service.fichier_ca()},
                         {"baseApi", service.base()},
                         {"origineApplication", service.base()},
                         {"domaine", "127.0.0.1"}};
    // No engine is named, since nothing here places a call. The second station has an empty list,
    // so its commands must go through resultat; a verifier call on it would fail.
    PosteBanc a(config, commandes_espace_chiffre), b(config, {});
    ASSERT_TRUE(a.demarre() && b.demarre());
    // The stations are passed by pointer because they hold a unique_ptr and cannot be copied. Both
    // spaces must be "pret" before the conversation is created, as the first names the second's
    // account as a member.
    for (auto [poste, jeton, id] : {std::tuple{&a, "jeton-a-0123456789abcdef", "cpt_a"},
                                    std::tuple{&b, "jeton-b-0123456789abcdef", "cpt_b"}})
        EXPECT_EQ(
            poste->resultat("e2e_ouvrir", {{"base", service.base()}, {"jeton", jeton}, {"compteId", id}})
                .value("etat", ""),
            "pret");
    // The session is opened through resultat, being checked in the paired run. It comes before
    // e2e_ouvrir_session, which is called without a token or an account.
    a.resultat("v2_session", {{"jeton", "jeton-a-0123456789abcdef"}, {"compteId", "cpt_a"}});
    a.verifier("e2e_ouvrir_session");

    a.resultat("e2e_creer", {{"conversationId", "conv-ab"}, {"membres", {"cpt_b"}}});
    // The order matters from here: the first station creates the conversation, the second
    // synchronises to learn of it and only then can send into it, and the first synchronises in
    // turn before reading.
    b.resultat("e2e_synchroniser");
    const json descripteur = b.resultat("e2e_envoyer_piece", {{"conversationId", "conv-ab"},
                                                              {"nom", "note.txt"},
                                                              {"typeMime", "text/plain"},
                                                              {"contenu", "Qm9uam91cg=="},
                                                              {"demandeVersInconnu", false}});
    // A refused sending gives null, and the reading below would then fail for a reason that hides
    // the real one; the test stops here instead.
    ASSERT_TRUE(descripteur.is_object()) << descripteur.dump();
    a.verifier("e2e_synchroniser_long", {{"attendre", 2}});
    // Beyond the shape, the content must come back exactly as the other station sent it, which
    // shows that the attachment went through the service and was opened with what the descriptor
    // holds.
    EXPECT_EQ(a.verifier("e2e_lire_piece", {{"descripteur", descripteur}}), "Qm9uam91cg==");
    a.verifier("e2e_code_securite", {{"contact", "cpt_b"}});
}

}  // namespace
}  // namespace tarvenn::essai
