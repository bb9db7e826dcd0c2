// One window of the application: a GTK window holding a web view that shows a page of the application scheme,
// or an outside page under the hooks of its description. "main" and "mini" carry the command bridge; every
// other window has none.
#pragma once

#include "cadre/contexte.h"
#include "cadre/porte_commandes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tarvenn::cadre {

class Application;

// The arguments of a page's call, from the JSON text of its "a" member: a text that does not read (or nests
// deeper than the JSON reader takes) gives null, which the dispatcher refuses like missing arguments. A key
// given twice in one object is kept twice, for the readers to refuse.
Json arguments_du_pont(std::string_view texte);

// A page's call as the glue sends it: one text, the command's name, a line break, then "a" and the JSON text
// of the arguments, or "o" and the JSON array of a raw byte body's values. A text without the line break
// gives its whole self as the command and a null body.
struct MessagePont {
    std::string commande;
    CorpsCommande corps;
};
MessagePont lire_message_pont(std::string_view texte);

class Fenetre {
  public:
    // `exterieure`: the window shows that outside page instead of the descriptor's `page`, without the
    // bridge.
    Fenetre(Application& application, const DescripteurFenetre& descripteur, std::uint64_t numero = 0,
            std::optional<PageExterieure> exterieure = std::nullopt);
    ~Fenetre();
    Fenetre(const Fenetre&) = delete;
    Fenetre& operator=(const Fenetre&) = delete;

    const std::string& label() const { return label_; }
    bool a_le_pont() const { return pont_; }
    // The application's number for this window (two windows of one label in turn have different numbers).
    std::uint64_t numero() const { return numero_; }
    // The hooks of an outside page; null for a page of the application.
    const GardeFenetre* garde() const { return exterieure_ ? &garde_ : nullptr; }
    GtkWidget* widget() const { return fenetre_; }
    WebKitWebView* vue() const { return vue_; }

    void montrer();
    void cacher();
    bool visible() const;
    // Loads a path of the application scheme ("index.html").
    void charger(const std::string& page);
    // Delivers an event to the page as data (never spliced into script source).
    void emettre(const std::string& nom, const Json& donnees);
    // The same with the data already written as compact JSON text.
    void emettre_texte(const std::string& nom, const std::string& texte);

    // What the close button does: by default the window is destroyed; a handler that returns true keeps it
    // (the handler hides it, for instance).
    void sur_fermeture(std::function<bool()> rappel) { sur_fermeture_ = std::move(rappel); }

    // Whether a page address belongs to the application scheme.
    static bool adresse_application(const char* uri);

    Application& application() { return application_; }
    // The GTK widget was destroyed (by its close button or by GTK): the object becomes empty and the
    // destruction hook of an outside page runs.
    void widget_detruit();
    // Closes the window from the main loop, once the current event is over.
    void fermer_plus_tard();

  private:
    static int sur_suppression(GtkWidget*, void*, void* moi);

    Application& application_;
    std::string label_;
    bool pont_ = false;
    std::uint64_t numero_ = 0;
    bool exterieure_ = false;
    GardeFenetre garde_;
    GtkWidget* fenetre_ = nullptr;
    WebKitWebView* vue_ = nullptr;
    WebKitUserContentManager* contenu_ = nullptr;
    std::function<bool()> sur_fermeture_;
};

}  // namespace tarvenn::cadre
