// The room window's rules and hooks. The page never gets a bridge to the native side; the room's address
// (which may carry the key part) is never written to the journal.
#include "visio/fenetre_visio.h"

#include <fmt/format.h>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "cadre/principal.h"
#include "visio/acces_visio.h"
#include "visio/erreurs_visio.h"
#include "visio/lien_salle.h"
#include "visio/salle_visio.h"

namespace tarvenn::visio {

namespace {

// Lets the end-page test ignore how many slashes follow the path: "/v/fin//" loses its last two
// and equals "/v/fin". A path made only of slashes becomes empty, which matches nothing there.
std::string_view chemin_salle_sans_barres_finales(std::string_view chemin) {
    while (chemin.ends_with('/'))
        chemin.remove_suffix(1);
    return chemin;
}

// The hooks of one room window: what they hold lives as long as the window.
cadre::GardeFenetre garde_salle(ContexteVisioPartage contexte, std::string origine,
                                std::optional<std::string> appel, uint64_t generation) {
    cadre::GardeFenetre garde;
    // The hooks capture by value, since they run long after garde_salle has returned. Each carries
    // the generation of its own window, so that what it closes in the room's record is tied to
    // that window and not to one opened later.
    garde.navigation = [contexte, origine, appel, generation](std::string_view uri) {
        auto& c = contexte->coeur();
        switch (suite_navigation_salle(origine, uri)) {
            case SuiteNavigationSalle::suivre:
                return cadre::DecisionNavigation::suivre;
            case SuiteNavigationSalle::fin:
                // The room's record is closed before `visio_fermee` is signalled, and the
                // destruction hook keeps the same order, so whoever reacts to the signal finds the
                // record already updated.
                fermer_fenetre_visio(c, true, generation);
                signaler_visio_fermee(*contexte, appel);
                return cadre::DecisionNavigation::fermer;
            case SuiteNavigationSalle::navigateur:
                // The page is handed to the browser when there is a host to do it. With or without
                // one, the room window itself refuses the navigation and stays where it is.
                if (c.hote) c.hote->ouvrir_navigateur(uri);
                return cadre::DecisionNavigation::refuser;
            case SuiteNavigationSalle::refuser:
                break;
        }
        return cadre::DecisionNavigation::refuser;
    };
    garde.permission = [origine](cadre::GenrePermission genre, std::string_view page) {
        return permission_salle(origine, genre, page);
    };
    garde.detruite = [contexte, appel, generation] {
        // The hang-up is a coroutine and needs the runtime. Without one it is skipped, while the
        // record is still closed and the signal still sent.
        if (auto* runtime = contexte->coeur().runtime) runtime->lancer(raccrocher_visio(contexte));
        fermer_fenetre_visio(contexte->coeur(), true, generation);
        signaler_visio_fermee(*contexte, appel);
    };
    return garde;
}

// Creates the room's window over any left open: none, or the French failure.
std::optional<std::string> creer_fenetre_salle(cadre::HoteFenetres& fenetres, ContexteVisioPartage contexte,
                                               const LienSalle& salle, const std::string& adresse,
                                               const std::optional<std::string>& appel) {
    auto& c = contexte->coeur();
    // The old window goes before the new generation is taken, so the hooks of the destroyed window
    // hold an older number than the one given to the new window.
    fenetres.detruire_fenetre(label_fenetre_visio);
    const uint64_t generation = nouvelle_generation_visio(c);

    cadre::DescripteurFenetre d;
    d.label = label_fenetre_visio;
    d.titre = titre_fenetre_visio;
    d.largeur = 1100;
    d.hauteur = 720;
    d.largeur_min = 420;
    d.hauteur_min = 360;
    d.centree = false;
    cadre::PageExterieure page;
    page.adresse = adresse;
    page.garde = garde_salle(contexte, salle.origine, appel, generation);
    page.webrtc = true;
    // The test devices and the accepted test certificate come from the configuration alone;
    // nothing in the link can turn them on. The certificate goes with the host of the checked
    // link.
    page.peripheriques_factices = contexte->configuration.peripheriques_essai;
    page.certificat_accepte = contexte->configuration.certificat_essai_fenetre;
    page.hote_certificat = salle.hote;
    if (auto ouverte = fenetres.ouvrir_page_exterieure(d, std::move(page)); !ouverte) {
        // The generation was taken before the window existed, so a failed opening has to close it
        // again; otherwise the record could keep a room that has no window.
        fermer_fenetre_visio(c, true, generation);
        return fmt::format(fmt::runtime(texte_fenetre_ne_s_ouvre_pas), ouverte.error());
    }
    return std::nullopt;
}

}  // namespace

// Compares whole origins, scheme and port included. An http page on the room's host is therefore
// another origin and, not being https, is refused. Because analyser_adresse normalises first, an
// explicit ":443" still matches the room, and "/v/x/../fin" counts as the end page.
SuiteNavigationSalle suite_navigation_salle(std::string_view origine_salle, std::string_view uri) {
    auto adresse = analyser_adresse(uri);
    if (!adresse) return SuiteNavigationSalle::refuser;
    if (adresse->origine == origine_salle)
        return chemin_salle_sans_barres_finales(adresse->chemin) == "/v/fin" ? SuiteNavigationSalle::fin
                                                                             : SuiteNavigationSalle::suivre;
    return adresse->schema == "https" ? SuiteNavigationSalle::navigateur : SuiteNavigationSalle::refuser;
}

bool permission_salle(std::string_view origine_salle, cadre::GenrePermission genre,
                      std::string_view uri_page) {
    // The kind is tested before the page, so a request for anything but microphone and camera is
    // denied even on the room's origin. A page address that cannot be parsed is denied too.
    if (genre != cadre::GenrePermission::micro_camera) return false;
    auto adresse = analyser_adresse(uri_page);
    return adresse && adresse->origine == origine_salle;
}

std::optional<std::string> ouvrir_fenetre_visio(cadre::HoteFenetres* fenetres, ContexteVisioPartage contexte,
                                                const std::string& lien,
                                                const std::optional<std::string>& appel, bool audio_seul,
                                                const std::vector<std::string>& tenir) {
    auto salle = analyser_lien_salle(lien, contexte->configuration.hotes_visio);
    if (!salle) return std::string(texte_lien_refuse);
    const std::string adresse = adresse_fenetre_visio(*salle, audio_seul);
    // The address about to be loaded is parsed again, because it was rebuilt from the link with a
    // new fragment. An address the parser refuses could not be compared with later navigations.
    if (!analyser_adresse(adresse) || salle->origine.empty()) return std::string(texte_lien_refuse);
    // A missing window host and a call from another thread give the same refusal, before any call
    // in `tenir` is touched.
    if (!fenetres || !cadre::sur_le_thread_principal())
        return fmt::format(fmt::runtime(texte_fenetre_ne_s_ouvre_pas), "pas d'affichage");
    // The lambda refers to locals of this function, so it must run before ouvrir_en_tenant returns
    // and must not be stored.
    return ouvrir_en_tenant(contexte->coeur(), tenir,
                            [&] { return creer_fenetre_salle(*fenetres, contexte, *salle, adresse, appel); });
}

asio::awaitable<std::optional<std::string>> fermer_salle_visio(ContexteVisioPartage contexte,
                                                               cadre::HoteFenetres* fenetres) {
    // Turns a task on the main thread into something the coroutine can await. The handler is
    // called even when there is no window host; otherwise the caller would wait forever.
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [fenetres](auto gestionnaire) {
            // The executor is read before the handler is moved away. The handler can only be
            // moved, so a shared pointer holds it inside the lambda.
            auto executeur = asio::get_associated_executor(gestionnaire);
            auto porte = std::make_shared<decltype(gestionnaire)>(std::move(gestionnaire));
            cadre::sur_thread_principal([porte, executeur, fenetres] {
                if (fenetres) fenetres->detruire_fenetre(label_fenetre_visio);
                // Resumes the coroutine on its own executor instead of running the rest of it on
                // the main thread.
                asio::post(executeur, std::move(*porte));
            });
        },
        asio::use_awaitable);
    // Runs once the window has been destroyed. The arguments false and 0 close the record without
    // regard to generation, unlike the hooks.
    fermer_fenetre_visio(contexte->coeur(), false, 0);
    co_return std::nullopt;
}

void enregistrer_commandes_salle_visio(commandes::Repartiteur& r, ContexteVisioPartage contexte,
                                       cadre::HoteFenetres* fenetres) {
    using cadre::ReponseCommande;
    using commandes::Arguments;
    using commandes::ContexteCommande;
    r.enregistrer(
        "ouvrir_salle_visio",
        [contexte, fenetres](const ContexteCommande&, const Arguments& a) -> ReponseCommande {
            // natif, accesUrl, accesJeton, nom and actions are accepted and play no part; `tenir`: the
            // established calls the user agreed to hold for the room.
            auto refus = ouvrir_fenetre_visio(
                fenetres, contexte, a.requis<std::string>("lien"), a.optionnel<std::string>("appel"),
                a.optionnel<bool>("audioSeul").value_or(false),
                a.optionnel<std::vector<std::string>>("tenir").value_or(std::vector<std::string>{}));
            // A refusal becomes the command's error text; success answers with a null JSON value.
            if (refus) return std::unexpected(*refus);
            return commun::Json();
        });
    r.enregistrer("salle_visio_ouverte",
                  [contexte](const ContexteCommande&, const Arguments&) -> ReponseCommande {
                      return commun::Json(salle_visio_ouverte(contexte->coeur()));
                  });
    r.enregistrer("fermer_salle_visio",
                  [contexte, fenetres](ContexteCommande, Arguments) -> asio::awaitable<ReponseCommande> {
                      // Both captures are read before the first co_await, into `ctx` and the
                      // parameters of fermer_salle_visio, so nothing reads the closure after the
                      // coroutine resumes.
                      auto ctx = contexte;
                      auto fermeture = fermer_salle_visio(ctx, fenetres);
                      auto refus = co_await std::move(fermeture);
                      if (refus) co_return std::unexpected(*refus);
                      co_return commun::Json();
                  });
}

}  // namespace tarvenn::visio
