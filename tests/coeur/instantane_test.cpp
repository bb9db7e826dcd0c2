// The snapshot: what it holds for a fixed state, its exact JSON text (shared with the interface's tests),
// and the etat command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include "cadre/etats.h"
#include "coeur/acces_coeur.h"
#include "coeur/commandes_coeur.h"
#include "coeur/construction_etat.h"
#include "coeur/essai_instantane.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/module_dorsaline.h"
#include "etat_arbre.h"
#include "postes/acces_postes.h"
#include "postes/module_postes.h"
#include "reglages/ecriture_reglages.h"

namespace tarvenn::coeur {
namespace {

// Everything that could vary between runs (call id, start time, measures) is given a set value, so
// the text can be compared byte for byte with a file.
TEST_F(InstantaneTest, TexteExactDUnEtatFixe) {
    {
        // The lock on the state ends with this block, before `construire_etat` reads the same
        // state.
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        auto& a = creer_appel(e->appels, Sens::entrant, "sip:0611223344@pbx.example", std::nullopt,
                              std::string("Dupont \"D\""), t0_instantane);
        // Replaces the id given by `creer_appel`, so the expected text does not depend on it.
        a.vue.id = "00000000-0000-4000-8000-000000000001";
        // JSON has no number for NaN, so the middle value fixes how an unknown measure is written.
        a.vue.mesures = MesuresAppel{1.5, std::numeric_limits<double>::quiet_NaN(), 20};
        a.vue.identification = EtatIdentification::en_cours;
        LigneHistorique manque;
        // `push_back` copies, so the same variable gives two lines: a missed call not yet seen,
        // then a missed call already seen. A count of missed calls would be 2, a count of unseen
        // ones 1.
        manque.manque = true;
        e->historique.push_back(manque);
        manque.vu = true;
        e->historique.push_back(manque);
        e->revision_historique = 7;
        e->messagerie_disponible = true;
    }
    *postes::occupant_poste(*coeur).verrouiller() = VueOccupant{};
    (*postes::annuaire_derive(*coeur).verrouiller())->poste.cabinets["o1"] = "Cabinet Un";
    const std::string texte = json_texte_etat(construire_etat(*coeur));
    // The text is kept in etat_fixe.json, which the interface's tests feed to the page's snapshot reader.
    // TARVENN_REECRIRE_ETAT_FIXE=1 writes this build's text there instead of comparing.
    if (std::getenv("TARVENN_REECRIRE_ETAT_FIXE")) {
        // Binary mode keeps the bytes identical on every platform, with no newline translation.
        std::ofstream(TARVENN_ETAT_FIXE, std::ios::binary) << texte << '\n';
        GTEST_SKIP() << "etat_fixe.json réécrit";
    }
    std::ifstream fichier(TARVENN_ETAT_FIXE, std::ios::binary);
    ASSERT_TRUE(fichier) << TARVENN_ETAT_FIXE;
    std::string attendu;
    // Reads up to the first newline, which is dropped, so the one added on rewriting is not
    // compared. The text itself must stay on a single line.
    std::getline(fichier, attendu);
    EXPECT_EQ(texte, attendu);
}

// One writer through a series of snapshots, each step changing the previous one: every text equals the tree
// built member by member, and a step rewrites exactly the members it changed (the others come from their
// kept texts).
TEST(EcritureEtatTest, TexteDeLArbreEtMembresRecrits) {
    using enum MembreEtat;
    // Quotes, a backslash, control characters and DEL, then two malformed UTF-8 sequences: a lead
    // byte followed by a parenthesis, and a three-byte character cut after two. The NUL is
    // appended as a separate string because inside the literal it would end the conversion to
    // `std::string`.
    const std::string difficile =
        "« \"guillemets\" »\\\t\n\x01\x1f\x7f" + std::string(1, '\0') + "\xc3(\xe2\x82";
    auto destinataire = [](std::string nom, std::string numero) {
        Destinataire d;
        d.nom = std::move(nom);
        d.numero = std::move(numero);
        return d;
    };
    // `changer` edits the snapshot left by the previous step, and `recrits` lists the members
    // whose revision must go up by one in this step.
    struct Etape {
        const char* nom;
        std::function<void(Instantane&)> changer;
        std::set<MembreEtat> recrits;
    };
    // Order matters: later steps edit `s.appels[0]`, which the third step adds. The first step
    // changes nothing yet expects all six members, because the writer has no kept text to reuse.
    const std::vector<Etape> etapes = {
        {"premier texte", [](Instantane&) {}, {standard, annuaire, appels, reglages, peripheriques, poste}},
        {"rien ne change", [](Instantane&) {}, {}},
        {"un appel",
         [](Instantane& s) {
             VueAppel a;
             a.id = "a1";
             a.numero = "0611223344";
             a.debut = "2025-03-04T09:15:02.337Z";
             a.mesures = MesuresAppel{1.5, 0.25, 20};
             a.note_transfert = NoteTransfert{"rappeler", "Martin"};
             a.source_nom = SourceNom::standard;
             s.appels.push_back(a);
         },
         {appels}},
        {"mesures de l'appel", [](Instantane& s) { s.appels[0].mesures->perte = 3; }, {appels}},
        {"annuaire de transfert des réglages",
         [&](Instantane& s) {
             // Only the settings are expected to be rewritten: the snapshot is edited directly
             // here, so the merged recipients of `annuaire` do not follow the settings' list.
             auto d = destinataire("Réglage", "200");
             d.agence = "Port";
             d.transferts_seulement = true;
             d.joignable = false;
             d.statut = StatutDestinataire{"Absent", "gris", "congés", std::nullopt, "revient lundi"};
             s.reglages.annuaire_transfert.push_back(d);
             s.reglages.reseau.turn_mot_de_passe = masque_turn;
         },
         {reglages}},
        {"annuaire",
         [&](Instantane& s) {
             auto agence = destinataire("Agence", "101");
             agence.genre = GenreDestinataire::agence;
             s.annuaire.destinataires = {destinataire("Standard", "100"), agence};
             s.annuaire.qor = "3900";
             s.annuaire.qor_organisations = {"o1", "o2"};
             s.annuaire.enregistrement_cabinet = ChoixEnregistrement::demande;
             s.annuaire.membres.push_back({"m1", "Léa", "Cabinet", "o1", std::nullopt, true});
         },
         {annuaire}},
        {"standard et sa fiche",
         [](Instantane& s) {
             s.standard.configure = true;
             s.standard.etat = EtatInscription::inscrit;
             s.standard.fiche = FichePoste{"c", "Accueil", "Accueil Port", {"a1"}, {"c1", "c2"}, false, true};
         },
         {standard}},
        {"périphériques",
         [](Instantane& s) {
             s.peripheriques.micros = {{"m", "Micro", true}};
             s.peripheriques.manquants = {"hautParleur"};
         },
         {peripheriques}},
        {"poste",
         [](Instantane& s) {
             LigneSortante l{"Etab", "Agence", "Cab", "0262000000", true, std::nullopt, "1 rue", false};
             s.poste.sortie = SortiePoste{"Etab", {l}, true, 3};
             s.poste.contacts.push_back({"Dr X", "médecin", {{"fixe", "0262"}}, {"a1"}, "c1", std::nullopt});
             s.poste.cabinets = {{"o1", "Un"}, {"o2", "Deux"}};
             s.poste.occupant = VueOccupant{true, "p1", OccupantRef{"u1", std::nullopt}, "18:00"};
             s.poste.messagerie = {true, 2, 9, "hors ligne"};
         },
         {poste}},
        {"petits membres écrits à chaque fois",
         [](Instantane& s) {
             // None of these belongs to the six members with a tracked revision, so the expected
             // set is empty although the text changes. The comparison with the tree is what
             // catches a stale value here.
             s.version = "9.9.9";
             s.inscription = {EtatInscription::echec, "refusé", "sip:a@b"};
             s.compte_sip = {true, "sip:a@b", "b"};
             s.dorsaline.statut.cabinet = "c";
             s.dorsaline.file_en_attente = 4;
             s.dorsaline.cle_identification = true;
             s.ne_pas_deranger = true;
             s.manques_non_vus = 3;
             s.messagerie.nouveaux = 5;
             s.simule = true;
             s.revision_historique = 12;
             s.confort = {true, "ok"};
         },
         {}},
        {"textes difficiles",
         [&](Instantane& s) {
             // Used as a value in the call, and as both key and value in the cabinets, since keys
             // need the same escaping.
             s.appels[0].nom = difficile;
             s.poste.cabinets[difficile] = difficile;
         },
         {appels, poste}},
        {"fiche client d'un appel",
         [](Instantane& s) {
             s.appels[0].client = CarteClientAppel{{{"nom", "Durand"}, {"contrats", {1, 2.5}}}, std::nullopt};
         },
         {appels}},
        {"gigue inconnue",
         [](Instantane& s) { s.appels[0].mesures->gigue = std::numeric_limits<double>::quiet_NaN(); },
         {appels}},
    };
    // The writer and the snapshot live through all the steps. With a new writer per step there
    // would be no kept text, and every member would be rewritten each time.
    EcritureEtat ecriture;
    Instantane s;
    for (const auto& etape : etapes) {
        SCOPED_TRACE(etape.nom);
        // The revisions are noted before the write, so the check at the end compares differences:
        // exactly 1 for a rewritten member and exactly 0 for the others. A member written twice in
        // one step fails too.
        std::map<MembreEtat, uint64_t> avant;
        for (auto m : {standard, annuaire, appels, reglages, peripheriques, poste})
            avant[m] = ecriture.revision(m);
        etape.changer(s);
        const std::string texte(ecriture.ecrire(s));
        // The reference is compact (indent -1) and keeps accents as UTF-8 instead of escaping
        // them. The `replace` handler turns malformed bytes into U+FFFD, where the default one
        // would throw on the difficult texts.
        const auto attendu =
            arbre::etat_en_arbre(s).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        // Parsing comes first: it throws if the writer produced invalid JSON, and it shows a
        // difference of content apart from one of spacing or escaping, which only the text
        // comparison below sees.
        EXPECT_EQ(nlohmann::ordered_json::parse(texte), nlohmann::ordered_json::parse(attendu));
        EXPECT_EQ(texte, attendu);
        // The one-call function must agree with a writer that has been reusing kept texts since
        // the first step.
        EXPECT_EQ(texte, json_texte_etat(s));
        for (auto [m, r] : avant)
            EXPECT_EQ(ecriture.revision(m) - r, etape.recrits.contains(m) ? 1u : 0u)
                << "membre " << static_cast<int>(m);
    }
}

// A publication whose text is the one the window was last sent sends it nothing; any change is sent whole,
// a text seen before but not the last one too. The modules are told of every snapshot built.
TEST_F(InstantaneTest, RienALaFenetreQuandRienNAChange) {
    int construits = 0;
    coeur->modules.suivre<evenements::InstantaneConstruit>(
        [&](Coeur&, const evenements::InstantaneConstruit&) { ++construits; });
    // The state's lock lasts only for this statement, so it is free again when `publier_etat`
    // runs.
    auto ne_pas_deranger = [&](bool actif) {
        tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.ne_pas_deranger_effectif = actif;
    };
    struct Etape {
        const char* nom;
        std::function<void()> changer;
        bool envoye;
    };
    // Four of the eight steps send a text, so the host ends with 4 texts after 8 publications.
    // Moving the clock by 60 000 ms alone sends nothing, so a value in the snapshot that followed
    // the time would break that step.
    const Etape etapes[] = {
        {"première publication", [] {}, true},
        {"rien de changé", [] {}, false},
        {"pause activée", [&] { ne_pas_deranger(true); }, true},
        {"rien de changé", [] {}, false},
        {"un appel", [&] { nouvel_appel(Sens::entrant); }, true},
        {"une minute plus tard", [&] { horloge->avancer(60'000); }, false},
        {"pause levée, texte d'une publication plus ancienne", [&] { ne_pas_deranger(false); }, true},
        {"rien de changé", [] {}, false},
    };
    std::size_t attendus = 0;
    int publications = 0;
    for (const auto& etape : etapes) {
        SCOPED_TRACE(etape.nom);
        etape.changer();
        publier_etat(*coeur);
        ++publications;
        if (etape.envoye) ++attendus;
        std::lock_guard v(hote->mutex);
        // An assertion that stops the test, because `back()` on an empty list would be undefined.
        ASSERT_EQ(hote->etats.size(), attendus);
        EXPECT_EQ(hote->etats.back(), json_texte_etat(construire_etat(*coeur)));
        // Counts a publication even when the window received nothing. The direct `construire_etat`
        // call just above does not raise the event: after the last step the count is 8, not 16.
        EXPECT_EQ(construits, publications);
    }
}

// The ages are 1900 ms, exactly 2000 ms, and minus 5000 ms for an end that lies in the future. Two
// calls remain, in the order they were added; the one of 2000 ms has reached the limit.
TEST_F(InstantaneTest, AppelsVisiblesDeuxSecondesApresLaFin) {
    nouvel_appel(Sens::entrant).fin = t0_instantane - 1900;
    nouvel_appel(Sens::sortant).fin = t0_instantane - 2000;
    nouvel_appel(Sens::sortant).fin = t0_instantane + 5000;
    auto s = construire_etat(*coeur);
    ASSERT_EQ(s.appels.size(), 2u);
    EXPECT_EQ(s.appels[0].sens, Sens::entrant);
    EXPECT_EQ(s.appels[1].sens, Sens::sortant);
}

// The snapshot shows the mask from the state's flag and never asks the vault (a locked keyring changes
// nothing).
TEST_F(InstantaneTest, MotDePasseTurnMasque) {
    // Builds a new snapshot at each call, so every check sees the state as it is at that point.
    auto texte = [&] { return json_texte_etat(construire_etat(*coeur)); };
    coffre->secrets["turn-mot-de-passe"] = "un secret très long";
    // The vault holds the password but the state's flag is not set: the key is left out of the
    // text altogether, not written empty.
    EXPECT_EQ(texte().find("turnMotDePasse"), std::string::npos);
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->turn_mot_de_passe_present = true;
    // From here a read of the vault fails, so a mask that still shows can only come from the flag.
    coffre->lecture_en_erreur = true;
    auto s = construire_etat(*coeur);
    // Eight dots for a longer secret: the mask does not give away its length.
    EXPECT_EQ(s.reglages.reseau.turn_mot_de_passe, "••••••••");
    EXPECT_NE(texte().find(R"("turnMotDePasse":"••••••••")"), std::string::npos);
    EXPECT_EQ(texte().find("secret"), std::string::npos);
}

// Start-up could not read the vault: a publication asks it again on the blocking pool, and the mask shows
// once it answers.
TEST_F(InstantaneTest, PresenceTurnRedemandeeTantQueLeCoffreNAPasRepondu) {
    execution::Runtime runtime(1, 1);
    // The core keeps a plain pointer to a runtime local to this test, so it is stopped and then
    // unset before the test returns.
    coeur->runtime = &runtime;
    coffre->secrets["turn-mot-de-passe"] = "s";
    publier_etat(*coeur);
    // The read ends on another thread, so the first snapshot may come without the mask. The test
    // publishes only once: the snapshot that shows it is one the core publishes itself after the
    // answer.
    EXPECT_TRUE(hote->attendre([](HoteFactice& h) {
        return !h.instantanes.empty() &&
               h.instantanes.back().reglages.reseau.turn_mot_de_passe == masque_turn;
    }));
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*coeur).verrouiller()->turn_mot_de_passe_present, true);
    runtime.arreter();
    coeur->runtime = nullptr;
}

// While the keyring stays locked, a burst of publications asks it once, and the next read waits 30 s.
TEST_F(InstantaneTest, TrousseauVerrouilleLuAuPlusUneFoisParTrenteSecondes) {
    execution::Runtime runtime(1, 1);
    coeur->runtime = &runtime;
    coffre->lecture_en_erreur = true;
    // Waiting for the pool makes the count of reads exact: without it, a check could run before
    // the read had started.
    auto publier = [&] {
        publier_etat(*coeur);
        // The pool has one thread: this runs once a read the publication posted is over.
        asio::post(runtime.pool_bloquant(), asio::use_future).get();
    };
    // The clock does not move during these ten publications, so only the first may read the vault.
    for (int i = 0; i < 10; ++i)
        publier();
    EXPECT_EQ(coffre->lectures, 1u);
    // One millisecond short of the delay, counted on the manual clock: still one read. The next
    // millisecond reaches 30 000 and allows the second, and the publication after it, at the same
    // instant, adds none.
    horloge->avancer(29'999);
    publier();
    EXPECT_EQ(coffre->lectures, 1u);
    horloge->avancer(1);
    publier();
    publier();
    EXPECT_EQ(coffre->lectures, 2u);
    runtime.arreter();
    coeur->runtime = nullptr;
}

TEST_F(InstantaneTest, DestinatairesFusionnesEtBornes) {
    auto& derive = postes::annuaire_derive(*coeur);
    auto destinataire = [](std::string nom, std::string numero) {
        Destinataire d;
        d.nom = std::move(nom);
        d.numero = std::move(numero);
        return d;
    };
    (*derive.verrouiller())->destinataires_standard.push_back(destinataire("Standard", "100"));
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        e->reglages.annuaire_transfert.push_back(destinataire("Réglage", "100"));
        // The numbers run from 0 to 249 and meet 100 again, already given by the switch and by the
        // first settings entry. That leaves 250 distinct numbers, more than the 200 kept.
        for (int i = 0; i < 250; ++i)
            e->reglages.annuaire_transfert.push_back(destinataire("n", std::to_string(i)));
    }
    auto s = construire_etat(*coeur);
    ASSERT_EQ(s.annuaire.destinataires.size(), 200u);
    EXPECT_EQ(s.annuaire.destinataires[0].nom, "Standard");
    // Each flag tells whether its source gave recipients: the switch gave one, the link to the
    // backend none.
    EXPECT_TRUE(s.annuaire.standard);
    EXPECT_FALSE(s.annuaire.dorsaline);
    auto texte = json_texte_etat(s);
    // The closing brace right after `genre` shows that fields left unset are not written.
    EXPECT_NE(texte.find(R"({"nom":"Standard","numero":"100","genre":"conseiller"})"), std::string::npos);

    // Snapshots share the merge while its sources stay the same, and follow any change to them, including
    // past the 200 kept.
    auto suivant = construire_etat(*coeur);
    // Compares addresses, not contents: the second snapshot must hold the very same list, not an
    // equal copy.
    EXPECT_EQ(&suivant.annuaire.destinataires.vecteur(), &s.annuaire.destinataires.vecteur());
    using Changement = std::function<void(EtatCoeur&, std::vector<Destinataire>&)>;
    // The changes touch each of the three sources: a new name under the same number, a duplicate
    // at the far end, a removal inside the kept part, a new member, an emptied source, and a list
    // cut to 3, which brings the merge well under 200.
    const std::vector<Changement> changements{
        [](EtatCoeur&, std::vector<Destinataire>& standard) { standard[0].nom = "Accueil"; },
        [](EtatCoeur& e, std::vector<Destinataire>&) {
            e.reglages.annuaire_transfert.push_back(e.reglages.annuaire_transfert.back());
        },
        [](EtatCoeur& e, std::vector<Destinataire>&) {
            e.reglages.annuaire_transfert.erase(e.reglages.annuaire_transfert.begin() + 5);
        },
        [this](EtatCoeur& e, std::vector<Destinataire>&) {
            auto lien = dorsaline::lien_dorsaline(*coeur).verrouiller();
            // Copied, changed and put back as a new shared list, since snapshots may still hold
            // the old one. The entry added also stays in the settings, so the same number then
            // comes from two sources.
            auto membres = lien->membres.vecteur();
            membres.push_back(e.reglages.annuaire_transfert[9]);
            lien->membres = commun::ListePartagee(std::move(membres));
        },
        [](EtatCoeur&, std::vector<Destinataire>& standard) { standard.clear(); },
        [](EtatCoeur& e, std::vector<Destinataire>&) { e.reglages.annuaire_transfert.resize(3); },
    };
    for (std::size_t i = 0; i < changements.size(); ++i) {
        // Works on a copy that is written back afterwards, so the directory's lock is never held
        // together with the state's.
        auto standard = (*derive.verrouiller())->destinataires_standard;
        {
            auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
            changements[i](*e, standard);
        }
        (*derive.verrouiller())->destinataires_standard = standard;
        const auto apres = construire_etat(*coeur);
        const auto membres = dorsaline::copie_membres_dorsaline(*coeur);
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        // The expected list is merged afresh from the sources, in order of priority: switch,
        // members, settings. The state stays locked while its settings are read through a pointer.
        EXPECT_EQ(apres.annuaire.destinataires.vecteur(),
                  fusionner_destinataires({&standard, &membres.vecteur(), &e->reglages.annuaire_transfert}))
            << "changement " << i;
    }
}

// The stations' derived directory reaches the snapshot; its assistant comes before the settings' number.
TEST_F(InstantaneTest, AnnuaireDerivePartDesPostes) {
    // The spaces around the number are trimmed in the snapshot. This value stays set below, where
    // the stations' assistant must win over it.
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.numero_qor = " 3900 ";
    EXPECT_EQ(construire_etat(*coeur).annuaire.qor, "3900");
    {
        auto derive = postes::annuaire_derive(*coeur).verrouiller();
        (*derive)->qor_annuaire = "sip:qor@pbx.example";
        (*derive)->qor_organisations = {"o1"};
        (*derive)->enregistrement_cabinet = ChoixEnregistrement::jamais;
        (*derive)->membres.push_back({"m1", "Léa", "Cabinet", "o1", std::nullopt, true});
    }
    const auto s = construire_etat(*coeur);
    EXPECT_EQ(s.annuaire.qor, "sip:qor@pbx.example");
    EXPECT_EQ(s.annuaire.qor_organisations, (std::vector<std::string>{"o1"}));
    EXPECT_EQ(s.annuaire.enregistrement_cabinet, ChoixEnregistrement::jamais);
    ASSERT_EQ(s.annuaire.membres.size(), 1u);
    EXPECT_EQ(s.annuaire.membres[0].nom, "Léa");
    // Members of the derived directory do not count as switch recipients, whose list is empty
    // here.
    EXPECT_FALSE(s.annuaire.standard);
}

// An empty list of devices reports nothing missing. In the first call there are no microphones, so
// `micro-usb` is not reported; ` casque ` matches once trimmed, and only `absent` is missing. In
// the second the outputs are empty, so only the microphone is reported.
TEST_F(InstantaneTest, PeripheriquesManquants) {
    ChoixPeripheriques choix{std::string("micro-usb"), std::string(" casque "), std::string("absent")};
    std::vector<audio::PeripheriqueAudio> sorties{{"casque", "Casque", true}};
    EXPECT_EQ(peripheriques_manquants(choix, {}, sorties), (std::vector<std::string>{"sonnerie"}));
    EXPECT_EQ(peripheriques_manquants(choix, {{"autre", "Autre", true}}, {}),
              (std::vector<std::string>{"micro"}));
}

TEST_F(InstantaneTest, CommandeEtatParLeRepartiteur) {
    execution::Runtime runtime(1, 1);
    commandes::Repartiteur repartiteur(std::make_shared<cadre::EtatsApplication>(), runtime);
    enregistrer_commandes_coeur(repartiteur, coeur);
    nouvel_appel(Sens::entrant);
    // Filled by the callback before `traiter` returns, because this command answers synchronously;
    // nothing here waits for it.
    std::optional<cadre::ReponseCommande> reponse;
    repartiteur.traiter(cadre::RequeteCommande{"main", "etat", nlohmann::ordered_json::object()},
                        [&](cadre::ReponseCommande r) { reponse = std::move(r); });
    // Checks both that an answer came and that it is not an error, since the lines below
    // dereference both levels.
    ASSERT_TRUE(reponse && *reponse);
    // The answer is an ordered JSON value, so dumping it again keeps the order of the keys and can
    // equal the text sent to the window.
    EXPECT_EQ((*reponse)->dump(), json_texte_etat(construire_etat(*coeur)));
    EXPECT_EQ((**reponse)["appels"][0]["nom"], "Dupont");
}

}  // namespace
}  // namespace tarvenn::coeur
