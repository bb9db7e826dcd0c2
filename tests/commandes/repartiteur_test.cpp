// The dispatcher: exact matching, decoding in table order with the framework's texts, the three kinds of
// execution and exactly one answer per handled request.
#include "commandes/repartiteur.h"

#include "commandes/decodage.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tarvenn::commandes {
namespace {

// A body that answers with its decoded arguments, so every test sees what the body was given.
Json echo(const LigneCommande& ligne, const Arguments& a) {
    // Starting from an object makes a command with no arguments echo {} rather than null.
    Json sortie = Json::object();
    // The loop follows the row's arguments, not the request's keys, so a key the table doesn't
    // know is dropped: the "autre":1 sent to appeler below is missing from the expected echo.
    for (const auto& spec : ligne.arguments) {
        // A key left out and a key given as null both come out as null. {"place":255,"nom":null}
        // echoes etablissement, which was not sent, just like nom.
        if (!a.present(spec.cle))
            sortie[std::string(spec.cle)] = nullptr;
        else
            switch (spec.type) {
                case TypeArgument::texte:
                    sortie[std::string(spec.cle)] = a.requis<std::string>(spec.cle);
                    break;
                case TypeArgument::booleen:
                    sortie[std::string(spec.cle)] = a.requis<bool>(spec.cle);
                    break;
                case TypeArgument::octet:
                    sortie[std::string(spec.cle)] = a.requis<std::uint8_t>(spec.cle);
                    break;
                case TypeArgument::u32:
                    sortie[std::string(spec.cle)] = a.requis<std::uint32_t>(spec.cle);
                    break;
                case TypeArgument::u64:
                    sortie[std::string(spec.cle)] = a.requis<std::uint64_t>(spec.cle);
                    break;
                case TypeArgument::textes:
                    sortie[std::string(spec.cle)] = a.requis<std::vector<std::string>>(spec.cle);
                    break;
                case TypeArgument::octets:
                    // A vector of bytes becomes a JSON array of numbers, so [0,255] comes back as
                    // [0,255] and can be compared with the request.
                    sortie[std::string(spec.cle)] = a.requis<std::vector<std::uint8_t>>(spec.cle);
                    break;
                case TypeArgument::paires:
                    sortie[std::string(spec.cle)] = a.requis<Paires>(spec.cle);
                    break;
                case TypeArgument::quelconque:
                case TypeArgument::objet:
                    sortie[std::string(spec.cle)] = a.requis<Json>(spec.cle);
                    break;
            }
    }
    return sortie;
}

// A dispatcher whose states are in place and which has echo bodies for nine commands. Member order
// matters: repartiteur is built from etats and runtime, so both must be declared before it. The
// bodies capture this and may run on the runtime's threads, which is why the destructor stops the
// runtime in its body, while the members still exist.
struct Repartition : testing::Test {
    execution::Runtime runtime;
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    Repartiteur repartiteur{etats, runtime};
    // Atomic because the echo bodies raise it from whichever thread runs them, while the test's
    // thread reads it.
    std::atomic<int> appels_corps{0};

    Repartition() {
        // Without 'c', a command such as appeler is answered with the "state not managed" text
        // instead of reaching its body, as EtatsNonPlaces shows.
        repartiteur.gerer_etat('c', [] { return true; });
        repartiteur.gerer_etat('e', [] { return true; });
        // A command takes one body, so a test that brings its own must pick a name outside this
        // list, as the tests below do with decrocher or e2e_envoyer.
        for (auto nom : {"appeler", "pastille_appels", "reprendre_place", "noms_numeros", "modifier_reglages",
                         "api_poste", "envoyer_vocal", "e2e_creer", "enregistrer_compte_sip"})
            enregistrer_echo(nom);
    }
    ~Repartition() override { runtime.arreter(); }

    // Picks the registration that fits the row's kind. The ASSERT macros return from this function
    // only, so after a failure the constructor goes on to the next name.
    void enregistrer_echo(std::string_view nom) {
        // The body keeps this pointer rather than a copy of the row, so it relies on the row
        // staying in place for as long as the body can be called.
        const LigneCommande* ligne = trouver_commande(nom);
        ASSERT_NE(ligne, nullptr) << nom;
        auto corps = [this, ligne](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
            // Counted before the echo, so the counter tells how many times a body was entered,
            // whatever it then answers.
            ++appels_corps;
            return echo(*ligne, a);
        };
        // The kind of registration has to match the row: a mismatch returns false, as
        // NomsInconnusEtCorpsAbsents checks with appeler registered as a blocking body.
        switch (ligne->genre) {
            case GenreCommande::sync:
                ASSERT_TRUE(repartiteur.enregistrer(nom, CorpsSync(corps)));
                break;
            case GenreCommande::e2e:
                ASSERT_TRUE(repartiteur.enregistrer_bloquant(nom, corps));
                break;
            case GenreCommande::async:
                ASSERT_TRUE(repartiteur.enregistrer(
                    nom,
                    CorpsAsync([corps](ContexteCommande c, Arguments a) -> asio::awaitable<ReponseCommande> {
                        // The context and the arguments are coroutine parameters taken by value,
                        // so they live in the coroutine's frame and stay valid if it runs after
                        // the call that created it has returned.
                        co_return corps(c, a);
                    })));
                break;
        }
    }

    // Three outcomes can be told apart: not handled (traitee false, no answer), handled without an
    // answer within the wait (traitee true, no answer), and answered (both set, fil being the
    // thread that delivered the answer).
    struct Resultat {
        bool traitee = false;
        std::optional<ReponseCommande> reponse;
        std::thread::id fil;
    };

    // Sends one request and turns the answer callback into a plain return value. The callback may
    // run inside traiter or later on another thread, and the promise covers both: in the first
    // case the future is already ready when the wait starts.
    Resultat appeler(const std::string& nom, cadre::CorpsCommande corps) {
        // Shared with the callback, because an answer that comes after the wait has run out would
        // otherwise write to a promise destroyed with this frame.
        auto promesse = std::make_shared<std::promise<std::pair<ReponseCommande, std::thread::id>>>();
        auto avenir = promesse->get_future();
        // The first answer fills the promise. Setting a promise twice throws std::future_error, so
        // the counter keeps a later answer away from set_value.
        auto nombre = std::make_shared<std::atomic<int>>(0);
        Resultat r;
        r.traitee =
            repartiteur.traiter({"main", nom, std::move(corps)}, [promesse, nombre](ReponseCommande rep) {
                // The id is read inside the callback, so it names the thread that delivers the
                // answer. That need not be the one that ran the body, which is why
                // GenresDExecution records the body's thread separately.
                if (++*nombre == 1) promesse->set_value({std::move(rep), std::this_thread::get_id()});
            });
        // An unhandled request gets no answer, so testing traitee first avoids a pointless wait of
        // 30 seconds.
        if (r.traitee && avenir.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
            auto [rep, fil] = avenir.get();
            r.reponse = std::move(rep);
            r.fil = fil;
        }
        return r;
    }
};

// Pins the table's size, the share of each kind and the lookup. The counts must add up, 50 + 91 +
// 30 = 171, so adding a row means changing the total and one kind, and moving a row between kinds
// means changing two of them.
TEST(TableCommandes, CentSoixanteEtOnzeCommandesDeTroisGenres) {
    const auto& table = table_commandes();
    ASSERT_EQ(table.size(), 171u);
    std::map<GenreCommande, int> genres;
    std::set<std::string_view> noms;
    for (const auto& l : table) {
        ++genres[l.genre];
        // insert reports false in second for a name already in the set, which is how a duplicate
        // row shows up.
        EXPECT_TRUE(noms.insert(l.nom).second) << l.nom;
        // Addresses are compared, not contents: the lookup must return the table's own row, since
        // callers such as enregistrer_echo keep the pointer.
        EXPECT_EQ(trouver_commande(l.nom), &l);
        if (l.genre == GenreCommande::e2e) {
            EXPECT_TRUE(l.nom.starts_with("e2e_")) << l.nom;
        }
    }
    // The picture check runs on the blocking pool; the settings change (the vault) on the runtime, and so
    // does a missed account call, answered once its history line is on disk. The outside account, the
    // unpairing, the history's erase, the missed calls marked seen and the interface log wait on the vault or
    // the disk: off the window's thread too.
    // The other settings writers (do-not-disturb, forwarding) wait in the settings change's queue.
    EXPECT_EQ(genres[GenreCommande::sync], 50);
    EXPECT_EQ(genres[GenreCommande::async], 91);
    EXPECT_EQ(genres[GenreCommande::e2e], 30);
    // Near misses of "etat": another case, a space after or before, a prefix, a longer word and
    // the empty name. A lookup that trimmed, folded case or matched prefixes would fail here.
    for (auto absent : {"Etat", "etat ", " etat", "eta", "etats", ""})
        EXPECT_EQ(trouver_commande(absent), nullptr);
}

// Sends each payload through the whole dispatcher and compares the answer exactly. Accepted
// payloads come back through echo, so the expected value also shows what the body was given;
// refused ones must carry the full text, punctuation included.
TEST_F(Repartition, DecodageEtTextes) {
    using O = std::vector<std::uint8_t>;
    // attendu also decides how many body runs are expected: one when it holds a value, none when
    // it holds an error.
    struct Cas {
        std::string commande;
        cadre::CorpsCommande corps;
        ReponseCommande attendu;
    };
    // A refused argument: its French words first, the framework's text whole after.
    const auto erreur = [](std::string_view francais, const std::string& anglais) {
        // The argument's key: the first one between backquotes in the framework's text.
        const auto debut = anglais.find('`') + 1;
        // Both searches stop at a backquote. In "invalid args `numero` for…" the first one is at
        // index 13, so debut is 14; the next is at 20, and the key is the 6 characters between
        // them.
        const auto cle = anglais.substr(debut, anglais.find('`', debut) - debut);
        return ReponseCommande(
            std::unexpected("argument `" + cle + "` refusé : " + std::string(francais) + " (" + anglais + ")"));
    };
    // The cases sit on the edges of each type. 4294967295 is the largest u32 and passes while
    // 4294967296 is refused; 255 and 256 do the same for a byte, and 18446744073709551615 is the
    // largest u64. 70.0 is refused for its type although it is a whole number. An array payload
    // has no keys, so the argument counts as missing. A null for reglages reaches the body,
    // whereas leaving the key out is refused. In a list, one bad element refuses the whole
    // argument.
    const Cas cas[] = {
        {"appeler", Json::object(),
         erreur("argument manquant", "invalid args `numero` for command `appeler`: command appeler missing required key numero")},
        {"appeler", Json::parse(R"({"numero":"0612","ligne":null,"autre":1})"),
         Json::parse(R"({"numero":"0612","ligne":null})")},
        {"appeler", Json::parse(R"({"numero":"0612","ligne":5})"),
         erreur("type de valeur inattendu", "invalid args `ligne` for command `appeler`: invalid type: integer `5`, expected a string")},
        {"appeler", Json::parse(R"({"numero":null})"),
         erreur("type de valeur inattendu", "invalid args `numero` for command `appeler`: invalid type: null, expected a string")},
        {"appeler", Json::parse(R"(["0612"])"),
         erreur("argument manquant", "invalid args `numero` for command `appeler`: command appeler missing required key numero")},
        {"appeler", O{1, 2},
         erreur("une valeur JSON est attendue, pas des octets", "invalid args `numero` for command `appeler`: command appeler expected a value for key "
                "numero but "
                "the IPC call used a bytes payload")},
        {"pastille_appels", Json::parse(R"({"nombre":-1})"),
         erreur("valeur hors des bornes", "invalid args `nombre` for command `pastille_appels`: invalid value: integer `-1`, expected "
                "u32")},
        {"pastille_appels", Json::parse(R"({"nombre":4294967296})"),
         erreur("valeur hors des bornes", "invalid args `nombre` for command `pastille_appels`: invalid value: integer `4294967296`, "
                "expected u32")},
        {"pastille_appels", Json::parse(R"({"nombre":70.0})"),
         erreur("type de valeur inattendu", "invalid args `nombre` for command `pastille_appels`: invalid type: floating point `70.0`, "
                "expected u32")},
        {"pastille_appels", Json::parse(R"({"nombre":4294967295})"), Json::parse(R"({"nombre":4294967295})")},
        {"reprendre_place", Json::parse(R"({"place":256})"),
         erreur("valeur hors des bornes", "invalid args `place` for command `reprendre_place`: invalid value: integer `256`, expected "
                "u8")},
        {"reprendre_place", Json::parse(R"({"place":255,"nom":null})"),
         Json::parse(R"({"place":255,"etablissement":null,"nom":null})")},
        {"noms_numeros", Json::parse(R"({"numeros":["1",2]})"),
         erreur("type de valeur inattendu", "invalid args `numeros` for command `noms_numeros`: invalid type: integer `2`, expected a "
                "string")},
        {"modifier_reglages", Json::parse(R"({"reglages":null})"), Json::parse(R"({"reglages":null})")},
        {"modifier_reglages", Json::parse(R"({})"),
         erreur("argument manquant", "invalid args `reglages` for command `modifier_reglages`: command modifier_reglages missing "
                "required key reglages")},
        {"enregistrer_compte_sip", Json::parse(R"({"compte":5})"),
         erreur("type de valeur inattendu", "invalid args `compte` for command `enregistrer_compte_sip`: invalid type: integer `5`, "
                "expected "
                "struct CompteSip")},
        {"api_poste",
         Json::parse(R"({"methode":"GET","chemin":"/x","requete":[["a","b"]],"corps":{"k":[1]}})"),
         Json::parse(R"({"methode":"GET","chemin":"/x","requete":[["a","b"]],"corps":{"k":[1]}})")},
        {"envoyer_vocal",
         Json::parse(
             R"({"destinataire":1,"audio":"x","dureeMs":18446744073709551615,"ondes":[0,255],"idClient":"i"})"),
         Json::parse(R"({"destinataire":1,"audio":"x","dureeMs":18446744073709551615,"ondes":[0,255],
                          "idClient":"i","organisation":null,"reponseA":null})")},
        {"envoyer_vocal",
         Json::parse(R"({"destinataire":1,"audio":"x","dureeMs":1,"ondes":[1,300],"idClient":"i"})"),
         erreur("valeur hors des bornes", 
             "invalid args `ondes` for command `envoyer_vocal`: invalid value: integer `300`, expected u8")},
        {"e2e_creer", Json::parse(R"({"conversationId":"c","membres":["a","b"]})"),
         Json::parse(R"({"conversationId":"c","membres":["a","b"]})")},
    };
    for (const auto& c : cas) {
        // The counter runs on from case to case, so only the difference belongs to this request.
        const int avant = appels_corps;
        auto r = appeler(c.commande, c.corps);
        // A refused argument still counts as handled: the refusal is the answer. Only an unknown
        // name or a command without a body gives false.
        ASSERT_TRUE(r.traitee) << c.commande;
        ASSERT_TRUE(r.reponse) << c.commande << ": no answer";
        EXPECT_EQ(*r.reponse, c.attendu) << c.commande;
        EXPECT_EQ(appels_corps - avant, c.attendu ? 1 : 0)
            << c.commande << ": the body runs only after decoding";
    }
}

// Every command's arguments given hostile values, as a page or a script could send them: each refusal is said
// French first, with the fault's own French words (never the generic ones a record's reader leaves), and the
// framework's English text follows whole.
TEST(DecodageArguments, ToutRefusEstDitEnFrancaisDAbord) {
    // Wrong for most argument types, though not for each one: a text argument accepts "x", for
    // instance. 1 << 63 fits an unsigned 64-bit integer but not a signed one, and 1e300 is beyond
    // every integer type.
    const Json hostiles[] = {Json(1.5),
                             Json(-1),
                             Json(std::uint64_t{1} << 63),
                             Json(1e300),
                             Json("x"),
                             Json(true),
                             Json::array({1, "a", nullptr}),
                             Json::array({Json::array({"a"})}),
                             Json::object({{"a", Json::array()}})};
    const std::set<std::string_view> mots_attendus = {"argument manquant", "une valeur JSON est attendue, pas des octets",
                                                      "type de valeur inattendu", "valeur hors des bornes",
                                                      "longueur inattendue"};
    std::size_t refus = 0;
    for (const auto& ligne : table_commandes()) {
        // Three payloads in which no key can be found: an empty object, an array and raw bytes.
        std::vector<cadre::CorpsCommande> corps{Json::object(), Json::array({"x"}), std::vector<std::uint8_t>{1}};
        // Each object holds a single key, so in a row with several required arguments the refusal
        // may be about one that is missing rather than about the hostile value.
        for (const auto& spec : ligne.arguments)
            for (const auto& valeur : hostiles)
                corps.emplace_back(Json::object({{std::string(spec.cle), valeur}}));
        for (const auto& c : corps) {
            // The decoder is called directly, which covers the whole table without registering a
            // body for each row.
            const auto r = decoder_arguments(ligne, c);
            // Some payloads are valid, such as an empty object for a row that requires nothing.
            // Only refusals are checked.
            if (r) continue;
            ++refus;
            const std::string& texte = r.error();
            const auto debut = texte.find("refusé : ");
            const auto parenthese = texte.find(" (invalid args `");
            ASSERT_TRUE(texte.starts_with("argument `") && debut != std::string::npos &&
                        parenthese != std::string::npos && texte.ends_with(")"))
                << ligne.nom << " → " << texte;
            // "refusé : " takes 10 bytes, not 9, because é is two bytes in UTF-8. The French words
            // start there and stop before " (invalid args `", hence the length parenthese - debut
            // - 10. Changing the marker means changing both tens.
            const auto mots = std::string_view(texte).substr(debut + 10, parenthese - debut - 10);
            EXPECT_TRUE(mots_attendus.contains(mots)) << ligne.nom << " → " << texte;
        }
    }
    // Keeps the test from passing because little was refused. The keyless payloads give at most 3
    // × 171 = 513 refusals, so going past 1000 takes several hundred from the hostile values too.
    EXPECT_GT(refus, 1000u);
}

// A pair with three elements is refused rather than cut to two. Only the start of the text is
// compared, which leaves the end of the English part open.
TEST_F(Repartition, PairesDeDeuxTextes) {
    auto r =
        appeler("api_poste", Json::parse(R"({"methode":"GET","chemin":"/x","requete":[["a","b","c"]]})"));
    ASSERT_TRUE(r.reponse);
    // error() may only be read when the expected holds no value, so this has to be a fatal check.
    ASSERT_FALSE(*r.reponse);
    EXPECT_TRUE(r.reponse->error().starts_with(
        "argument `requete` refusé : longueur inattendue (invalid args `requete` for command `api_poste`: "))
        << r.reponse->error();
}

TEST_F(Repartition, GenresDExecution) {
    // The reference for the thread checks below: the sync answer must come on this thread, and the
    // other kinds must leave it.
    const auto ici = std::this_thread::get_id();
    auto sync = appeler("appeler", Json::parse(R"({"numero":"1"})"));
    EXPECT_EQ(sync.fil, ici) << "a sync command answers inside the call";

    // An async command with a bad argument is handled, and its rejection comes later from its task.
    auto async = appeler("api_poste", Json::object());
    EXPECT_TRUE(async.traitee);
    ASSERT_TRUE(async.reponse);
    EXPECT_EQ(async.reponse->error(),
              "argument `methode` refusé : argument manquant (invalid args `methode` for command `api_poste`: "
              "command api_poste missing required key methode)");
    EXPECT_NE(async.fil, ici);

    // Written by the body and read here without a lock. That is sound because the body returns
    // before its answer is delivered, and appeler waits for that answer through the future.
    std::thread::id fil_travail;
    ASSERT_TRUE(
        repartiteur.enregistrer_bloquant("e2e_attente_ajout", [&](const ContexteCommande&, const Arguments&) {
            fil_travail = std::this_thread::get_id();
            return ReponseCommande(Json("fait"));
        }));
    auto e2e = appeler("e2e_attente_ajout", Json::object());
    ASSERT_TRUE(e2e.reponse);
    EXPECT_EQ(*e2e.reponse, Json("fait"));
    EXPECT_NE(fil_travail, ici);

    // An async command whose work waits on the system runs it on the blocking pool; a throw there answers
    // "tâche interrompue".
    std::thread::id fil_pool;
    // sur_pool_bloquant turns a body written as a plain function into one that can be registered
    // for an async command.
    ASSERT_TRUE(repartiteur.enregistrer("effacer_historique",
                                        sur_pool_bloquant([&](const ContexteCommande&, const Arguments&) {
                                            fil_pool = std::this_thread::get_id();
                                            return ReponseCommande(Json("vidé"));
                                        })));
    ASSERT_TRUE(repartiteur.enregistrer("journaliser_erreur",
                                        sur_pool_bloquant([](const ContexteCommande&, const Arguments&) {
                                            throw std::runtime_error("panne");
                                            // Not reached, but it gives the lambda its return
                                            // type: with the throw alone it would return void and
                                            // would not fit as a body.
                                            return ReponseCommande(Json());
                                        })));
    auto pool = appeler("effacer_historique", Json::object());
    ASSERT_TRUE(pool.reponse);
    EXPECT_EQ(*pool.reponse, Json("vidé"));
    EXPECT_NE(fil_pool, ici);
    EXPECT_EQ(appeler("journaliser_erreur", Json{{"texte", "x"}}).reponse->error(), "tâche interrompue");
}

// Requests of one queue key run one at a time in the order they arrived, even when the first ones take
// longest and the pool has threads to spare; a failing body does not hold its queue.
TEST_F(Repartition, FilesDansLOrdreDArrivee) {
    // Guards the two maps and the flag, which bodies of both conversations touch from different
    // threads.
    std::mutex verrou;
    std::map<std::string, std::vector<std::string>> ordre;
    std::map<std::string, int> en_cours;
    bool chevauchement = false;
    ASSERT_TRUE(
        repartiteur.enregistrer_bloquant("e2e_envoyer", [&](const ContexteCommande&, const Arguments& a) {
            const auto conversation = a.requis<std::string>("conversationId");
            const auto texte = a.requis<std::string>("texte");
            {
                std::lock_guard g(verrou);
                // A count above 1 means that another body of the same conversation has started and
                // not finished. Conversations "a" and "b" are counted apart, so they may overlap
                // freely.
                chevauchement = chevauchement || ++en_cours[conversation] > 1;
            }
            // The earlier a request, the longer its body: unordered, the later ones would finish first.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(texte.size() < 3 ? 40 - 3 * std::stoi(texte) : 0));
            // The lock is released during the sleep and taken again here. Held throughout, it
            // would serialize the bodies by itself and hide a queue that does not.
            std::lock_guard g(verrou);
            --en_cours[conversation];
            ordre[conversation].push_back(texte);
            // Refused after being recorded, so "3" still appears in ordre, and "4" to "11" have to
            // follow it for the comparison to succeed.
            if (texte == "3") return ReponseCommande(std::unexpected(std::string("refusé")));
            return ReponseCommande(Json(texte));
        }));
    // The queue key is taken from the request's raw payload, not from decoded arguments, so the
    // function has to check for itself that the key is there.
    repartiteur.ordonner_par("e2e_envoyer",
                             [](const cadre::CorpsCommande& corps) -> std::optional<std::string> {
                                 const auto& j = std::get<Json>(corps);
                                 if (!j.is_object() || !j.contains("conversationId")) return std::nullopt;
                                 return j["conversationId"].get<std::string>();
                             });

    // All 24 requests are sent before the first wait, so that later ones are already pending while
    // the early, slow ones run.
    std::vector<std::future<ReponseCommande>> reponses;
    std::map<std::string, std::vector<std::string>> attendu;
    // Request "0" sleeps 40 ms and "11" sleeps 40 - 33 = 7 ms, so running them side by side would
    // record them in a different order.
    for (int i = 0; i < 12; ++i)
        for (const std::string conversation : {"a", "b"}) {
            auto promesse = std::make_shared<std::promise<ReponseCommande>>();
            reponses.push_back(promesse->get_future());
            attendu[conversation].push_back(std::to_string(i));
            ASSERT_TRUE(
                repartiteur.traiter({"main", "e2e_envoyer",
                                     Json{{"conversationId", conversation},
                                          {"texte", std::to_string(i)},
                                          {"demandeVersInconnu", false}}},
                                    [promesse](ReponseCommande r) { promesse->set_value(std::move(r)); }));
        }
    for (auto& r : reponses)
        ASSERT_EQ(r.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Read without the lock, since each body wrote its entry before its answer arrived. The order
    // is compared within each conversation; nothing is required between "a" and "b".
    EXPECT_EQ(ordre, attendu);
    EXPECT_FALSE(chevauchement);
}

// Separates two kinds of failure: an exception, from a sync or an async body, becomes the fixed
// text "tâche interrompue", while an error the body returns reaches the caller word for word.
TEST_F(Repartition, CorpsQuiEchoueOuLance) {
    ASSERT_TRUE(repartiteur.enregistrer(
        "conserver_enregistrement", CorpsSync([](const ContexteCommande&, const Arguments& a) {
            return ReponseCommande(Json(a.requis<bool>("id")));  // wrong type: a fault of the body
        })));
    ASSERT_TRUE(repartiteur.enregistrer(
        "rafraichir_annuaire",
        CorpsAsync([](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
            throw std::runtime_error("panne");
            // The co_return is what makes this lambda a coroutine, so the exception is raised
            // while the task runs and not while the body is being called.
            co_return Json();
        })));
    ASSERT_TRUE(repartiteur.enregistrer("decrocher", CorpsSync([](const ContexteCommande&, const Arguments&) {
                                            return ReponseCommande(std::unexpected("Appel introuvable."));
                                        })));
    EXPECT_EQ(appeler("conserver_enregistrement", Json::parse(R"({"id":"x"})")).reponse->error(),
              "tâche interrompue");
    EXPECT_EQ(appeler("rafraichir_annuaire", Json::object()).reponse->error(), "tâche interrompue");
    EXPECT_EQ(appeler("decrocher", Json::parse(R"({"id":"x"})")).reponse->error(), "Appel introuvable.");
}

TEST_F(Repartition, NomsInconnusEtCorpsAbsents) {
    // decrocher is in the table but has no body in this fixture, and it is left unhandled in the
    // same way as the names the table lacks.
    for (auto nom : {"Etat", "etat ", "appeler2", "decrocher"}) {
        auto r = appeler(nom, Json::object());
        EXPECT_FALSE(r.traitee) << nom;
        EXPECT_FALSE(r.reponse) << nom << ": nothing is sent for an unhandled request";
    }
    // Shows that the fixture's own registrations were accepted, so the three messages compared at
    // the end come from the three attempts below.
    ASSERT_TRUE(repartiteur.verifier_inscriptions());
    EXPECT_FALSE(repartiteur.enregistrer(
        "inexistante",
        CorpsSync([](const ContexteCommande&, const Arguments&) { return ReponseCommande(Json()); })));
    EXPECT_FALSE(repartiteur.enregistrer_bloquant("appeler", [](const ContexteCommande&, const Arguments&) {
        return ReponseCommande(Json());
    })) << "a body of another kind than its row";
    EXPECT_FALSE(repartiteur.enregistrer("appeler", CorpsSync([](const ContexteCommande&, const Arguments&) {
                                             return ReponseCommande(Json());
                                         })))
        << "a second body";
    // Each refusal is kept for start-up to fail on.
    EXPECT_EQ(repartiteur.verifier_inscriptions().error(),
              "commande inconnue de la table : inexistante; commande appeler : corps d'un autre genre que "
              "celui de la table; commande appeler enregistrée deux fois");
}

// Uses a second dispatcher on which no state has been placed. Both commands are still answered,
// with the text naming the first state they lack, and their bodies are not run.
TEST_F(Repartition, EtatsNonPlaces) {
    execution::Runtime r;
    Repartiteur sans_etat(etats, r);
    ASSERT_TRUE(sans_etat.enregistrer("appeler", CorpsSync([](const ContexteCommande&, const Arguments&) {
                                          return ReponseCommande(Json());
                                      })));
    sans_etat.fournir_etat([](const ContexteCommande&) { return ReponseCommande(Json::object()); });
    // Filled by reference and compared right after the calls: these commands answer inside
    // traiter, so there is nothing to wait for.
    std::vector<std::string> reponses;
    for (auto nom : {"appeler", "etat"})
        sans_etat.traiter({"main", nom, Json::object()},
                          [&](ReponseCommande rep) { reponses.push_back(rep.error()); });
    EXPECT_EQ(reponses,
              (std::vector<std::string>{
                  "state not managed for field `c` on command `appeler`. You must call `.manage()` before "
                  "using this command",
                  "state not managed for field `c` on command `etat`. You must call `.manage()` before "
                  "using this command"}));
    // Placing 'c' alone is enough for etat to answer; 'e' is still not placed here.
    sans_etat.gerer_etat('c', [] { return true; });
    sans_etat.traiter({"main", "etat", Json::object()},
                      [&](ReponseCommande rep) { EXPECT_EQ(*rep, Json::object()); });
    r.arreter();
}

}  // namespace
}  // namespace tarvenn::commandes
