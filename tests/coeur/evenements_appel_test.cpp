// The call state machine: event sequences on a call table, the resulting records and effects.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "coeur/attente_appel.h"
#include "coeur/evenements_appel.h"
#include "fakes/dossier_temporaire.h"
#include "outils_effets.h"

namespace tarvenn::coeur {
namespace {

using V = std::vector<std::string>;
namespace m = moteur;

// Feeds engine events to a call table at chosen times and checks two results: the effects
// returned, rendered by decrire as short strings in order, and the records left in the table. Each
// test gets a fresh Machine, whose helpers build events or put an answered call straight into the
// table. Time never comes from a clock: it is this base in milliseconds, written 09:15:02.337Z in
// the event bodies, plus an offset. Calls are found by engine id, which a replacement can change
// while the id of the record stays. Some tests drive the hold and conference functions directly,
// since these start from the user or from an answer of the engine.
constexpr int64_t t0_evenements = 1'741'079'702'337;
const std::string compte = "sip:p-12@pbx.example";

// The table starts with no call and a switchboard account. Tests that loop over cases either clear
// t.appels or use new engine ids, because ended calls stay in the list.
class Machine : public ::testing::Test {
  protected:
    Machine() {
        // The table's account has a transport parameter that the events' account lacks. Calls from
        // recu_standard are still expected to be switchboard calls, so the comparison must not
        // depend on that parameter.
        t.compte_standard = compte + ";transport=tls";
        t.dossier_enregistrements = dossier.chemin();
    }
    // The offset counts from the base time, not from the previous event: offsets 1000 then 4000
    // are three seconds apart. The table is changed in place, so a call made only for its effect
    // on the table may drop the result.
    Effets evt(m::EvenementMoteur e, int64_t decalage = 0) {
        return traiter_evenement_appel(t, e, t0_evenements + decalage);
    }
    Effets recu(const std::string& id, const std::string& distant = "sip:0611223344@pbx.example",
                std::optional<std::string> nom = std::nullopt, int64_t decalage = 0) {
        return evt(m::AppelRecu{id, distant, std::move(nom)}, decalage);
    }
    Effets recu_standard(const std::string& id, const std::string& distant = "sip:0611223344@pbx.example",
                         std::optional<std::string> nom = std::string("Cabinet Test"), int64_t decalage = 0) {
        return evt(m::AppelRecuSurCompte{id, distant, compte, std::move(nom)}, decalage);
    }
    // Throws when the id is unknown, so a wrong id fails the test at once. The reference points
    // into the list; look the call up again after an event that may add or remove calls.
    Appel& appel(const std::string& id_moteur) {
        for (auto& a : t.appels)
            if (a.id_moteur == id_moteur) return a;
        throw std::runtime_error("appel absent");
    }
    // Sets the answered state by hand instead of sending AppelEtabli, so no effect is produced and
    // no other call is put on hold. That is how tests can have several live calls at the same
    // time.
    Appel& sortant_etabli(const std::string& id, const std::string& uri, bool via_compte) {
        auto& a = creer_appel(t, Sens::sortant, uri, std::nullopt, std::nullopt, t0_evenements);
        a.via_compte_standard = via_compte;
        a.id_moteur = id;
        a.vue.decroche_le = maintenant_rfc3339(t0_evenements);
        a.vue.phase = PhaseAppel::en_cours;
        return a;
    }
    // Throws when the effects have no history line, so asking for the line also checks that one
    // was written.
    const LigneHistorique& ligne(const Effets& e) {
        auto* h = trouver<effets::Historique>(e);
        if (!h) throw std::runtime_error("pas de ligne");
        return h->ligne;
    }
    // The line lives in the effects: they must outlive the reference.
    const LigneHistorique& ligne(const Effets&& e) = delete;

    // A real folder: the recording tests create files in it and check whether they still exist.
    fakes::DossierTemporaire dossier;
    TableAppels t;
};

TEST_F(Machine, AppelRecuDeuxFoisNeChangeRien) {
    EXPECT_EQ(decrire(recu("e1")), (V{"SONNE", "Identification 0611223344", "AppelEntrant"}));
    // The same engine id a second time gives neither an effect nor a second record, so a repeated
    // notice cannot ring twice.
    EXPECT_TRUE(recu("e1").empty());
    EXPECT_EQ(t.appels.size(), 1u);
}

// With double calls off, an established call makes the newcomer busy. The refusal goes first and
// no AppelEntrant follows, yet SONNE and the identification are still sent.
TEST_F(Machine, OccupeRefuseSansSonner) {
    t.double_appel = false;
    sortant_etabli("e0", "sip:1@x", false);
    EXPECT_EQ(decrire(recu("e1")), (V{"RefuserOccupe e1", "SONNE", "Identification 0611223344"}));
    EXPECT_EQ(appel("e1").vue.phase, PhaseAppel::termine);
    // The phase is already final but the end time is not set: the refusal is only a request to the
    // engine. The AppelTermine that follows sets the end and writes the line, which would be lost
    // if the call counted as ended here.
    EXPECT_FALSE(appel("e1").fin);
    auto fin = evt(m::AppelTermine{"e1", "486 Busy Here"}, 1000);
    const auto& l = ligne(fin);
    EXPECT_EQ(l.issue, IssueAppel::occupe);
    EXPECT_FALSE(l.manque);
    EXPECT_TRUE(l.vu);
}

// The same refusal as for a busy line, but the record stays in the ringing phase. The end is
// therefore a call nobody answered, missed and unseen, whereas the busy case gives a line that is
// not missed and already seen.
TEST_F(Machine, NePasDerangerRejetteMaisCompteManque) {
    t.ne_pas_deranger_effectif = true;
    EXPECT_EQ(decrire(recu("e1")), (V{"RefuserOccupe e1", "SONNE", "Identification 0611223344"}));
    EXPECT_EQ(appel("e1").vue.phase, PhaseAppel::sonne);
    auto fin = evt(m::AppelTermine{"e1", "Connection reset by peer"}, 500);
    const auto& l = ligne(fin);
    EXPECT_EQ(l.issue, IssueAppel::non_repondu);
    EXPECT_TRUE(l.manque);
    EXPECT_FALSE(l.vu);
}

// A call that only rings does not make the line busy, even with double calls off: the second one
// rings and is shown like the first.
TEST_F(Machine, DeuxAppelsQuiSonnentNeSontPasOccupes) {
    t.double_appel = false;
    recu("e1");
    EXPECT_EQ(decrire(recu("e2", "sip:0622@x")), (V{"SONNE", "Identification 0622", "AppelEntrant"}));
    EXPECT_EQ(appel("e2").vue.phase, PhaseAppel::sonne);
}

TEST_F(Machine, PriseDemandeeDansLesDeuxSecondes) {
    // The request holds for two seconds: 1999 ms after it the call is accepted, at 2001 ms it
    // rings as usual. At -50 the call is dated before the request, as when the clock steps back,
    // and is still accepted.
    for (auto [ecart, auto_] : {std::pair{1999, true}, std::pair{2001, false}, std::pair{-50, true}}) {
        t.appels.clear();
        t.prise_demandee_le = t0_evenements;
        auto e = recu("e1", "sip:0611@x", std::nullopt, ecart);
        // The request is used up by the first incoming call, even one that comes too late for it.
        // Otherwise a later call could be answered without anyone asking.
        EXPECT_FALSE(t.prise_demandee_le);
        if (auto_) {
            // A call accepted this way gives no AppelEntrant, since there is nothing left for the
            // user to answer, and it is in progress without waiting for AppelEtabli.
            EXPECT_EQ(decrire(e), (V{"Accepter e1", "SONNE", "Identification 0611"})) << ecart;
            EXPECT_EQ(appel("e1").vue.phase, PhaseAppel::en_cours);
        } else {
            EXPECT_EQ(decrire(e), (V{"SONNE", "Identification 0611", "AppelEntrant"})) << ecart;
        }
    }
}

TEST_F(Machine, FermetureRetenuePuisRemplacement) {
    recu_standard("e1");
    // Kept to show later that the replacement continues this record: the engine id goes from e1 to
    // e2 while this id stays the same.
    const auto id = appel("e1").vue.id;
    EXPECT_TRUE(appel("e1").vue.via_standard);
    EXPECT_EQ(appel("e1").vue.source_nom, SourceNom::standard);
    evt(m::Inscription{std::nullopt, compte, false, true}, 1000);
    // The close comes 3 s after the registration at offset 1000. It gives no effect and is only
    // marked as deferred, which leaves time for a replacing call to arrive.
    EXPECT_TRUE(evt(m::AppelTermine{"e1", "Connection reset"}, 4000).empty());
    EXPECT_TRUE(appel("e1").fermeture_differee);
    // The list of replaced ids starts with one the table does not know; it is passed over and e1
    // is found. The replacement must clear the deferred close, or the revived call could still be
    // ended by it.
    auto e = evt(
        m::AppelRecuRemplacant{"e2", "sip:0611223344@pbx.example", {"x", "e1"}, compte, std::nullopt}, 4500);
    EXPECT_EQ(decrire(e), (V{"RaccrocherRemplace e1", "SonnerieRattachee"}));
    ASSERT_EQ(t.appels.size(), 1u);
    EXPECT_EQ(appel("e2").vue.id, id);
    EXPECT_EQ(appel("e2").vue.phase, PhaseAppel::sonne);
    EXPECT_FALSE(appel("e2").fermeture_differee);
    // Past 8 s after the registration, a close ends the call.
    EXPECT_EQ(decrire(evt(m::AppelTermine{"e2", "Connection reset"}, 9100)), (V{"FIN", "Historique"}));
}

// Without a name in the event, the label comes from the table: user part 12 gives the label of
// post 12 after the word Poste, and the transfere-par parameter is looked up the same way but
// without that word. source_nom stays empty because the name did not come from the switchboard.
TEST_F(Machine, AppelStandardSansNomPrendLeLibelleDuPoste) {
    t.libelles_postes["12"] = "Accueil";
    t.libelles_postes["p7"] = "Secrétariat";
    recu_standard("e1", "sip:12@pbx.example;transfere-par=p7;organisation=o1", std::nullopt);
    EXPECT_EQ(appel("e1").vue.nom, "Poste Accueil");
    EXPECT_FALSE(appel("e1").vue.source_nom);
    EXPECT_EQ(appel("e1").vue.transfere_par, "Secrétariat");
    // The same kind of parameters on an account that is not the switchboard's: organisation and
    // agence are ignored, so a caller on another account cannot set them.
    evt(m::AppelRecuSurCompte{
        "e2", "sip:12@autre.example;organisation=o1;agence=A", "sip:moi@autre.example", {}});
    EXPECT_FALSE(appel("e2").vue.via_standard);
    EXPECT_FALSE(appel("e2").vue.organisation);
    EXPECT_FALSE(appel("e2").vue.agence_appelee);
}

// An outgoing call refused before any answer puts its message first in the effects. The call is
// named by its name when it has one, otherwise by the user part of its address, as 0699 below.
TEST_F(Machine, EchecDAppelSortantParLeStandard) {
    auto& a = creer_appel(t, Sens::sortant, "sip:0612345678@pbx.example", std::nullopt, std::string("Dupont"),
                          t0_evenements);
    a.via_compte_standard = true;
    a.id_moteur = "s1";
    auto e = evt(m::AppelTermine{"s1", "486 Busy Here"}, 3000);
    EXPECT_EQ(decrire(e)[0], "Message Appel vers Dupont non abouti : occupé.");
    EXPECT_EQ(ligne(e).issue, IssueAppel::occupe);

    // Two live calls on the switchboard account change the meaning of the next refusal: with them
    // open, the 600 answer is told as the limit of two calls and not as a busy line.
    sortant_etabli("x1", "sip:1@pbx.example", true);
    sortant_etabli("x2", "sip:2@pbx.example", true);
    auto& b =
        creer_appel(t, Sens::sortant, "sip:0699@pbx.example", std::nullopt, std::nullopt, t0_evenements);
    b.via_compte_standard = true;
    b.id_moteur = "s2";
    EXPECT_EQ(decrire(evt(m::AppelTermine{"s2", "600 Busy Everywhere"}))[0],
              "Message Appel vers 0699 non abouti : vous avez déjà deux appels en cours.");
}

// An address no SIP answer came from ends with a text, through any account; a SIP answer the table does not
// know, an audio failure, the user's own hang-up, a transfer or a replacement do not.
TEST_F(Machine, AdresseInjoignableSignalee) {
    // The counter gives each case its own engine id, because the table is not cleared between
    // turns and an end for an already closed call would give nothing.
    int n = 0;
    for (const auto& [detail, signale] : std::initializer_list<std::pair<const char*, bool>>{
             {"Connection refused", true},
             {"Connection timed out", true},
             {"No route to host", true},
             {"499 Whatever", false},
             {"Connection reset by user", false},
             {"Operation not supported", false},
             // The other side transferred it, another call took its place: reached, not unreachable.
             {"Call transfered by peer", false},
             {"Call replaced", false},
         }) {
        const auto id = "u" + std::to_string(++n);
        auto& a = creer_appel(t, Sens::sortant, "sip:bob@injoignable.example", std::nullopt,
                              std::string("Bob"), t0_evenements);
        a.id_moteur = id;
        const auto effets = decrire(evt(m::AppelTermine{id, detail}));
        const bool message =
            std::find(effets.begin(), effets.end(),
                      "Message Appel vers Bob non abouti : adresse injoignable.") != effets.end();
        EXPECT_EQ(message, signale) << detail;
    }
}

// The engine dropped a call whose transfer failed: the text says the call was lost.
TEST_F(Machine, AppelCoupeApresTransfertEchoue) {
    sortant_etabli("c1", "sip:1@x", false).vue.nom = "Martin";
    // The SIP code is read after the fixed prefix: 486 gives the same word for busy as a refused
    // call. The message goes before FIN and Historique.
    EXPECT_EQ(decrire(evt(m::AppelTermine{"c1", "refer failed, call dropped: 486 Busy Here"})),
              (V{"Message Le transfert a échoué (occupé) et le moteur SIP a coupé l'appel avec Martin.",
                 "FIN", "Historique"}));
}

// The customer's call of an attended transfer ends: through its transfer (the other side's, or its own that
// failed, whether or not the failure was told before), the colleague's consultation is hung up; otherwise it
// stays.
TEST_F(Machine, ConsultationRaccrocheeQuandLAppelSeTransfere) {
    // Numbers the pairs c1 and k1, c2 and k2 and so on, since the calls of earlier turns stay in
    // the table.
    int n = 0;
    for (const auto& [raison, raccrochee] : std::initializer_list<std::pair<const char*, bool>>{
             {"transfer failed", true},
             {"refer failed, call dropped: 486 Busy Here", true},
             {"Call transfered by peer", true},
             {"Connection reset by peer", false},
             {"486 Busy Here", false},
         }) {
        const auto client = "c" + std::to_string(++n);
        const auto collegue = "k" + std::to_string(n);
        auto& a = sortant_etabli(client, "sip:0611@x", false);
        a.vue.phase = PhaseAppel::transfert;
        // Copied before the second call is added, and the first call is then found again through
        // par_id, so nothing relies on the reference a once the list has grown.
        const auto id_client = a.vue.id;
        auto& b = sortant_etabli(collegue, "sip:201@x", false);
        b.consultation_de = id_client;
        t.par_id(id_client)->transfert_assiste =
            TransfertAssiste{"sip:201@x", b.vue.id, t0_evenements, false, false};
        const auto effets = decrire(evt(m::AppelTermine{client, raison}));
        const bool raccroche = std::find(effets.begin(), effets.end(), "Raccrocher " + collegue) != effets.end();
        EXPECT_EQ(raccroche, raccrochee) << raison;
        // The link is cleared in all five cases, also when the consultation goes on: the call it
        // referred to has ended.
        EXPECT_FALSE(appel(collegue).consultation_de) << raison;
    }
}

TEST_F(Machine, TextesDEchecDAppel) {
    // Goes through lire_fermeture like a real close, so the reading of the reason and the choice
    // of the text are checked together.
    const auto echec = [](std::string_view raison, int genre, bool sortie_fermee) {
        return texte_echec_appel(m::lire_fermeture(raison), genre, false, sortie_fermee);
    };
    EXPECT_EQ(echec("403 Forbidden", 0, false), "poste d'un autre cabinet.");
    // The same 403 as above; only the genre and the closed-outgoing flag differ, and they change
    // the text entirely.
    EXPECT_EQ(echec("403 Forbidden", 2, true),
              "appels vers l'extérieur pas encore ouverts par le cabinet. Les urgences restent joignables.");
    // Two 503 answers are told apart by the words after the code: the limit text gives the
    // subscription message, while the standard phrase gives the one about lines.
    EXPECT_EQ(echec("503 limite d'appels", 2, false),
              "limite d'appels sortants simultanés de votre abonnement atteinte.");
    EXPECT_EQ(echec("503 Service Unavailable", 2, false), "aucune ligne du cabinet disponible pour appeler.");
    // No text at all, not an empty one: a hang-up by the user and a code without a known meaning
    // must leave the caller of this function with nothing to show.
    EXPECT_EQ(echec("Connection reset by user", 2, false), std::nullopt);
    EXPECT_EQ(echec("499 x", 2, false), std::nullopt);
    EXPECT_EQ(texte_echec_transfert("487 Request Terminated"), "sans réponse");
    // A reason that matches nothing known is passed through, cut to 60 characters: 70 letters in,
    // 60 out.
    EXPECT_EQ(texte_echec_transfert(std::string(70, 'z')), std::string(60, 'z'));
    // The name is trimmed and the number loses its spaces. A name made only of spaces counts as no
    // name, so with no number either the last case falls back to the hidden-number text.
    EXPECT_EQ(nom_appelant_affiche(std::string(" Dupont "), std::string("06 11")), "Dupont · 0611");
    EXPECT_EQ(nom_appelant_affiche(std::nullopt, std::string("contact-7")), "Poste du cabinet");
    EXPECT_EQ(nom_appelant_affiche(std::string("  "), std::nullopt), "Numéro masqué");
}

TEST_F(Machine, CoupureRtpSignaleeUneFois) {
    auto& a = sortant_etabli("e1", "sip:1@x", false);
    a.vue.nom = "Martin";
    EXPECT_EQ(decrire(evt(m::AppelTermine{"e1", "RTP Timeout"}))[0],
              "Message Appel avec Martin terminé : plus aucune voix reçue depuis 30 s (connexion perdue).");
    auto& b = sortant_etabli("e2", "sip:1@x", false);
    // Marks the loss of sound as already told, so the same close gives only the end of the call.
    // The lower-case reason also shows that case does not matter.
    b.coupure_signalee = true;
    EXPECT_EQ(decrire(evt(m::AppelTermine{"e2", "rtp timeout"})), (V{"FIN", "Historique"}));
}

TEST_F(Machine, FermetureFauteDePeripheriqueAudio) {
    const std::string texte =
        "Message Aucun périphérique audio utilisable : l'appel avec Martin a été coupé. Branchez un micro et "
        "un "
        "haut-parleur, ou choisissez-les dans Réglages › Audio.";
    int n = 0;
    // Three wordings of one failure give one message, each on a new established call.
    for (const char* detail : {"Unknown error -2", "No such device", "Operation not supported"}) {
        const auto id = "a" + std::to_string(++n);
        sortant_etabli(id, "sip:1@x", false).vue.nom = "Martin";
        EXPECT_EQ(decrire(evt(m::AppelTermine{id, detail})), (V{texte, "FIN", "Historique"})) << detail;
    }
    // The same failure on an incoming call that was never answered also gives the message, again
    // whatever the case of the reason.
    recu("e1", "sip:0611223344@pbx.example", std::string("Martin"));
    EXPECT_EQ(decrire(evt(m::AppelTermine{"e1", "unknown error -2"}))[0], texte);
    // a1 was closed in the loop above: a second end for it gives neither a message nor a second
    // history line.
    EXPECT_EQ(decrire(evt(m::AppelTermine{"a1", "Unknown error -2"})), V{});
    sortant_etabli("e2", "sip:1@x", false);
    // The error number must match as a whole: -22 begins like -2 but is another error, and a test
    // on the prefix alone would blame the audio devices.
    EXPECT_EQ(decrire(evt(m::AppelTermine{"e2", "Unknown error -22"})), (V{"FIN", "Historique"}));
}

TEST_F(Machine, Qualite) {
    sortant_etabli("e1", "sip:1@x", false);
    struct Cas {
        double perte, gigue, rtt;
        QualiteAppel q;
    };
    // The worst of the three measures decides. Loss of 1.4 is still good and 1.5 is average; a
    // round trip of 500 or a jitter of 60 is bad even when the other two are zero. The last case
    // has loss just under 5 and a round trip of 250, both average.
    for (auto c : {Cas{1.4, 29, 249, QualiteAppel::bonne}, Cas{1.5, 29, 249, QualiteAppel::moyenne},
                   Cas{0, 0, 500, QualiteAppel::mauvaise}, Cas{0, 60, 0, QualiteAppel::mauvaise},
                   Cas{4.9, 0, 250, QualiteAppel::moyenne}}) {
        evt(m::MesuresRtcp{"e1", c.perte, c.gigue, c.rtt});
        EXPECT_EQ(appel("e1").vue.qualite, c.q) << c.perte << " " << c.gigue << " " << c.rtt;
    }
    // New measures replace the previous ones; they are not averaged over the call.
    EXPECT_EQ(appel("e1").vue.mesures, (MesuresAppel{4.9, 0, 250}));
}

TEST_F(Machine, TransfertEchoue) {
    recu_standard("e1");
    auto& a = appel("e1");
    a.vue.decroche_le = maintenant_rfc3339(t0_evenements);
    a.vue.phase = PhaseAppel::transfert;
    a.transfert_en_cours = "sip:contact-7@pbx.example";
    // The call is muted when the transfer fails. The first expected effect takes the mute off,
    // otherwise the user would resume the call without being heard.
    a.vue.muet = true;
    auto e = evt(m::TransfertEchoue{"e1", "404 Not Found"});
    // The engine is asked to unmute and then to hold, before anything is told to the user. The 404
    // is explained by the directory because the transfer target is a contact.
    EXPECT_EQ(
        decrire(e),
        (V{"Muet e1 non", "Attente e1 oui",
           "Notification Transfert sans réponse | Cabinet Test vous revient : l'appel est en attente.",
           "Message Le transfert a échoué (contact introuvable dans l'annuaire du cabinet de cet appel : "
           "retiré, ou d'un autre cabinet). L'appel vous revient, en attente."}));
    EXPECT_EQ(appel("e1").vue.phase, PhaseAppel::attente);

    auto& b = sortant_etabli("e2", "sip:1@x", false);
    // A reason without a SIP code is put into the message as it is. back() reads the last effect,
    // where the message stands.
    b.transfert_en_cours = "0612";
    EXPECT_EQ(decrire(evt(m::TransfertEchoue{"e2", "Temps dépassé"})).back(),
              "Message Le transfert a échoué (Temps dépassé). L'appel vous revient, en attente.");
}

// The other side transferred the call: the user reads that transfer; the peer's target is shown only when it
// is a plain short text; the call itself is left as it is.
TEST_F(Machine, TransfertParLeCorrespondant) {
    sortant_etabli("e1", "sip:1@x", false).vue.nom = "Martin";
    EXPECT_EQ(decrire(evt(m::Transfert{"e1", "<sip:201@pbx.example>"})),
              V{"Message Martin a transféré l'appel vers 201 : votre téléphone l'appelle."});
    // The %0A in the address decodes to a line break, so the target is not shown and the message
    // speaks of another number. Text sent by the other side thus cannot break the user's message.
    EXPECT_EQ(decrire(evt(m::Transfert{"e1", "<sip:20%0A1@pbx.example>"})),
              V{"Message Martin a transféré l'appel vers un autre numéro : votre téléphone l'appelle."});
    EXPECT_EQ(appel("e1").vue.phase, PhaseAppel::en_cours);
    // A call not answered is not transferred by its caller.
    recu("e2", "sip:0611223344@pbx.example", std::nullopt);
    EXPECT_EQ(decrire(evt(m::Transfert{"e2", "<sip:201@pbx.example>"})), V{});
}

// The target was chosen while the call was still dialling. When the answer comes, the call is
// muted and transferred at once.
TEST_F(Machine, TransfertAvantReponseDecrocheEnTete) {
    auto& a = creer_appel(t, Sens::sortant, "sip:1@x", std::nullopt, std::nullopt, t0_evenements);
    a.id_moteur = "e1";
    a.transfert_en_attente = "sip:9@x";
    auto e = evt(m::AppelEtabli{"e1"});
    EXPECT_EQ(decrire(e), (V{"DECROCHE", "Muet e1 oui", "Transferer e1 sip:9@x"}));
    // The phase does not show that the call was answered, yet the repeated AppelEtabli below gives
    // nothing: a second transfer must not be sent.
    EXPECT_EQ(appel("e1").vue.phase, PhaseAppel::numerotation);
    EXPECT_TRUE(evt(m::AppelEtabli{"e1"}).empty());
}

// Works on a call outside any table. An end 90,000 s after the answer is capped at 86,400 s, one
// day; an end 5 s before it gives 0 instead of wrapping round in the unsigned result.
TEST_F(Machine, DureeBornee) {
    Appel a;
    a.vue.decroche_le = maintenant_rfc3339(t0_evenements);
    a.fin = t0_evenements + 90'000'000;
    EXPECT_EQ(issue_et_duree(a, 0), (std::pair<uint64_t, IssueAppel>{86'400, IssueAppel::abouti}));
    a.fin = t0_evenements - 5000;
    EXPECT_EQ(issue_et_duree(a, 0).first, 0u);
    // An answer time that cannot be read counts as no answer at all, so the issue changes along
    // with the duration.
    a.vue.decroche_le = "pas une date";
    EXPECT_EQ(issue_et_duree(a, 0), (std::pair<uint64_t, IssueAppel>{0, IssueAppel::non_repondu}));
}

// With the country prefix set, the leading 0 is replaced: 0692000000 becomes +262692000000. The
// event must describe e2, not e1, which is ringing too.
TEST_F(Machine, CorpsSonnePourLaGestion) {
    t.indicatif = "+262";
    recu("e1", "sip:0692123456@x");
    auto e = recu("e2", "sip:0692000000@x");
    auto* d = trouver<effets::EvenementDorsaline>(e);
    ASSERT_TRUE(d);
    const auto& a = appel("e2");
    // The whole body is compared as text, so the order of the keys counts as well as their values.
    // The two ids are generated, hence spliced in from the record and the effect.
    EXPECT_EQ(d->corps,
              R"({"appel":{"debut":"2025-03-04T09:15:02.337Z","decrocheLe":null,"duree":null,"id":")" +
                  a.vue.id + R"(","issue":null,"numero":"+262692000000","sens":"entrant"},"idEvenement":")" +
                  d->id_evenement + R"(","type":"SONNE","version":"0.2.12"})");
    EXPECT_EQ(d->id_appel, a.vue.id);
}

TEST_F(Machine, EvenementsInconnusNeChangentRien) {
    recu("e1");
    // A full copy, compared at the end, so a change in any field that the comparison covers is
    // seen, not only a change in the number of calls.
    const auto avant = t.appels;
    for (m::EvenementMoteur e :
         {m::EvenementMoteur{m::AppelEtabli{"zz"}}, m::EvenementMoteur{m::AppelTermine{"zz", "x"}},
          m::EvenementMoteur{m::MesuresRtcp{"zz", 1, 1, 1}}, m::EvenementMoteur{m::TransfertEchoue{"zz", {}}},
          m::EvenementMoteur{m::AppelEnAttente{"zz"}},
          m::EvenementMoteur{m::EnregistrementFerme{"/nulle/part"}}})
        EXPECT_TRUE(evt(e).empty());
    EXPECT_EQ(t.appels, avant);
}

// The engine's stop ends every open call with its history line, and tells the user whom the cut calls were
// with.
TEST_F(Machine, MoteurArreteTermineLesAppelsOuverts) {
    recu("e1");
    sortant_etabli("e2", "sip:1@x", false);
    // One message names all the calls, ahead of the FIN and Historique pair of each. The ringing
    // call is named too, by its number, and the other by the user part of its address.
    EXPECT_EQ(decrire(evt(m::MoteurArrete{})),
              (V{"Message Le moteur SIP s'est arrêté : les appels avec 0611223344 et 1 ont été coupés.",
                 "FIN", "Historique", "FIN", "Historique"}));
    EXPECT_EQ(appel("e1").raison_fin, "moteur SIP arrêté");
    // The stop ends the calls but not the handling of events: a later voicemail count still gives
    // its effect.
    EXPECT_EQ(decrire(evt(m::MessagesEnAttente{3})), (V{"Messagerie"}));
}

TEST_F(Machine, FichiersDEnregistrement) {
    auto ecrire = [&](const std::string& nom) { return dossier.ecrire(nom, "RIFF"); };
    auto& a = sortant_etabli("e1", "sip:0611@pbx.example", false);
    // Answered 10 ms after the base and e2 20 ms after, so e2 is the most recently answered. The
    // order of creation alone would not settle which call a file goes to.
    a.vue.decroche_le = maintenant_rfc3339(t0_evenements + 10);
    auto& b = sortant_etabli("e2", "sip:0622@pbx.example", false);
    b.vue.decroche_le = maintenant_rfc3339(t0_evenements + 20);
    // Without a peer in the name: the most recently answered call lacking that direction.
    const auto f1 = ecrire("dump-enc.wav");
    EXPECT_TRUE(evt(m::EnregistrementOuvert{f1}).empty());
    EXPECT_EQ(appel("e2").fichiers.size(), 1u);
    const auto f2 = ecrire("dump2-enc.wav");
    // Another -enc file: e2 already has that direction, so it goes to e1, although e1 was answered
    // earlier.
    evt(m::EnregistrementOuvert{f2});
    EXPECT_EQ(appel("e1").fichiers.size(), 1u);
    // A peer in the name picks its call.
    const auto f3 = ecrire("x=>sip:0611@pbx.example-2025-03-04-09-15-02-dec.wav");
    evt(m::EnregistrementOuvert{f3});
    // The -dec ending gives voice 1, and the address after => selects e1 although e2, answered
    // later, also lacks that direction.
    EXPECT_EQ(appel("e1").fichiers.back().voie, 1);
    // A repeated notice adds nothing; a path outside the folder is ignored.
    evt(m::EnregistrementOuvert{f3});
    EXPECT_EQ(appel("e1").fichiers.size(), 2u);
    fakes::DossierTemporaire ailleurs;
    const auto dehors = ailleurs.ecrire("y-enc.wav", "RIFF");
    EXPECT_TRUE(evt(m::EnregistrementOuvert{dehors}).empty());
    // Ignored means left on disk too: only files of the recordings folder may be deleted by the
    // table.
    EXPECT_TRUE(std::filesystem::exists(dehors));
    // No answered call: the file is deleted.
    t.appels.clear();
    const auto f4 = ecrire("seul-enc.wav");
    // With no call to attach it to, nobody could find or remove the file later, so it is deleted
    // and the user is told.
    EXPECT_EQ(decrire(evt(m::EnregistrementOuvert{f4})),
              (V{"Message Un fichier audio sans appel a été effacé."}));
    EXPECT_FALSE(std::filesystem::exists(f4));
}

// The end of the call and the closing of its files come separately. Finalising any earlier could
// read a file the engine is still writing.
TEST_F(Machine, EnregistrementFinaliseQuandTousLesFichiersSontFermes) {
    auto& a = sortant_etabli("e1", "sip:0611@x", false);
    a.enregistrement_conserve = true;
    const auto enc = dossier.ecrire("a-enc.wav", "R");
    const auto dec = dossier.ecrire("a-dec.wav", "R");
    evt(m::EnregistrementOuvert{enc});
    evt(m::EnregistrementOuvert{dec});
    auto fin = evt(m::AppelTermine{"e1", "Connection reset by user"}, 1000);
    // The history line is written at the end of the call with the recording pending, as both files
    // are still open.
    EXPECT_EQ(ligne(fin).enregistrement, EtatEnregistrement::en_attente);
    EXPECT_FALSE(trouver<effets::FinaliserEnregistrement>(fin));
    EXPECT_TRUE(evt(m::EnregistrementFerme{enc}, 1100).empty());
    // The last close releases the finalising effect, with both files and the consent taken from
    // enregistrement_conserve. Closing the same file again gives nothing, so the work is not done
    // twice.
    auto e = evt(m::EnregistrementFerme{dec}, 1200);
    auto* f = trouver<effets::FinaliserEnregistrement>(e);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->consentement);
    EXPECT_EQ(f->fichiers.size(), 2u);
    EXPECT_TRUE(evt(m::EnregistrementFerme{dec}, 1300).empty());
}

// Never two calls heard at once outside a conference: of two calls answered one after the other, whichever
// answers first, the first stays live and the second waits on hold, asked of the engine.
TEST_F(Machine, AppelReponduPendantUnAutreAppelEnCoursMisEnAttente) {
    for (auto [premier, second] : {std::pair{"c1", "c2"}, std::pair{"c2", "c1"}}) {
        SCOPED_TRACE(premier);
        t.appels.clear();
        // Both calls are created in the same order in each turn; only the order of the answers
        // changes, which shows that the place in the list does not decide which call stays live.
        for (auto id : {"c1", "c2"}) {
            auto& a = creer_appel(t, Sens::sortant, std::string("sip:") + id + "@x", std::nullopt,
                                  std::nullopt, t0_evenements);
            a.id_moteur = id;
            a.vue.phase = PhaseAppel::numerotation;
        }
        EXPECT_EQ(decrire(evt(m::AppelEtabli{premier})), V{"DECROCHE"});
        // The hold request goes before DECROCHE, so the engine is asked to silence the second call
        // first.
        EXPECT_EQ(decrire(evt(m::AppelEtabli{second})),
                  (V{std::string("Attente ") + second + " oui", "DECROCHE"}));
        EXPECT_EQ(appel(premier).vue.phase, PhaseAppel::en_cours);
        EXPECT_EQ(appel(second).vue.phase, PhaseAppel::attente);
    }
}

// An outgoing call answered while the other call is held: engine 1.0 holds it by itself on the wire, and it
// is the call the user is with: its resume is asked of the engine, and it shows live.
TEST_F(Machine, AppelSortantReponduPendantUnAutreTenuRepris) {
    sortant_etabli("c1", "sip:1@x", false).vue.phase = PhaseAppel::attente;
    auto& b = creer_appel(t, Sens::sortant, "sip:2@x", std::nullopt, std::nullopt, t0_evenements);
    b.id_moteur = "c2";
    b.vue.phase = PhaseAppel::numerotation;
    // The opposite of the two live calls above: nobody else is being heard, so the request takes
    // the new call off hold, and c1 is left held.
    EXPECT_EQ(decrire(evt(m::AppelEtabli{"c2"})), (V{"Attente c2 non", "DECROCHE"}));
    EXPECT_EQ(appel("c2").vue.phase, PhaseAppel::en_cours);
    EXPECT_EQ(appel("c1").vue.phase, PhaseAppel::attente);
}

// A call answered from the window over a live customer, who waits on hold for it, then ended. Its caller's
// hang-up within 300 ms of the answer crossed the answer on the wire: the customer is taken back, the
// user is told that the caller hung up, and the line is a call nobody answered. Later (0.4 s, 5 s), or ended by
// the user, it was a call: the customer stays held, the user is told that the customer waits on hold, and the
// line says answered, for the whole seconds it lasted.
TEST_F(Machine, ReponseCroiseeParLeRaccrocherDeLAppelant) {
    const std::string croisee = "Message Cabinet Test a raccroché au moment où vous répondiez.";
    const std::string tenu = "Message Appel avec Cabinet Test terminé : l'appel avec 1 est toujours en attente.";
    // The limit is inclusive: 300 ms counts as crossed, 301 does not. Durations are whole seconds,
    // so 410 ms gives 0 and 6200 gives 6; a duration of 0 with an answered issue is therefore
    // valid. The same 60 ms ended by the user is never crossed.
    const struct {
        int64_t fin_ms;
        const char* raison;
        bool croisee;
        uint64_t duree;
    } cas[] = {
        {60, "Connection reset by peer", true, 0},    {300, "Connection reset by peer", true, 0},
        {301, "Connection reset by peer", false, 0},  {380, "Connection reset by peer", false, 0},
        {410, "Connection reset by peer", false, 0},  {6200, "Connection reset by peer", false, 6},
        {60, "Connection reset by user", false, 0},   {6200, "Connection reset by user", false, 6},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::to_string(c.fin_ms) + " " + c.raison);
        t.appels.clear();
        sortant_etabli("e0", "sip:1@x", false);
        recu("e1", "sip:0611223344@pbx.example", std::string("Cabinet Test"));
        // "Répondre": the customer held for that answer, which the engine then reports.
        auto& repondu = appel("e1");
        // Replays the steps of an answer from the window: hold the others, mark the answer as
        // asked, let the engine confirm the hold, then report the call established. The hold must
        // be tied to e1 through its id, or its end could not tell which customer was waiting for
        // it.
        EXPECT_EQ(decrire(tenir_les_autres(t, &repondu, repondu.vue.id)), V{"Attente e0 oui"});
        repondu.vue.decrocher_demande = true;
        EXPECT_TRUE(attente_repondue(t, "e0", std::nullopt).empty());
        evt(m::AppelEtabli{"e1"});

        const auto fin = evt(m::AppelTermine{"e1", c.raison}, c.fin_ms);
        const auto& l = ligne(fin);
        // The issue, the duration and the missed flag must agree: a crossed call is unanswered,
        // lasts 0 and is missed, although the engine did report it established.
        EXPECT_EQ(l.issue, c.croisee ? IssueAppel::non_repondu : IssueAppel::abouti);
        EXPECT_EQ(l.duree_secondes, c.duree);
        EXPECT_EQ(l.manque, c.croisee);
        const auto vues = decrire(fin);
        // The two messages exclude each other: exactly one of them appears in each case. Counting
        // also catches a message given twice.
        EXPECT_EQ(std::ranges::count(vues, croisee), c.croisee ? 1 : 0);
        EXPECT_EQ(std::ranges::count(vues, tenu), c.croisee ? 0 : 1);
        EXPECT_EQ(std::ranges::count(vues, "Attente e0 non"), c.croisee ? 1 : 0);
        // The phase follows the request: e0 is live only when the engine is asked to take it off
        // hold.
        EXPECT_EQ(appel("e0").vue.phase, c.croisee ? PhaseAppel::en_cours : PhaseAppel::attente);
        EXPECT_TRUE(appel("e0").ouvert());
    }
}

// The calls the user leaves on hold to talk with another are named when that other call ends and no call is
// live: held for an answer or for a call taken back from hold, one or several; nothing is said while another
// call is live, nor for a call that was not held for it, nor when the engine stops under every call.
TEST_F(Machine, AppelsTenusNommesALaFinDeLAppelPris) {
    // Each case prepares the table by itself and gives the event that ends e1, so different ways
    // of holding a call go through the same checks.
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
        m::EvenementMoteur fin;
        V messages;
    };
    // e0 and e2, two customers; e1 the call taken over them (answered from the window).
    auto deux_tenus_pour_e1 = [&] {
        sortant_etabli("e0", "sip:1@x", false);
        // Both customers are marked as in a conference before e1 is answered, so a single hold has
        // to cover the two of them, and the message has to name both.
        sortant_etabli("e2", "sip:2@x", false).vue.conference = true;
        appel("e0").vue.conference = true;
        recu("e1", "sip:0611223344@pbx.example", std::string("Cabinet Test"));
        tenir_les_autres(t, &appel("e1"), appel("e1").vue.id);
        appel("e1").vue.decrocher_demande = true;
        evt(m::AppelEtabli{"e1"});
    };
    const std::vector<Cas> cas = {
        {"une conférence tenue pour la réponse", deux_tenus_pour_e1,
         m::AppelTermine{"e1", "Connection reset by peer"},
         {"Message Appel avec Cabinet Test terminé : les appels avec 1 et 2 sont toujours en attente."}},
        {"un client tenu pour un appel repris",
         [&] {
             sortant_etabli("e0", "sip:1@x", false);
             // e1 starts on hold and is taken back by hand: e0 is held for a resumed call here,
             // not for an answered one.
             sortant_etabli("e1", "sip:3@x", false).vue.phase = PhaseAppel::attente;
             tenir_les_autres(t, &appel("e1"), appel("e1").vue.id);
             appel("e1").vue.phase = PhaseAppel::en_cours;
         },
         m::AppelTermine{"e1", "Connection reset by peer"},
         {"Message Appel avec 3 terminé : l'appel avec 1 est toujours en attente."}},
        {"un autre appel en cours",
         [&] {
             deux_tenus_pour_e1();
             // Added after the hold and therefore still live when e1 ends: the user is already
             // talking to someone and needs no reminder.
             sortant_etabli("e3", "sip:4@x", false);
         },
         m::AppelTermine{"e1", "Connection reset by peer"},
         {}},
        {"un client mis en attente par l'utilisateur avant",
         [&] {
             // Put on hold without tenir_les_autres, so nothing ties this hold to e1 and the end
             // of e1 says nothing about it.
             sortant_etabli("e0", "sip:1@x", false).vue.phase = PhaseAppel::attente;
             sortant_etabli("e1", "sip:3@x", false);
         },
         m::AppelTermine{"e1", "Connection reset by peer"},
         {}},
        // The call answered is first in the list: it ends before the customer it held.
        {"le moteur arrêté",
         [&] {
             // Created before e0 so that it also ends first when the engine stops. At that moment
             // e0 is still open and held, yet it must not be announced as waiting, since it is
             // about to end too.
             recu("e1", "sip:0611223344@pbx.example", std::string("Cabinet Test"));
             sortant_etabli("e0", "sip:1@x", false);
             tenir_les_autres(t, &appel("e1"), appel("e1").vue.id);
             appel("e1").vue.decrocher_demande = true;
             evt(m::AppelEtabli{"e1"});
         },
         m::MoteurArrete{},
         {"Message Le moteur SIP s'est arrêté : les appels avec Cabinet Test et 1 ont été coupés."}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        t.appels.clear();
        c.preparer();
        V messages;
        // Offset 2500 is well past the 300 ms of a crossed answer, so these are ordinary ends.
        // Only the messages are kept; the other effects differ between cases and are not the
        // subject here.
        for (const auto& v : decrire(evt(c.fin, 2500)))
            if (v.starts_with("Message ")) messages.push_back(v);
        EXPECT_EQ(messages, c.messages);
        EXPECT_FALSE(appel("e1").ouvert());
    }
}

TEST_F(Machine, ConsultationEtConference) {
    auto& a = sortant_etabli("e1", "sip:1@x", false);
    // The consultation has no call yet, only its target address. The outgoing call reported next
    // has the same address, and that is how the two get linked.
    a.transfert_assiste = TransfertAssiste{"sip:2@x", std::nullopt, t0_evenements, true, true};
    a.vue.phase = PhaseAppel::transfert;
    evt(m::AppelSortant{"e2", "sip:2@x"});
    auto& b = appel("e2");
    // The link is set on both sides: the consultation knows the customer's call, and the
    // customer's view shows the consultation.
    EXPECT_EQ(b.consultation_de, appel("e1").vue.id);
    EXPECT_EQ(appel("e1").vue.lie_a, b.vue.id);
    // The colleague's answer asks for the conference at once, and the customer's call leaves the
    // transfer phase for a live one.
    EXPECT_EQ(decrire(evt(m::AppelEtabli{"e2"})), (V{"DECROCHE", "Conference"}));
    // Nothing is marked before the engine has joined the calls.
    EXPECT_FALSE(appel("e1").vue.conference);
    EXPECT_FALSE(appel("e2").vue.conference);
    EXPECT_EQ(appel("e1").vue.phase, PhaseAppel::en_cours);
    EXPECT_EQ(verifier_conference(t, "inconnu").error(), "La conférence demande deux appels établis.");
}

// The engine's answer to a conference: accepted, the joined calls are marked and the held one is taken off
// hold only then; refused, none is and the held call, never taken off hold, shows held again; a call that
// ended meanwhile leaves no conference of one.
TEST_F(Machine, ReponseDuMoteurALaConference) {
    struct Cas {
        const char* nom;
        bool accepte;
        bool fin_pendant;
        bool marques;
        V effets;
        PhaseAppel phase_e2;
    };
    // In the third case e1 ends between the request and the answer: e2 is still taken off hold,
    // since the engine did accept, but it is not marked as in a conference.
    const std::vector<Cas> cas = {
        {"acceptée", true, false, true, {"Attente e2 non"}, PhaseAppel::en_cours},
        {"refusée", false, false, false, {}, PhaseAppel::attente},
        {"acceptée après la fin d'un appel", true, true, false, {"Attente e2 non"}, PhaseAppel::en_cours},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        t.appels.clear();
        sortant_etabli("e1", "sip:1@x", false);
        sortant_etabli("e2", "sip:2@x", false).vue.phase = PhaseAppel::attente;
        // Only checks and asks: the one effect is the request to the engine, and e2 stays held
        // until conclure_conference brings the answer.
        auto r = verifier_conference(t, appel("e1").vue.id);
        ASSERT_TRUE(r);
        EXPECT_EQ(decrire(*r), (V{"Conference"}));
        if (c.fin_pendant) evt(m::AppelTermine{"e1", "Connection reset by peer"}, 100);
        EXPECT_EQ(decrire(conclure_conference(t, c.accepte)), c.effets);
        EXPECT_EQ(appel("e2").vue.conference, c.marques);
        if (!c.fin_pendant) {
            EXPECT_EQ(appel("e1").vue.conference, c.marques);
        }
        EXPECT_EQ(appel("e2").vue.phase, c.phase_e2);
        EXPECT_EQ(appel("e1").vue.phase, c.fin_pendant ? PhaseAppel::termine : PhaseAppel::en_cours);
        // The answer is taken once.
        EXPECT_TRUE(conclure_conference(t, !c.accepte).empty());
        EXPECT_EQ(appel("e2").vue.conference, c.marques);
    }
}

// The end of a replaced call counts as a request to answer, dated at that end. The new branch
// comes at 1500, 1400 ms after the request at 100, within the two seconds, so it is accepted.
TEST_F(Machine, AppelRemplaceDecrocheAutomatiquementLaNouvelleBranche) {
    sortant_etabli("e1", "sip:0611@x", false);
    evt(m::AppelTermine{"e1", "Call replaced"}, 100);
    EXPECT_EQ(t.prise_demandee_le, t0_evenements + 100);
    EXPECT_EQ(decrire(recu("e2", "sip:0611@x", std::nullopt, 1500)),
              (V{"Accepter e2", "SONNE", "Identification 0611"}));
    sortant_etabli("e3", "sip:0611@x", false);
    // A reason close to the expected one does not count. The request made above was already used
    // up by e2, so an empty value here means that none was made.
    evt(m::AppelTermine{"e3", "Replaced"}, 100);
    EXPECT_FALSE(t.prise_demandee_le);
}

// The attended transfer fails with a fallback target set: the consultation is hung up first, then
// the customer's call is transferred straight to the fallback.
TEST_F(Machine, TransfertAssisteEchoueSeReplieSurLaCible) {
    auto& a = sortant_etabli("e1", "sip:1@x", false);
    a.transfert_assiste = TransfertAssiste{"sip:2@x", std::nullopt, t0_evenements, false, false};
    a.transfert_repli = "sip:9@x";
    evt(m::AppelSortant{"e2", "sip:2@x"});
    EXPECT_EQ(decrire(evt(m::TransfertEchoue{"e1", "500 Erreur"})),
              (V{"Raccrocher e2", "Transferer e1 sip:9@x"}));
    // Cleared once used, so a failure of the fallback itself cannot start the same transfer again.
    EXPECT_FALSE(appel("e1").transfert_repli);
}

// From the answer at 1000 to the end at 13,999 there are 12,999 ms, which gives 12: the duration
// is cut down, not rounded. The event body and the history line must show the same figure.
TEST_F(Machine, CorpsFinAvecDureeEtIssue) {
    recu("e1", "sip:+33612345678@x");
    evt(m::AppelEtabli{"e1"}, 1000);
    auto e = evt(m::AppelTermine{"e1", "Connection reset by peer"}, 13'999);
    auto* d = trouver<effets::EvenementDorsaline>(e);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type_evenement, "FIN");
    // Only parts of the body are searched for, since its ids are generated. A number already in
    // international form is left as it is.
    EXPECT_NE(d->corps.find(R"("decrocheLe":"2025-03-04T09:15:03.337Z","duree":12,)"), std::string::npos);
    EXPECT_NE(d->corps.find(R"("issue":"ABOUTI","numero":"+33612345678","sens":"entrant"})"),
              std::string::npos);
    EXPECT_EQ(ligne(e).duree_secondes, 12u);
}

TEST_F(Machine, DebutIllisibleEmpecheLaFermetureRetenue) {
    recu_standard("e1");
    // The end comes 100 ms after the registration, but with a start that cannot be read the call
    // is closed at once rather than kept waiting for a replacement.
    appel("e1").vue.debut = "illisible";
    evt(m::Inscription{std::nullopt, compte, true, false}, 100);
    EXPECT_EQ(decrire(evt(m::AppelTermine{"e1", "x"}, 200)), (V{"FIN", "Historique"}));
}

}  // namespace
}  // namespace tarvenn::coeur
