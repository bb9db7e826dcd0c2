// Global shortcuts as the settings see them: the key-binding service that registers an accelerator text
// ("Ctrl+Alt+D") and hands back its identifier, and the parsing of those texts into the service's form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::bureau {

class ServiceRaccourcis {
  public:
    virtual ~ServiceRaccourcis() = default;
    // Unregisters every shortcut of the application.
    virtual void tout_retirer() = 0;
    // Registers an accelerator in the service's form ("<Control><Alt>d"); its identifier, or none when
    // refused.
    virtual std::optional<std::uint32_t> enregistrer(const std::string& accelerateur) = 0;
};

// "+"-separated modifiers Ctrl/Control, Alt, Shift, Super (any ASCII case) and a last key: a letter, a digit,
// F1–F24 or a key name; "Ctrl+Alt+D" → "<Control><Alt>d". None when the text does not parse.
std::optional<std::string> analyser_accelerateur(std::string_view texte);

// keybinder on the X display: each press of a registered shortcut calls `sur_pression` with its identifier,
// on the main thread. Every call must be made on the main thread.
std::shared_ptr<ServiceRaccourcis> raccourcis_keybinder(std::function<void(std::uint32_t)> sur_pression);

}  // namespace tarvenn::bureau
