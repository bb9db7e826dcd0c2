// Finalisation of a call recording on a real data folder: the sealed FLAC checked with the flac and metaflac
// commands, the upload entry and its sealed queue, the history line's state, and the engine's WAV files.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "coeur/acces_coeur.h"
#include "commun/json_analyse.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/module_dorsaline.h"
#include "reglages/ecriture_listes.h"
#include "suivi/audio_appel.h"
#include "suivi/encodage_flac.h"
#include "suivi/enregistrement.h"
#include "suivi/outils_suivi.h"

namespace tarvenn::suivi {
namespace {

namespace fs = std::filesystem;
using coeur::FichierEnregistrement;

// Takes call recordings from WAV files to a sealed FLAC and its upload entry, then checks the
// result with outside tools: flac, metaflac and sha256sum must be installed. A test writes its WAV
// files first, since a successful finalisation deletes them, then opens the sealed file with the
// core's key and decodes it. One call id links the history line, the cabinet's consent, the sealed
// path and the upload entry. The history lives in the core state, the consents and uploads in the
// dorsaline link, each behind its own lock.
std::vector<std::uint8_t> charger_octets(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The constructor adds one history line in the waiting state, which finalisation updates and
// etat_historique reads at index 0; without it at(0) would throw.
class Finalisation : public ::testing::Test {
  protected:
    Finalisation() {
        LigneHistorique l;
        l.id = id;
        l.enregistrement = EtatEnregistrement::en_attente;
        tarvenn::coeur::etat_coeur(*essai.c).verrouiller()->historique.push_back(l);
    }

    // Writes one mono file in the engine's recordings folder, because finalisation does not seal a
    // file found elsewhere.
    std::string wav(const std::string& nom, const std::vector<int>& echantillons, int frequence,
                    int sous_format = SF_FORMAT_PCM_16) {
        auto chemin = (essai.en_cours() / nom).string();
        ecrire_wav(chemin, echantillons, 1, frequence, sous_format);
        return chemin;
    }
    EtatEnregistrement etat_historique() {
        return tarvenn::coeur::etat_coeur(*essai.c).verrouiller()->historique.at(0).enregistrement;
    }
    // Returns a copy made under the lock, so a test can read the entries after the lock is
    // released.
    std::vector<Televersement> file() {
        return dorsaline::lien_dorsaline(*essai.c).verrouiller()->televersements;
    }

    // The plain FLAC bytes of the sealed file, written beside it for the command-line checks.
    fs::path desceller() {
        auto scelle = charger_octets(chemin_enregistrement_scelle(essai.dossier.chemin(), id));
        auto clair = ouvrir_fichier_scelle(essai.cle, scelle);
        EXPECT_TRUE(clair.has_value());
        auto sortie = essai.dossier.chemin() / "essai.flac";
        // The stream is a temporary, closed at the end of this statement, so the whole file is
        // written out before a command reads it. Each call overwrites the same essai.flac.
        std::ofstream(sortie, std::ios::binary)
            .write(reinterpret_cast<const char*>(clair->data()), static_cast<std::streamsize>(clair->size()));
        return sortie;
    }

    // Left and right channels decoded by the flac command.
    std::pair<std::vector<std::int16_t>, std::vector<std::int16_t>> decoder(const fs::path& flac) {
        auto brut = flac.string() + ".raw";
        // Raw output has no header, just interleaved 16-bit little-endian samples. The -f option
        // lets a later pass replace the .raw file of an earlier one.
        auto s = executer("flac -s -d -f --force-raw-format --endian=little --sign=signed -o '" + brut +
                          "' '" + flac.string() + "'");
        EXPECT_EQ(s.code, 0) << s.texte;
        auto octets = charger_octets(brut);
        std::vector<std::int16_t> g, d;
        // Four bytes make one stereo frame. Bytes FE FF at the left position give 0xFFFE, 65534,
        // which the cast turns into -2.
        for (std::size_t i = 0; i + 3 < octets.size(); i += 4) {
            g.push_back(static_cast<std::int16_t>(octets[i] | (octets[i + 1] << 8)));
            d.push_back(static_cast<std::int16_t>(octets[i + 2] | (octets[i + 3] << 8)));
        }
        return {g, d};
    }

    CoeurEssai essai;
    const std::string id = "3f2b8c1e-0d4a-4b6e-9a7c-5e1f2d3c4b5a";
};

TEST_F(Finalisation, DeuxFluxDeFrequencesDifferentesDonnentUnFlacScelle) {
    dorsaline::lien_dorsaline(*essai.c).verrouiller()->accords_enregistrement[id] = true;
    // At 16 kHz, 10000 samples last 0.625 s; the 3000 sent at 8 kHz last 0.375 s, so the right
    // channel has to be filled up.
    std::vector<int> recu(10000), envoye(3000);
    for (std::size_t i = 0; i < recu.size(); ++i)
        recu[i] = static_cast<int>((i * 37) % 2000) - 1000;
    for (std::size_t i = 0; i < envoye.size(); ++i)
        envoye[i] = static_cast<int>((i * 91) % 6000) - 3000;
    const auto dec = wav("x-dec.wav", recu, 16000);
    const auto enc = wav("x-enc.wav", envoye, 8000);
    // The number beside a path gives its direction, 0 for sent and 1 for received. The received
    // stream goes to the left channel even though it is listed second.
    finaliser_enregistrement(*essai.c, {id, {{enc, 0}, {dec, 1}}, true});
    EXPECT_EQ(
        fs::status(chemin_enregistrement_scelle(essai.dossier.chemin(), id).parent_path()).permissions(),
        fs::perms::owner_all);

    auto flac = desceller();
    auto t = executer("flac -t -s '" + flac.string() + "'");
    EXPECT_EQ(t.code, 0) << t.texte;
    auto m = executer(
        "metaflac --show-min-blocksize --show-max-blocksize --show-sample-rate --show-channels --show-bps "
        "--show-total-samples '" +
        flac.string() + "'");
    // The file takes the higher of the two rates and the length of the longer stream. 10000
    // samples make two blocks of 4096 and one of 1808, but the header's minimum leaves out the
    // last block.
    EXPECT_EQ(m.texte, "4096\n4096\n16000\n2\n16\n10000\n");

    // Left = received as written; right = sent doubled by interpolation, then silence.
    auto [gauche, droite] = decoder(flac);
    ASSERT_EQ(gauche.size(), 10000u);
    for (std::size_t i = 0; i < recu.size(); ++i)
        ASSERT_EQ(gauche[i], recu[i]) << i;
    std::vector<std::int16_t> envoye16(envoye.begin(), envoye.end());
    auto attendu = reechantillonner(envoye16, 8000, 16000);
    // The 3000 sent samples become 6000, and 4000 zeros complete the channel.
    attendu.resize(10000, 0);
    EXPECT_EQ(droite, attendu);

    const auto entrees = file();
    ASSERT_EQ(entrees.size(), 1u);
    const auto clair = charger_octets(flac);
    EXPECT_EQ(entrees[0].id_appel, id);
    EXPECT_EQ(entrees[0].fichier, chemin_enregistrement_scelle(essai.dossier.chemin(), id).string());
    EXPECT_EQ(entrees[0].nom_fichier, "20250105-143000.flac");
    // Size and hash are those of the plain FLAC, not of the sealed file on disk.
    EXPECT_EQ(entrees[0].taille, clair.size());
    EXPECT_EQ(entrees[0].empreinte,
              executer("sha256sum '" + flac.string() + "' | cut -c1-64 | tr -d '\\n'").texte);
    EXPECT_TRUE(entrees[0].accepte);
    // In seconds, unlike the milliseconds nom_fichier_enregistrement takes; this instant is
    // 14:30:00 UTC on 5 January 2025, as the file name says.
    EXPECT_EQ(entrees[0].cree_le, 1'736'087'400);
    EXPECT_EQ(etat_historique(), EtatEnregistrement::en_attente);
    // The consent now lives in the upload entry only.
    EXPECT_FALSE(dorsaline::lien_dorsaline(*essai.c).verrouiller()->accords_enregistrement.contains(id));

    // The sealed queue holds the same entries, in the written form.
    essai.c->ecrivain.vider();
    auto queue =
        ouvrir_fichier_scelle(essai.cle, charger_octets(essai.dossier.chemin() / "televersements.kzv"));
    ASSERT_TRUE(queue.has_value());
    EXPECT_EQ(std::string(queue->begin(), queue->end()), json_televersements(entrees));
    EXPECT_FALSE(fs::exists(dec));
    EXPECT_FALSE(fs::exists(enc));
    EXPECT_TRUE(essai.hote->attendre([](auto& h) { return !h.etats.empty(); }));
}

TEST_F(Finalisation, FluxRecuSeulSansAccordDuCabinet) {
    const auto dec = wav("seul-dec.wav", {1, 2, 3, 4, 5}, 8000);
    // The true flag allows the recording to be kept, while the cabinet's consent is looked up by
    // id and is missing here. The file is still sealed and queued, but with accepte false and a
    // local state.
    finaliser_enregistrement(*essai.c, {id, {{dec, 1}}, true});
    auto flac = desceller();
    EXPECT_EQ(executer("metaflac --show-sample-rate --show-total-samples '" + flac.string() + "'").texte,
              "8000\n5\n");
    auto [gauche, droite] = decoder(flac);
    EXPECT_EQ(gauche, (std::vector<std::int16_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(droite, (std::vector<std::int16_t>(5, 0)));
    ASSERT_EQ(file().size(), 1u);
    EXPECT_FALSE(file()[0].accepte);
    EXPECT_EQ(etat_historique(), EtatEnregistrement::local);
}

// A recording handed over before an account wipe and sealed after it leaves neither a file nor an upload
// entry.
TEST_F(Finalisation, EffacementDuCompteEntreLaFinEtLeScellement) {
    dorsaline::lien_dorsaline(*essai.c).verrouiller()->accords_enregistrement[id] = true;
    const auto dec = wav("w-dec.wav", {1, 2, 3, 4, 5}, 8000);
    // The wipe raises the generation to 1 while the request still carries 0, the value from its
    // hand-over; the mismatch makes finalisation drop the recording and delete the WAV file.
    dorsaline::lien_dorsaline(*essai.c).verrouiller()->generation_effacement = 1;
    coeur::effets::FinaliserEnregistrement charge{id, {{dec, 1}}, true};
    charge.generation_effacement = 0;
    finaliser_enregistrement(*essai.c, charge);
    EXPECT_FALSE(fs::exists(chemin_enregistrement_scelle(essai.dossier.chemin(), id)));
    EXPECT_TRUE(file().empty());
    EXPECT_FALSE(fs::exists(dec));
}

// Cases that end without a sealed file: the state they leave, and whether the engine's files stay.
TEST_F(Finalisation, IssuesSansFichierScelle) {
    struct Cas {
        const char* nom;
        int sous_format;
        bool consentement;
        bool dehors;  // the file lies outside the recordings folder
        EtatEnregistrement etat;
        bool wav_restant;
    };
    // An unexpected depth is an error and keeps the WAV file. A missing consent deletes it and
    // leaves the state alone, while a file outside the folder is left untouched and the line goes
    // to aucun.
    const Cas cas[] = {
        {"24 bits", SF_FORMAT_PCM_24, true, false, EtatEnregistrement::erreur, true},
        {"flottant", SF_FORMAT_FLOAT, true, false, EtatEnregistrement::erreur, true},
        {"sans consentement", SF_FORMAT_PCM_16, false, false, EtatEnregistrement::en_attente, false},
        {"hors du dossier", SF_FORMAT_PCM_16, true, true, EtatEnregistrement::aucun, true},
    };
    for (const auto& k : cas) {
        // The state and the consent are set again on each turn, because finalisation can change
        // the first and uses up the second.
        tarvenn::coeur::etat_coeur(*essai.c).verrouiller()->historique.at(0).enregistrement =
            EtatEnregistrement::en_attente;
        dorsaline::lien_dorsaline(*essai.c).verrouiller()->accords_enregistrement[id] = true;
        const auto chemin = k.dehors ? (essai.dossier.chemin() / "z-dec.wav").string()
                                     : (essai.en_cours() / "z-dec.wav").string();
        ecrire_wav(chemin, {1, 2, 3}, 1, 8000, k.sous_format);
        finaliser_enregistrement(*essai.c, {id, {{chemin, 1}}, k.consentement});
        EXPECT_EQ(etat_historique(), k.etat) << k.nom;
        EXPECT_EQ(fs::exists(chemin), k.wav_restant) << k.nom;
        EXPECT_TRUE(file().empty()) << k.nom;
        // The consent is removed in all four cases, even though nothing is sealed.
        EXPECT_FALSE(dorsaline::lien_dorsaline(*essai.c).verrouiller()->accords_enregistrement.contains(id))
            << k.nom;
        EXPECT_FALSE(fs::exists(chemin_enregistrement_scelle(essai.dossier.chemin(), id))) << k.nom;
        fs::remove(chemin);
    }
}

// Calls of several blocks at 16 and 48 kHz, encoded and sealed as they are read: the FLAC passes flac -t,
// decodes to the streams read and resampled in one go, and is, byte for byte, the FLAC encoded in memory from
// those samples (header totals and MD5 signature included).
TEST_F(Finalisation, FlacScelleAuFilDeLEncodage) {
    struct Cas {
        int recu_hz, envoye_hz;
        std::size_t recu_n, envoye_n;
    };
    // The first case doubles the sent stream to 18002 samples and pads it to 20000; the second
    // resamples nothing and pads the received one by 11000; the third brings the received one to
    // 24000 and pads it to 30001.
    const Cas cas[] = {{16000, 8000, 20000, 9001}, {48000, 48000, 30000, 41000}, {8000, 48000, 4000, 30001}};
    std::mt19937 alea(11);
    std::uniform_int_distribution<int> bruit(-200, 200);
    const auto chemin = essai.dossier.chemin() / "enregistrements" / "essai.flac.kzv";
    for (const auto& k : cas) {
        std::vector<int> recu(k.recu_n), envoye(k.envoye_n);
        for (std::size_t i = 0; i < recu.size(); ++i)
            recu[i] = static_cast<int>(8000 * std::sin(static_cast<double>(i) / 9)) + bruit(alea);
        for (std::size_t i = 0; i < envoye.size(); ++i)
            envoye[i] = static_cast<int>((i * 91) % 6000) - 3000 + bruit(alea);
        const auto dec = wav("b-dec.wav", recu, k.recu_hz);
        const auto enc = wav("b-enc.wav", envoye, k.envoye_hz);
        auto envoi = LectureFlux::ouvrir({enc});
        auto reception = LectureFlux::ouvrir({dec});
        ASSERT_TRUE(envoi && reception);
        // Takes the sent stream first, whereas encoder_flac_stereo below takes the left channel,
        // the received one, first. Both streams are moved in and must not be used afterwards.
        auto r = sceller_flac_appel(std::move(*envoi), std::move(*reception),
                                    FichierScelle{chemin, essai.cle}, taille_flac_max);
        ASSERT_TRUE(r.has_value()) << r.error();

        const auto hz = static_cast<std::uint32_t>(std::max(k.recu_hz, k.envoye_hz));
        auto gauche = reechantillonner(charger_wav({dec}).value()->echantillons, k.recu_hz, hz);
        auto droite = reechantillonner(charger_wav({enc}).value()->echantillons, k.envoye_hz, hz);
        const auto n = std::max(gauche.size(), droite.size());
        gauche.resize(n, 0);
        droite.resize(n, 0);

        auto clair = ouvrir_fichier_scelle(essai.cle, charger_octets(chemin));
        ASSERT_TRUE(clair.has_value()) << hz;
        EXPECT_TRUE(*clair == encoder_flac_stereo(gauche, droite, hz).value()) << hz;
        const auto flac = essai.dossier.chemin() / "essai.flac";
        std::ofstream(flac, std::ios::binary)
            .write(reinterpret_cast<const char*>(clair->data()), static_cast<std::streamsize>(clair->size()));
        auto t = executer("flac -t -s '" + flac.string() + "'");
        EXPECT_EQ(t.code, 0) << t.texte;
        auto [g, d] = decoder(flac);
        EXPECT_EQ(g, gauche) << hz;
        EXPECT_EQ(d, droite) << hz;
        EXPECT_EQ(r->taille, clair->size());
        EXPECT_EQ(r->empreinte,
                  executer("sha256sum '" + flac.string() + "' | cut -c1-64 | tr -d '\\n'").texte);
    }
}

// Over the size cap the encoding stops: the error says so, and neither the sealed file nor its temporary file
// is left.
TEST_F(Finalisation, FlacAuDelaDeLaTailleMaximale) {
    // Noise hardly compresses: the 100000 bytes of samples stay well above the 20000 allowed.
    std::vector<int> bruit(50000);
    std::mt19937 alea(3);
    for (auto& x : bruit)
        x = static_cast<int>(alea() % 60000) - 30000;
    const auto dec = wav("gros-dec.wav", bruit, 48000);
    const auto dossier = essai.dossier.chemin() / "enregistrements";
    // A stream opened on an empty list stands for a call with nothing sent.
    auto r = sceller_flac_appel(LectureFlux::ouvrir({}).value(), LectureFlux::ouvrir({dec}).value(),
                                FichierScelle{dossier / "gros.flac.kzv", essai.cle}, 20000);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("FLAC au-delà de 20000 octets"), std::string::npos) << r.error();
    // is_empty throws when the folder is absent, so this also shows that the folder itself
    // remains.
    EXPECT_TRUE(fs::is_empty(dossier));
}

TEST_F(Finalisation, DossierDuMoteurVideAuDemarrage) {
    const auto laisse = wav("ancien-dec.wav", {1}, 8000);
    fs::create_directories(essai.en_cours() / "sous");
    // Files directly in the folder go, a subfolder stays, and an absent folder is accepted without
    // an exception.
    vider_enregistrements_en_cours(essai.en_cours());
    EXPECT_FALSE(fs::exists(laisse));
    EXPECT_TRUE(fs::exists(essai.en_cours() / "sous"));
    vider_enregistrements_en_cours(essai.dossier.chemin() / "absent");
}

TEST(NomFichierEnregistrement, HeureUtcALaSeconde) {
    // The 999 ms are dropped, not rounded up to the next second.
    EXPECT_EQ(nom_fichier_enregistrement(1'736'087'400'999), "20250105-143000.flac");
    EXPECT_EQ(nom_fichier_enregistrement(0), "19700101-000000.flac");
}

}  // namespace
}  // namespace tarvenn::suivi
