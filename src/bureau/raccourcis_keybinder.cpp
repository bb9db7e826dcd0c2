// Global shortcuts registered with keybinder. Each registration carries its identifier as the handler's data;
// keybinder calls back on key press only. The library is loaded when the shortcuts are installed, after the
// window's first frame, not at the program's start; without it, no shortcut registers.
#include "bureau/raccourcis_globaux.h"

#include <gdk/gdk.h>
#include <keybinder.h>

#include <set>
#include <vector>

#include "commun/bibliotheque_chargee.h"
#include "journal/journal.h"

namespace tarvenn::bureau {
namespace {

constexpr std::string_view cible_raccourcis = "tarvenn_phone_lib::bureau";

struct FonctionsKeybinder {
    decltype(&keybinder_init) initialiser;
    decltype(&keybinder_bind) lier;
    decltype(&keybinder_unbind_all) tout_delier;
};

// Loaded once; it stays loaded (its handlers stay installed on the display).
const FonctionsKeybinder* keybinder() {
    static const auto fonctions = [] {
        auto f = commun::charger_bibliotheque<FonctionsKeybinder>(
            TARVENN_BIBLIOTHEQUE_KEYBINDER, [](FonctionsKeybinder& f, commun::Liaison& l) {
                l(f.initialiser, "keybinder_init");
                l(f.lier, "keybinder_bind");
                l(f.tout_delier, "keybinder_unbind_all");
            });
        if (!f) journal(cible_raccourcis)->warn("raccourcis globaux : {}", f.error());
        return f;
    }();
    return fonctions ? &*fonctions : nullptr;
}

class RaccourcisKeybinder final : public ServiceRaccourcis {
  public:
    explicit RaccourcisKeybinder(std::function<void(std::uint32_t)> sur_pression)
        : sur_pression_(std::move(sur_pression)), keybinder_(keybinder()) {
        if (keybinder_) keybinder_->initialiser();
    }
    ~RaccourcisKeybinder() override { tout_retirer(); }

    void tout_retirer() override {
        for (const auto& accelerateur : lies_)
            keybinder_->tout_delier(accelerateur.c_str());
        lies_.clear();
        appuis_.clear();
    }

    std::optional<std::uint32_t> enregistrer(const std::string& accelerateur) override {
        if (!keybinder_) return std::nullopt;
        const std::uint32_t id = ++compteur_;
        auto appui = std::make_unique<Appui>(Appui{this, id});
        if (!keybinder_->lier(accelerateur.c_str(), &RaccourcisKeybinder::presse, appui.get()))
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
    const FonctionsKeybinder* keybinder_;
    std::uint32_t compteur_ = 0;
    std::set<std::string> lies_;
    std::vector<std::unique_ptr<Appui>> appuis_;
};

}  // namespace

std::shared_ptr<ServiceRaccourcis> raccourcis_keybinder(std::function<void(std::uint32_t)> sur_pression) {
    return std::make_shared<RaccourcisKeybinder>(std::move(sur_pression));
}

}  // namespace tarvenn::bureau
