// Accelerator texts and their registration with keybinder. Each registration carries its identifier as the
// handler's data; keybinder calls back on key press only.
#include "bureau/raccourcis_globaux.h"

#include "commun/texte.h"

#include <gdk/gdk.h>
#include <keybinder.h>

#include <set>
#include <vector>

namespace tarvenn::bureau {
namespace {

std::optional<std::string> modificateur(std::string_view mot) {
    const std::string m = commun::minuscules_ascii(mot);
    if (m == "ctrl" || m == "control") return "<Control>";
    if (m == "alt") return "<Alt>";
    if (m == "shift") return "<Shift>";
    if (m == "super") return "<Super>";
    return std::nullopt;
}

std::optional<std::string> touche(std::string_view mot) {
    if (mot.size() == 1) {
        const char c = mot[0];
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
        if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    }
    if (mot.size() >= 2 && mot.size() <= 3 && (mot[0] == 'F' || mot[0] == 'f')) {
        int n = 0;
        for (char c : mot.substr(1))
            n = (c >= '0' && c <= '9') ? n * 10 + (c - '0') : -1000;
        if (n >= 1 && n <= 24 && mot[1] != '0') return "F" + std::to_string(n);
    }
    const std::string nom(mot);
    const guint valeur = gdk_keyval_from_name(nom.c_str());
    if (valeur != GDK_KEY_VoidSymbol && valeur != 0) return nom;
    return std::nullopt;
}

class RaccourcisKeybinder final : public ServiceRaccourcis {
  public:
    explicit RaccourcisKeybinder(std::function<void(std::uint32_t)> sur_pression)
        : sur_pression_(std::move(sur_pression)) {
        keybinder_init();
    }
    ~RaccourcisKeybinder() override { tout_retirer(); }

    void tout_retirer() override {
        for (const auto& accelerateur : lies_)
            keybinder_unbind_all(accelerateur.c_str());
        lies_.clear();
        appuis_.clear();
    }

    std::optional<std::uint32_t> enregistrer(const std::string& accelerateur) override {
        const std::uint32_t id = ++compteur_;
        auto appui = std::make_unique<Appui>(Appui{this, id});
        if (!keybinder_bind(accelerateur.c_str(), &RaccourcisKeybinder::presse, appui.get()))
            return std::nullopt;
        lies_.insert(accelerateur);
        appuis_.push_back(std::move(appui));
        return id;
    }

  private:
    struct Appui {
        RaccourcisKeybinder* service;
        std::uint32_t id;
    };

    static void presse(const char*, void* donnees) {
        const auto* appui = static_cast<Appui*>(donnees);
        if (appui->service->sur_pression_) appui->service->sur_pression_(appui->id);
    }

    std::function<void(std::uint32_t)> sur_pression_;
    std::uint32_t compteur_ = 0;
    std::set<std::string> lies_;
    std::vector<std::unique_ptr<Appui>> appuis_;
};

}  // namespace

std::optional<std::string> analyser_accelerateur(std::string_view texte) {
    std::vector<std::string_view> mots;
    for (std::size_t debut = 0;;) {
        const auto pos = texte.find('+', debut);
        mots.push_back(
            commun::rogner(texte.substr(debut, pos == std::string_view::npos ? pos : pos - debut)));
        if (pos == std::string_view::npos) break;
        debut = pos + 1;
    }
    std::string sortie;
    for (std::size_t i = 0; i + 1 < mots.size(); ++i) {
        auto m = modificateur(mots[i]);
        if (!m) return std::nullopt;
        sortie += *m;
    }
    auto t = mots.back().empty() ? std::nullopt : touche(mots.back());
    if (!t) return std::nullopt;
    return sortie + *t;
}

std::shared_ptr<ServiceRaccourcis> raccourcis_keybinder(std::function<void(std::uint32_t)> sur_pression) {
    return std::make_shared<RaccourcisKeybinder>(std::move(sur_pression));
}

}  // namespace tarvenn::bureau
