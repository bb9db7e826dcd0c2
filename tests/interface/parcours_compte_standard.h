// The settings path to the switch account in the program's window, one step per reading of the page: open the
// settings with Ctrl+",", open "Poste et standard" (an unpaired station opens its reception section at once),
// unfold the manual account form, type the account, then save it. Typing and saving fall on separate readings
// so that the form has taken the typed values before it is sent.
#pragma once

#include <string>
#include <string_view>

namespace tarvenn::interface::essai {

// The script of one reading. `releve` is the body of the page's `releve(etape)` (what each reading returns, with
// `form` the account form or null); `attente` is a condition under which the reading only returns
// `releve('attente')`; the reading after the save returns `releve('envoye')`.
inline std::string script_parcours_compte_standard(std::string_view releve, std::string_view attente = "false") {
    std::string s = R"JS(
(() => {
  const bouton = (t) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith(t));
  const form = document.querySelector('form[aria-label="Compte du standard"]');
  const releve = (etape) => { )JS";
    s += releve;
    s += R"JS( };
  if ()JS";
    s += attente;
    s += R"JS() return releve('attente');
  if (window.__essaiEnvoye) return releve('envoye');
  if (form && window.__essaiSaisi) {
    form.querySelector('button[type="submit"]').click();
    window.__essaiEnvoye = true;
    return releve('envoi');
  }
  if (form) {
    const saisir = (libelle, valeur) => {
      const champ = [...form.querySelectorAll('label')].find((l) => l.textContent.startsWith(libelle)).querySelector('input');
      champ.value = valeur;
      champ.dispatchEvent(new Event('input', { bubbles: true }));
    };
    saisir('Serveur du standard', '127.0.0.1:5070');
    saisir('Identifiant', '204');
    saisir('Mot de passe', 'secret-essai');
    window.__essaiSaisi = true;
    return releve('saisie');
  }
  const main = bouton('Saisir le compte à la main');
  if (main) { main.click(); return releve('formulaire'); }
  const poste = bouton('Poste et standard');
  if (poste) { poste.click(); return releve('poste'); }
  if (document.querySelector('.coquille')) {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true, bubbles: true }));
    return releve('parametres');
  }
  return releve('montage');
})()
)JS";
    return s;
}

}  // namespace tarvenn::interface::essai
