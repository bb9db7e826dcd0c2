// Where the keyboard goes once an action moves the user to another call (a waiting call taken, a call being
// presented): onto the title of that call's screen once the screen shows that call. The call screen is drawn
// again in place for the next call, so until then its title and controls still name the previous one.
import { entreeDe, focusPerdu } from '../contexte/suiviFocus';

/** How long the screen of the call that follows may take to show before `sinon` runs instead. */
const attenteEcran = 3000;

const ecranDe = (id: string) => document.querySelector(`.ecran-appel[data-appel="${CSS.escape(id)}"]`);

/** Whether the keyboard is free to be moved: nowhere, or still on a call screen (what the user acted from). */
const libre = () => focusPerdu() || !!document.activeElement?.closest('.ecran-appel');

/** Puts the keyboard on the title of call `id`'s screen once that screen shows it, when the keyboard is then
 * nowhere or on a call screen (elsewhere, something else has taken it meanwhile); `sinon` when the screen does
 * not show in time. */
export function focaliserEcranAppel(id: string, sinon: () => void = () => {}): void {
  const poser = () => {
    const ecran = ecranDe(id);
    if (!ecran) return sinon();
    if (!libre()) return;
    const titre = entreeDe(ecran);
    if (titre && document.activeElement !== titre) titre.focus();
  };
  if (ecranDe(id)) return void setTimeout(poser, 0);
  const suivi = new MutationObserver(() => ecranDe(id) && fin());
  const delai = setTimeout(() => fin(), attenteEcran);
  function fin() {
    suivi.disconnect();
    clearTimeout(delai);
    // After the shell has placed the keyboard on the screen it pushed, if it did.
    setTimeout(poser, 0);
  }
  suivi.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-appel'] });
}
