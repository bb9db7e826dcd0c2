/*
 * Runs a Python reader as a child process and talks to it over two pipes, its answers coming back
 * as one JSON object per line. lire() takes in what has arrived without blocking and sorts it into
 * the readiness flag, the focus list, the change list and the latest tree. pret() calls it first,
 * so polling for readiness also takes in events. After demander_arbre(), a later lire() has to
 * pick up the tree before noeuds_disant() can search it.
 */
#include "lecteur_ecran.h"

#include "fakes/processus_essai.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tarvenn::interface::essai {

using commun::Json;

void activer_accessibilite() {
    ::unsetenv("NO_AT_BRIDGE");
}

LecteurEcran::LecteurEcran() {
    int entree[2], sortie[2];
    // If a pipe fails, the descriptors and pid_ keep their -1, so the other methods do nothing and
    // pret() stays false.
    if (::pipe2(entree, O_CLOEXEC) != 0) return;
    if (::pipe2(sortie, O_CLOEXEC) != 0) {
        ::close(entree[0]);
        ::close(entree[1]);
        return;
    }
    tarvenn::essai::Lancement l{{"/usr/bin/python3", TARVENN_LECTEUR_ATSPI}};
    l.entree_fd = entree[0];
    l.sortie_fd = sortie[1];
    l.erreur = "/dev/null";
    pid_ = tarvenn::essai::demarrer(l);
    ::close(entree[0]);
    ::close(sortie[1]);
    entree_ = entree[1];
    sortie_ = sortie[0];
    ::fcntl(sortie_, F_SETFL, ::fcntl(sortie_, F_GETFL) | O_NONBLOCK);
}

LecteurEcran::~LecteurEcran() {
    if (entree_ >= 0) ::close(entree_);
    if (sortie_ >= 0) ::close(sortie_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool LecteurEcran::pret() {
    lire();
    return pret_;
}

void LecteurEcran::lire() {
    char morceau[65536];
    ssize_t n;
    // The descriptor is non-blocking, so the loop ends once nothing is waiting; a line cut midway
    // stays in tampon_ until a later call brings its newline.
    while (sortie_ >= 0 && (n = ::read(sortie_, morceau, sizeof morceau)) > 0)
        tampon_.append(morceau, static_cast<std::size_t>(n));
    for (auto fin = tampon_.find('\n'); fin != std::string::npos; fin = tampon_.find('\n')) {
        const auto j = Json::parse(tampon_.substr(0, fin), nullptr, false);
        tampon_.erase(0, fin + 1);
        if (!j.is_object()) continue;
        if (j.contains("pret")) pret_ = true;
        if (j.contains("arbre")) arbre_ = j["arbre"];
        const auto texte = [&](const char* cle) { return j.value(cle, std::string()); };
        if (texte("evenement") == "focus") focus_.push_back({texte("role"), texte("nom")});
        if (texte("evenement") == "changement")
            changements_.push_back({texte("type"), texte("live"), texte("role"), texte("texte")});
    }
}

void LecteurEcran::demander_arbre() {
    if (entree_ >= 0) (void)!::write(entree_, "arbre\n", 6);
}

std::vector<std::string> noeuds_disant(const Json& arbre, const std::string& texte) {
    std::vector<std::string> trouves;
    // The live attribute of each node's ancestors, by depth, along the depth-first order.
    std::vector<std::string> live;
    for (const auto& n : arbre) {
        const auto profondeur = n.value("profondeur", 0);
        // Going from depth 2 back to depth 1 shrinks the list to two entries, dropping the branch
        // just left, so back() is the current node's value.
        live.resize(static_cast<std::size_t>(profondeur) + 1);
        const auto& a = n["attributs"];
        std::string propre = a.value("live", a.value("container-live", std::string()));
        // The node's own value wins, even "off", which keeps an outer "polite" from reaching its
        // descendants.
        live[static_cast<std::size_t>(profondeur)] =
            !propre.empty() ? propre : profondeur > 0 ? live[static_cast<std::size_t>(profondeur) - 1] : "";
        const auto nom = n.value("nom", std::string()), t = n.value("texte", std::string());
        if (nom.find(texte) == std::string::npos && t.find(texte) == std::string::npos) continue;
        auto ligne = n.value("role", std::string()) + ": " + nom + " | " + t;
        if (!live.back().empty() && live.back() != "off") ligne += " · live=" + live.back();
        trouves.push_back(std::move(ligne));
    }
    return trouves;
}

}  // namespace tarvenn::interface::essai
