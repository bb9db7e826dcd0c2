// A private session bus whose keyring service has its default collection locked (trousseau_verrouille.py):
// its unlock prompt is dismissed at once ("refus") or stays pending until it is dismissed ("jamais").
#pragma once

#include <fstream>
#include <string>

#include "fakes/processus_essai.h"

namespace tarvenn::essai {

class TrousseauVerrouille {
  public:
    TrousseauVerrouille() {
        const auto demon = programme("dbus-daemon");
        const auto gdbus = programme("gdbus");
        if (!demon || !gdbus) return;
        const auto racine = dossier_.chemin();
        adresse_ = "unix:path=" + (racine / "bus").string();
        // No service folders: nothing but the stand-in may answer for the keyring.
        std::ofstream(racine / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>"
            << adresse_
            << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        mode("jamais");
        demon_ = Fils(lancer({*demon, "--nofork", "--config-file=" + (racine / "bus.conf").string()}));
        service_ = Fils(lancer({"/usr/bin/python3", TARVENN_TROUSSEAU_VERROUILLE, (racine / "mode").string()},
                               {"DBUS_SESSION_BUS_ADDRESS=" + adresse_}));
        pret_ = attendre_que([&] {
            auto r = sortie_de({*gdbus, "call", "--session", "--dest", "org.freedesktop.DBus",
                                "--object-path", "/org/freedesktop/DBus", "--method",
                                "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"},
                               {"DBUS_SESSION_BUS_ADDRESS=" + adresse_});
            return r && r->find("true") != std::string::npos;
        });
    }

    bool pret() const { return pret_; }
    const std::string& adresse() const { return adresse_; }
    // What the next prompt shown does: "refus" or "jamais".
    void mode(const std::string& m) { std::ofstream(dossier_.chemin() / "mode") << m << '\n'; }

  private:
    DossierPrive dossier_;
    std::string adresse_;
    Fils demon_;
    Fils service_;
    bool pret_ = false;
};

}  // namespace tarvenn::essai
