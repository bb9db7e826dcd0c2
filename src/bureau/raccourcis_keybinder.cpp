// Global shortcuts registered with keybinder. Each registration carries its identifier as the handler's data;
// keybinder calls back on key press only.
#include "bureau/raccourcis_globaux.h"

#include <gdk/gdk.h>
#include <keybinder.h>

#include <set>
#include <vector>

namespace tarvenn::bureau {
namespace {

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

std::shared_ptr<ServiceRaccourcis> raccourcis_keybinder(std::function<void(std::uint32_t)> sur_pression) {
    return std::make_shared<RaccourcisKeybinder>(std::move(sur_pression));
}

}  // namespace tarvenn::bureau
