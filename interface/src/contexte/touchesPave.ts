// The desktop pad's keys: which of the page's keys it takes, and those typed once it was asked for while its
// screen still loads (it comes with the screens loaded at first use). The shell keeps those from the moment
// the pad is asked for; the pad takes them over, in order, as soon as it listens, however long it took.
import { coquilleCouverte, toucheDeControle } from './focus';

function saisieEnCours(cible: EventTarget | null): boolean {
  const el = cible as HTMLElement | null;
  return !!el?.tagName && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);
}

const lettre = /^[A-Za-zÀ-ÿ ]$/;

/** The key of `e` when it is one the pad acts on, else null: a key typed in a field, with a modifier held, in
 * a dialog or under a layer over the shell is not the pad's, nor one it has no use for. A focused control
 * keeps Space, and Enter when it is one of the pad's own (a key, a suggestion): they press it. */
export function touchePave(e: KeyboardEvent): string | null {
  if (e.defaultPrevented || saisieEnCours(e.target) || e.ctrlKey || e.metaKey || e.altKey) return null;
  const cible = e.target as Element | null;
  if (coquilleCouverte() || cible?.closest?.('[role="dialog"]')) return null;
  if (!/^(Backspace|Enter|[0-9*#+])$/.test(e.key) && !lettre.test(e.key)) return null;
  if (toucheDeControle(cible) && (e.key === ' ' || (e.key === 'Enter' && !!cible?.closest?.('.clavier')))) return null;
  return e.key;
}

/** Whether a key of the pad is a letter (or a space): the pad leaves those during a call, to the call's keys. */
export const lettrePave = (touche: string) => lettre.test(touche);

let voulu = false;
let ecoute = false;
const gardees: string[] = [];

/** The shell tells whether the desktop pad is what the window shows (asked for, loaded or not); when it no
 * longer is, the keys kept for it are dropped. */
export function definirPaveVoulu(oui: boolean): void {
  voulu = oui;
  if (!oui) gardees.length = 0;
}

/** The shell's keeper of the pad's keys, before every other listener of the page: while the pad is asked
 * for and does not listen yet, its keys are kept (and their default kept from happening, as the pad does;
 * letters stay the call's keys' too). */
export function installerGardeTouchesPave(): () => void {
  const f = (e: KeyboardEvent) => {
    if (!voulu || ecoute) return;
    const t = touchePave(e);
    if (t === null) return;
    gardees.push(t);
    if (!lettre.test(t)) e.preventDefault();
  };
  window.addEventListener('keydown', f, true);
  return () => window.removeEventListener('keydown', f, true);
}

/** The pad starts listening: the keys kept until now, in order, are handed to it and no longer kept. */
export function reprendreTouchesPave(): string[] {
  ecoute = true;
  return gardees.splice(0);
}

/** The pad stops listening (it leaves, or listens anew). */
export function lacherTouchesPave(): void {
  ecoute = false;
}
