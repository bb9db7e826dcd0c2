// The engine commands each request becomes, the request frames on the wire, the refusal of control characters
// and white space, the reading of numbers in reply texts, and the kind of a refusal.
#include <gtest/gtest.h>

#include "moteur/commande_moteur.h"
#include "moteur/fermeture_appel.h"
#include "moteur/message_moteur.h"
#include "moteur/refus_moteur.h"
#include "moteur/trame.h"

namespace tarvenn::moteur {
namespace {

// One request beside the engine commands it must become. The vectors are compared whole, so the
// order of the pairs counts as much as their text.
struct CasCommande {
    CommandeMoteur commande;
    std::vector<PaireCommande> attendu;
};

// The table is the only list of requests here, so a new variant of CommandeMoteur is covered once
// it has a row. A variant with a flag or an optional value has a row for each form, because the
// form changes the command (`hold` or `resume`), its parameter (`yes` or `no`), or what the
// parameter holds.
TEST(CommandeMoteur, ChaqueVarianteDonneSesCommandesExactes) {
    const std::vector<CasCommande> cas = {
        {AjouterCompte{"<sip:a@b;transport=udp>;auth_pass=x y"},
         {{"uanew", "<sip:a@b;transport=udp>;auth_pass=x y"}}},
        {RetirerCompte{"sip:p-12@pbx.example:5070;transport=tcp"}, {{"uadel", "sip:p-12@pbx.example:5070"}}},
        {RetirerCompte{"sip:a@b"}, {{"uadel", "sip:a@b"}}},
        {ReglerStun{"stun:stun.example:3478", "sip:a@b;transport=udp"},
         {{"uastun", "sip:a@b stun:stun.example:3478"}}},
        {ReglerStun{std::nullopt, "sip:a@b;transport=udp"}, {{"uastun", "sip:a@b"}}},
        {RetirerTousComptes{}, {{"uadelall", ""}}},
        {Composer{"sip:15@pbx.example"}, {{"dial", "sip:15@pbx.example"}}},
        {Accepter{"c1"}, {{"accept", "c1"}}},
        {Raccrocher{"c1"}, {{"hangup", "c1"}}},
        {RefuserOccupe{"c0e9de8f331ad424"}, {{"hangup", "c0e9de8f331ad424 scode=486 reason=Busy"}}},
        {RaccrocherRemplace{"c1"}, {{"hangup", "c1 scode=487 reason=Replaced"}}},
        {ReglerInscription{3600, 18446744073709551615ull}, {{"uareg", "3600 18446744073709551615"}}},
        {Attente{"c1", true}, {{"hold", "c1"}}},
        {Attente{"c1", false}, {{"resume", "c1"}}},
        {Muet{"c1", true}, {{"callfind", "c1"}, {"mute", "yes"}}},
        {Muet{"c1", false}, {{"callfind", "c1"}, {"mute", "no"}}},
        {Dtmf{"c1", "12#A"}, {{"callfind", "c1"}, {"sndcode", "12#A"}}},
        {Transferer{"c1", "sip:7@x"}, {{"callfind", "c1"}, {"transfer", "sip:7@x"}}},
        {DebuterTransfertAssiste{"c1", "sip:7@x"}, {{"callfind", "c1"}, {"atransferstart", "sip:7@x"}}},
        {ExecuterTransfertAssiste{"c1"}, {{"callfind", "c1"}, {"atransferexec", ""}}},
        {AnnulerTransfertAssiste{}, {{"atransferabort", ""}}},
        {Conference{}, {{"conference", ""}}},
        {NePasDeranger{true}, {{"dnd", "yes"}}},
        {NePasDeranger{false}, {{"dnd", "no"}}},
        {Renvoi{"0612345678"}, {{"cfu", "0612345678"}}},
        {Renvoi{std::nullopt}, {{"cfu", ""}}},
        {ChoisirMicro{"alsa_input.usb-micro"}, {{"ausrc", "pulse,alsa_input.usb-micro"}}},
        {ChoisirHautParleur{"alsa_output.pci"}, {{"auplay", "pulse,alsa_output.pci"}}},
        {DiagnosticAudio{"c1"}, {{"callfind", "c1"}, {"audio_debug", ""}}},
    };
    for (const auto& c : cas) {
        auto obtenu = commandes_moteur(c.commande);
        // An assertion that stops the test, because the next line dereferences the result. The
        // variant's index is printed to find the failing row.
        ASSERT_TRUE(obtenu.has_value()) << "variante " << c.commande.index();
        EXPECT_EQ(*obtenu, c.attendu) << "variante " << c.commande.index();
    }
    EXPECT_EQ(commandes_quitter(), (std::vector<PaireCommande>{{"quit", ""}}));
}

TEST(CommandeMoteur, TramesDeRequeteOctetPourOctet) {
    // The number in front is the payload's length in bytes, and a comma closes the frame: the JSON
    // object here is 63 bytes long, braces included. The comparison is on text, so the order of
    // the keys is fixed too.
    EXPECT_EQ(encoder_trame(formuler_requete("callfind", "1-4598@127.0.0.1", "t1")),
              R"(63:{"command":"callfind","params":"1-4598@127.0.0.1","token":"t1"},)");
    EXPECT_EQ(encoder_trame(formuler_requete("mute", "yes", "t2")),
              R"(46:{"command":"mute","params":"yes","token":"t2"},)");
    EXPECT_EQ(encoder_trame(formuler_requete("hangup", "c0e9de8f331ad424 scode=486 reason=Busy", "t3")),
              R"(83:{"command":"hangup","params":"c0e9de8f331ad424 scode=486 reason=Busy","token":"t3"},)");
    EXPECT_EQ(encoder_trame(formuler_requete("quit", "", "t4")),
              R"(43:{"command":"quit","params":"","token":"t4"},)");
    // Non-ASCII text stays raw UTF-8 with standard escaping; invalid bytes never make the writer fail.
    EXPECT_EQ(formuler_requete("uanew", "\"Hélène\" <sip:a@b>", "t5"),
              R"({"command":"uanew","params":"\"Hélène\" <sip:a@b>","token":"t5"})");
    // The byte 0xFF cannot occur in UTF-8 and comes out as U+FFFD, the three bytes EF BF BD. This
    // calls the writer directly; in a request the same byte is refused by commandes_moteur, as the
    // next test shows.
    EXPECT_EQ(formuler_requete("dial", "a\xff", "t6"),
              "{\"command\":\"dial\",\"params\":\"a\xEF\xBF\xBD\",\"token\":\"t6\"}");
}

TEST(CommandeMoteur, ControlesEtEspacesNAtteignentJamaisLeMoteur) {
    // A space matters as much as a line break, since the engine's parameters are separated by
    // spaces: `c1 scode=200` as a call id would add a status code to `hangup`. The rows also cover
    // DEL (0x7F), the control character U+0085 written as two UTF-8 bytes, and a byte that is not
    // UTF-8. An account line may hold spaces but no line feed.
    const std::vector<CommandeMoteur> refusees = {
        Composer{"sip:1@x\r\nquit"},
        Composer{"sip:1 @x"},
        Accepter{"c1\n"},
        Raccrocher{"c1 scode=200"},
        RefuserOccupe{"c\t1"},
        Muet{"c1\x01", true},
        Dtmf{"c1", "1\n2"},
        Transferer{"c1", "a b"},
        RetirerCompte{"sip:a@b\n"},
        ReglerStun{"stun:x y", "sip:a@b"},
        Renvoi{"06 12"},
        ChoisirMicro{"micro usb"},
        ChoisirHautParleur{"hp\x7f"},
        DiagnosticAudio{"c1\xC2\x85"},
        AjouterCompte{"<sip:a@b>;auth_pass=x\ny"},
        Accepter{"\xff"},
    };
    for (const auto& c : refusees) {
        auto r = commandes_moteur(c);
        ASSERT_FALSE(r.has_value()) << "variante " << c.index();
        EXPECT_EQ(r.error(), texte_parametre_refuse);
    }
    // A display name with spaces is part of an account line.
    EXPECT_TRUE(commandes_moteur(AjouterCompte{"\"Dr Hoarau\" <sip:a@b>;auth_pass=p"}).has_value());
    // A refused command is answered at once, without being queued.
    auto [emetteur, recepteur] = creer_canal<LotCommandes>();
    // Nothing serves the queue in this test, so the answer can only come from encoder_commande
    // itself; the empty queue is checked afterwards.
    auto reponse = encoder_commande(emetteur, Composer{"sip:1@x\n"});
    EXPECT_EQ(reponse.resultat(), ResultatCommande(std::unexpected(std::string(texte_parametre_refuse))));
    EXPECT_FALSE(recepteur.essayer_recevoir().has_value());
}

TEST(CommandeMoteur, FileFermeeRepondArreteAussitot) {
    auto [emetteur, recepteur] = creer_canal<LotCommandes>();
    // The receiver is closed before the command is sent. Conference has no parameter to refuse, so
    // the error below comes from the closed queue.
    recepteur.fermer();
    auto reponse = encoder_commande(emetteur, Conference{});
    EXPECT_EQ(reponse.resultat(), ResultatCommande(std::unexpected(std::string("moteur SIP arrêté"))));
}

// A refusal reaches the program as a kind: the engine's answer for a call it does not have, whatever follows
// it; the program's own refusals and the engine's others are shown as they are.
TEST(CommandeMoteur, GenreDuRefus) {
    // The missing call is recognised by the start of the text, so a leading space makes it
    // `autre`. The missing sound server needs the whole text: one space added at the end changes
    // the kind. A remote refusal starts with a status of exactly three digits, alone or followed
    // by a space: 488 and 603 count, while 200, 4880 and 48 do not.
    const std::vector<std::pair<std::string, GenreRefus>> cas = {
        {"call not found (id=c9)\n", GenreRefus::appel_introuvable},
        {"call not found", GenreRefus::appel_introuvable},
        {std::string(raison_serveur_son_absent), GenreRefus::serveur_son_absent},
        {std::string(raison_serveur_son_absent) + " ", GenreRefus::autre},
        {texte_moteur_arrete, GenreRefus::autre},
        {texte_moteur_deconnecte, GenreRefus::autre},
        {"could not find call", GenreRefus::autre},
        {" call not found", GenreRefus::autre},
        {"", GenreRefus::autre},
        // The other side's answer on the wire, as the engine gateway hands it on.
        {"488 Not Acceptable Here", GenreRefus::refus_distant},
        {"491 Request Pending", GenreRefus::refus_distant},
        {"603", GenreRefus::refus_distant},
        {"200 OK", GenreRefus::autre},
        {"4880 Not Acceptable Here", GenreRefus::autre},
        {"48 Not Acceptable Here", GenreRefus::autre},
    };
    for (const auto& [texte, genre] : cas)
        EXPECT_EQ(genre_refus(texte), genre) << texte;
}

TEST(CommandeMoteur, LireNombreApres) {
    // The sample holds a negative number, a number ended by the end of the text, a label with a
    // unit but no digits, and a malformed number.
    const std::string texte =
        "  member 0xf929e9e3: lost=-3 Jitter=1.2.3ms RTT=ms\n IP=127.0.0.1:16000 psent=0 rcvd=199\n "
        "seq_put=24488";
    EXPECT_EQ(lire_nombre_apres(texte, "lost="), -3.0);
    EXPECT_EQ(lire_nombre_apres(texte, "rcvd="), 199.0);
    EXPECT_EQ(lire_nombre_apres(texte, "seq_put="), 24488.0);
    // `1.2.3` is refused as a whole; reading it as 1.2 would pass off a damaged measure as a real
    // one.
    EXPECT_EQ(lire_nombre_apres(texte, "Jitter="), std::nullopt);
    EXPECT_EQ(lire_nombre_apres(texte, "RTT="), std::nullopt);
    EXPECT_EQ(lire_nombre_apres(texte, "absent="), std::nullopt);
    // A unit stuck to the number is ignored, so `0.7ms` gives 0.7.
    EXPECT_EQ(lire_nombre_apres("Jitter=0.7ms", "Jitter="), 0.7);
}

}  // namespace
}  // namespace tarvenn::moteur
