// A child process for the queue's restart tests: a phone core on a data folder, paired with a relay, running
// the event-queue task on the system clock until it is killed or its input ends.
//
//   file_evenements_fils DOSSIER ORIGINE IDENTIFIANT CLE_RELAIS CLE_LOCALE_HEX
//
// At start the queue is read back from DOSSIER/file.kzv (sealed under CLE_LOCALE_HEX, 64 hex digits), as the
// start of the program does, and the task is woken at once when it holds events. Each line of standard input
// is an event id: a "SONNE" event of call "a1" with body {"idEvenement":ID} goes through the effect executor.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "coeur/coeur.h"
#include "coeur/constructeur_coeur.h"
#include "coffre/fichiers_locaux.h"
#include "commun/hex.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/file_evenements.h"
#include "dorsaline/module_dorsaline.h"
#include "dorsaline/requete_relais.h"
#include "execution/horloge.h"
#include "execution/http/moteur_http.h"
#include "execution/runtime.h"
#include "reglages/lecture_listes.h"

using namespace tarvenn;

namespace {

std::vector<ElementFile> relire_file(const std::filesystem::path& chemin, const CleScellement& cle) {
    auto octets = coffre::charger_fichier_entier(chemin);
    if (!octets) return {};
    auto clair = ouvrir_fichier_scelle(cle, *octets);
    if (!clair) return {};
    auto file = lire_file_evenements(*clair);
    return file ? std::move(*file) : std::vector<ElementFile>{};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s DOSSIER ORIGINE IDENTIFIANT CLE_RELAIS CLE_LOCALE_HEX\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dossier = argv[1];
    auto octets_cle = commun::decoder_hex(argv[5]);
    CleScellement cle{};
    if (!octets_cle || octets_cle->size() != cle.size()) return 2;
    std::copy(octets_cle->begin(), octets_cle->end(), cle.begin());

    execution::Runtime runtime{2, 2};
    auto horloge = std::make_shared<execution::HorlogeSysteme>();
    auto moteur = std::make_shared<execution::http::MoteurHttp>();

    coeur::ConstructeurCoeur construction;
    construction.horloge(horloge).runtime(runtime).donnees(dossier);
    construction.scelles(dossier, cle, {coeur::FichierCoeur::file});
    dorsaline::LienDorsaline lien;
    lien.statut.appaire = true;
    lien.file_evenements.elements = relire_file(dossier / "file.kzv", cle);
    const bool en_attente = !lien.file_evenements.elements.empty();
    auto c = construction.creer();
    *dorsaline::relais_dorsaline(*c).verrouiller() = std::make_shared<const coeur::Appairage>(
        coeur::Appairage{argv[2], argv[3], argv[4], "Cabinet", "Poste", "Collaborateur"});
    *dorsaline::lien_dorsaline(*c).verrouiller() = std::move(lien);

    runtime.lancer(
        dorsaline::traiter_file_evenements(c, dorsaline::construire_client_relais(moteur, horloge)));
    if (en_attente) c->reveil_file.reveiller();

    for (std::string id; std::getline(std::cin, id);) {
        coeur::Effets effets;
        effets.push_back(
            coeur::effets::EvenementDorsaline{"a1", id, R"({"idEvenement":")" + id + R"("})", "SONNE"});
        coeur::executer_effets(*c, std::move(effets));
    }
    // Input closed: leave without tearing anything down, as a killed process would.
    std::_Exit(0);
}
