// The thread loops against the fake phone API on the manual clock: the first read and the long polls, the
// background pace, the error back-off, the wake-ups, the followers of other organisations, and what the
// merge notifies, opens and shows.
#include "coeur/acces_coeur.h"
#include "essai_messagerie.h"
#include "fakes/attente.h"

#include "messagerie/acces_messagerie.h"
#include "messagerie/fil_messages.h"
#include "messagerie/fusion_messages.h"
#include "messagerie/module_messagerie.h"
#include "messagerie/vue_messagerie.h"
#include "postes/acces_postes.h"
#include "postes/module_postes.h"

namespace tarvenn::messagerie {
namespace {

using J = nlohmann::ordered_json;
using standard::ReponseScriptee;

J message_fil(const std::string& id, J extra = J::object()) {
    J m = {
        {"id", id}, {"fil", "f1"}, {"texte", "bonjour"}, {"lu", false}, {"auteur", {{"libelle", "Accueil"}}}};
    for (auto& [k, v] : extra.items())
        m[k] = v;
    return m;
}

class FilMessages : public EssaiMessagerie {
  protected:
    ~FilMessages() override {
        tache.annuler();
        api.relacher();
    }
    void demarrer() { futur = fakes::lancer_futur(runtime, suivre_fil_messages(client), &tache); }
    // The query of the n-th read of the thread (path /postes/messages), waiting for it.
    std::string lecture(std::size_t n) {
        for (int i = 0; i < 200 && api.recues("/postes/messages").size() < n; ++i)
            api.attendre(api.recues().size() + 1, std::chrono::milliseconds(50));
        auto r = api.recues("/postes/messages");
        if (r.size() < n) return "absente";
        auto cible = r[n - 1].cible;
        return cible.substr(cible.find('?') + 1, cible.find("&appareil=") - cible.find('?') - 1);
    }

    execution::AnnulationTache tache;
    std::future<std::expected<void, std::string>> futur;
};

TEST_F(FilMessages, PremiereLectureSansNotificationPuisRythmeCache) {
    std::vector<J> cinq;
    for (int i = 0; i < 5; ++i)
        cinq.push_back(message_fil("m" + std::to_string(i)));
    api.ajouter("GET /postes/messages",
                ReponseScriptee(200, J{{"messages", cinq}, {"curseur", "c1"}, {"organisation", "A"}}.dump()));
    api.ajouter("GET /postes/messages",
                ReponseScriptee(200, J{{"messages", {message_fil("m9")}}, {"curseur", "c2"}}.dump()));
    demarrer();
    EXPECT_EQ(lecture(1), "attendre=0&limite=200");
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    {
        auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
        EXPECT_EQ((*fil)->messages.size(), 5u);
        EXPECT_EQ((*fil)->organisation, "A");
        EXPECT_EQ((*fil)->curseurs[""], "c1");
    }
    EXPECT_TRUE(hote->notifications.empty());
    EXPECT_GE(publiees.nombre(), 1u);
    EXPECT_EQ(horloge->avancer(44'999), 0u);
    EXPECT_EQ(horloge->avancer(1), 1u);
    EXPECT_EQ(lecture(2), "apres=c1&attendre=0&limite=200");
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    {
        std::lock_guard v(hote->mutex);
        EXPECT_EQ(hote->notifications,
                  (std::vector<HoteMessagerie::Notification>{{"f1", "Nouveau message", "De Accueil"}}));
    }
    EXPECT_EQ((*messagerie::etat_messagerie(*coeur).verrouiller())->fil_notifie, "f1");
}

TEST_F(FilMessages, LongueAttenteAbandonneeParRelireMessages) {
    api.ajouter("GET /postes/messages", ReponseScriptee(200, R"({"messages":[],"curseur":"c1"})"));
    // The second read is a long wait the switch keeps open.
    ReponseScriptee longue(200, R"({"messages":[],"curseur":"c2"})");
    longue.retenue = true;
    api.ajouter("GET /postes/messages", longue);
    (*messagerie::etat_messagerie(*coeur).verrouiller())->premier_plan = true;
    demarrer();
    EXPECT_EQ(lecture(1), "attendre=0&limite=200");
    EXPECT_EQ(lecture(2), "apres=c1&attendre=25&limite=200");
    relire_messages(*coeur);
    EXPECT_EQ(lecture(3), "apres=c1&attendre=25&limite=200");
}

TEST_F(FilMessages, ErreursEspaceesPuisRetourALaNormale) {
    for (int i = 0; i < 3; ++i)
        api.ajouter("GET /postes/messages", ReponseScriptee(500, "{}"));
    api.ajouter("GET /postes/messages", ReponseScriptee(404, "{}"));
    api.toujours("GET /postes/messages", ReponseScriptee(200, R"({"messages":[]})"));
    demarrer();
    for (uint64_t attente : {5'000, 10'000, 20'000, 900'000}) {
        ASSERT_TRUE(horloge->attendre_dormeurs(1));
        EXPECT_EQ(horloge->avancer(attente - 1), 0u) << attente;
        EXPECT_EQ(horloge->avancer(1), 1u) << attente;
    }
    lecture(5);
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
    EXPECT_TRUE((*fil)->disponible);
    EXPECT_FALSE((*fil)->erreur);
}

TEST_F(FilMessages, ErreurVisibleEtIndisponibleApres404) {
    api.ajouter("GET /postes/messages", ReponseScriptee(404, "{}"));
    demarrer();
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
    EXPECT_FALSE((*fil)->disponible);
    EXPECT_EQ((*fil)->erreur, "Cette fonction n'est pas encore en service sur le standard.");
}

TEST_F(FilMessages, UnSuiveurParAutreOrganisation) {
    {
        auto presences = postes::etat_presences(*coeur).verrouiller();
        (*presences)->presence_poste = postes::Presence{};
        (*presences)->presence_poste->organisations = {"A", "B"};
    }
    api.toujours("GET /postes/messages", ReponseScriptee(200, R"({"messages":[],"organisation":"A"})"));
    demarrer();
    EXPECT_EQ(lecture(1), "attendre=0&limite=200");
    EXPECT_EQ(lecture(2), "attendre=0&limite=200&organisation=B");
    EXPECT_EQ(lister_organisations_suivies(*coeur), (std::vector<std::string>{"B"}));
    EXPECT_EQ((*messagerie::etat_messagerie(*coeur).verrouiller())->organisations_suivies,
              (std::set<std::string>{"B"}));
}

// A read asked for before the account wipe and answered after it is dropped: neither its messages, its
// cursor nor its organisation come back into the emptied thread, and the next read starts from nothing.
TEST_F(FilMessages, LectureRepondueApresLEffacementIgnoree) {
    ReponseScriptee ancienne(
        200, J{{"messages", {message_fil("m1")}}, {"curseur", "c1"}, {"organisation", "A"}}.dump());
    ancienne.retenue = true;
    api.ajouter("GET /postes/messages", ancienne);
    api.toujours("GET /postes/messages", ReponseScriptee(200, R"({"messages":[]})"));
    demarrer();
    EXPECT_EQ(lecture(1), "attendre=0&limite=200");
    coeur->modules.diffuser(
        *coeur, coeur::evenements::EffacementCompte{coeur::evenements::EffacementCompte::Etape::donnees});
    api.relacher();
    EXPECT_EQ(lecture(2), "attendre=0&limite=200");
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    {
        auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
        EXPECT_TRUE((*fil)->messages.empty());
        EXPECT_TRUE((*fil)->curseurs.empty());
        EXPECT_FALSE((*fil)->organisation);
    }
    EXPECT_TRUE(messagerie::messagerie(*coeur)["messages"].empty());
}

class Reception : public EssaiMessagerie {};

TEST_F(Reception, NotificationSelonCeQueLUtilisateurRegarde) {
    auto recevoir = [&](std::vector<J> liste) {
        std::vector<MessagePoste> messages;
        for (const auto& m : liste)
            messages.push_back(*lire_message_poste(m, std::nullopt));
        notifier_nouveaux_messages(*coeur,
                                   integrer_messages_recus(*coeur, messages, std::nullopt, std::nullopt, ""));
    };
    recevoir({message_fil("premier")});
    {
        tarvenn::coeur::etat_coeur(*coeur).verrouiller()->fenetre_au_premier_plan = true;
        auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
        (*fil)->premier_plan = true;
        (*fil)->fil_affiche = "f1";
    }
    const auto etats = publiees.nombre();
    recevoir({message_fil("vu")});
    EXPECT_TRUE(hote->notifications.empty());
    // Published once for the merge and once for the thread's mark, though nothing is notified.
    EXPECT_EQ(publiees.nombre(), etats + 2);
    EXPECT_FALSE((*messagerie::etat_messagerie(*coeur).verrouiller())->fil_notifie);

    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->fenetre_au_premier_plan = false;
    recevoir({message_fil("ailleurs", {{"fil", "f2"}, {"auteur", {{"libelle", "Standard"}}}}),
              message_fil("autre")});
    ASSERT_EQ(hote->notifications.size(), 1u);
    EXPECT_EQ(hote->notifications[0],
              (HoteMessagerie::Notification{"f1", "Nouveau message", "2 messages de Accueil, Standard"}));
    EXPECT_EQ((*messagerie::etat_messagerie(*coeur).verrouiller())->fil_notifie, "f1");

    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.notifications = false;
    recevoir({message_fil("silence", {{"fil", "f3"}})});
    EXPECT_EQ(hote->notifications.size(), 1u);
    EXPECT_EQ((*messagerie::etat_messagerie(*coeur).verrouiller())->fil_notifie, "f3");
}

TEST_F(Reception, FilAOuvrirServiQuandLeMessageArrive) {
    (*messagerie::etat_messagerie(*coeur).verrouiller())->message_a_ouvrir = "attendu";
    servir_message_a_ouvrir(*coeur);
    EXPECT_TRUE(hote->fils_ouverts.empty());
    garnir({message_fil("attendu", {{"fil", "f7"}})});
    servir_message_a_ouvrir(*coeur);
    servir_message_a_ouvrir(*coeur);
    EXPECT_EQ(hote->fils_ouverts, (std::vector<std::string>{"f7"}));
    {
        auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
        EXPECT_EQ((*fil)->fil_a_ouvrir, "f7");
        EXPECT_FALSE((*fil)->message_a_ouvrir);
    }
    {
        // The messaging module's part of the published snapshot.
        const auto resume = (*messagerie::etat_messagerie(*coeur).verrouiller())->resume();
        std::lock_guard v(hote->mutex);
        EXPECT_EQ(hote->etats.back().poste.fil_a_ouvrir, "f7");
        EXPECT_EQ(hote->etats.back().poste.fil_notifie, "f7");
        EXPECT_EQ(hote->etats.back().poste.messagerie, resume);
    }
    oublier_fil_notifie(*coeur);
    std::lock_guard v(hote->mutex);
    EXPECT_FALSE(hote->etats.back().poste.fil_a_ouvrir);
    EXPECT_FALSE(hote->etats.back().poste.fil_notifie);
    EXPECT_EQ(hote->effacements, 1);
}

TEST_F(Reception, VueDeLaMessagerie) {
    garnir({message_fil("a"), message_fil("b", {{"lu", nullptr}}),
            message_fil("c", {{"auteur", {{"moi", true}}}})});
    auto vue = messagerie(*coeur);
    std::vector<std::string> cles;
    for (const auto& [k, v] : vue.items())
        cles.push_back(k);
    EXPECT_EQ(cles, (std::vector<std::string>{"disponible", "messages", "presence", "nonLus", "erreur",
                                              "revision"}));
    EXPECT_EQ(vue["nonLus"], 1);
    EXPECT_TRUE(vue["presence"].is_null());
    EXPECT_EQ(vue["messages"].size(), 3u);

    postes::Presence p;
    postes::PresencePoste moi;
    moi.id = "p1";
    moi.statut.statut = "dispo";
    p.moi = moi;
    postes::PlaceParcage place;
    place.place = 3;
    p.places.push_back(place);
    (*postes::etat_presences(*coeur).verrouiller())->presence_poste = p;
    auto presence = messagerie(*coeur)["presence"];
    EXPECT_TRUE(presence["qor"].is_null());
    EXPECT_EQ(
        presence["moi"].dump(),
        R"({"id":"p1","libelle":"","agences":[],"secretariat":[],"etat":"","libelleEtat":"","manuel":null,)"
        R"("statut":"dispo","ton":null,"note":null,"jusqua":null,"silencieux":false,"auto":false,)"
        R"("avertissement":null,"occupant":null,"libelleOccupant":null,"membre":null,"nomMembre":null})");
    EXPECT_EQ(
        presence["places"].dump(),
        R"([{"etablissement":"","place":3,"libelle":"","depuis":null,"parPoste":null,"appelant":null,"rappel":false}])");

    fil_affiche(*coeur, "");
    EXPECT_FALSE((*messagerie::etat_messagerie(*coeur).verrouiller())->fil_affiche);
    fil_affiche(*coeur, "f1");
    EXPECT_EQ((*messagerie::etat_messagerie(*coeur).verrouiller())->fil_affiche, "f1");
}

}  // namespace
}  // namespace tarvenn::messagerie
