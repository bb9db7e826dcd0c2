// Keeping the keyboard inside a layer that stands for the whole page (the welcome, the incoming call).

const focalisables = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

/** Tab and Shift+Tab go round the enabled controls of `conteneur` instead of leaving it. */
export function cyclerFocus(e: KeyboardEvent, conteneur: HTMLElement | null): void {
  if (e.key !== 'Tab' || !conteneur) return;
  const f = [...conteneur.querySelectorAll<HTMLElement>(focalisables)].filter((x) => !(x as HTMLButtonElement).disabled && x.getClientRects().length > 0);
  if (!f.length) return;
  const i = f.indexOf(document.activeElement as HTMLElement);
  const j = e.shiftKey ? (i <= 0 ? f.length - 1 : i - 1) : i === f.length - 1 || i < 0 ? 0 : i + 1;
  f[j].focus();
  e.preventDefault();
}

/** Whether a key pressed on `cible` belongs to a control that handles it itself (a field, a button, a
 * link), so a page-wide shortcut must leave it alone: one key, one action. */
export function toucheDeControle(cible: EventTarget | null): boolean {
  const el = cible as Element | null;
  return !!el?.closest?.('button, input, textarea, select, a[href], [contenteditable="true"], [role="button"]');
}

/** Whether a layer standing for the whole page (the welcome, a choice before the first use) covers the
 * shell, whose page-wide keys then wait. */
export function coquilleCouverte(): boolean {
  return !!document.querySelector('.coquille[inert]');
}

/** Whether `cible` is a text being typed in (a field, a text area, an editable block). */
export function saisieTexte(cible: EventTarget | null): boolean {
  const el = cible as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable;
}

/** The screens shown now that take the page's keys without a text field (the desktop pad): each tells,
 * when asked, whether it takes them at this moment (no sheet, no layer over it). */
const preneursDeTouches = new Set<() => boolean>();

/** Declares a screen that takes the page's keys while `actif` says so; the function handed back withdraws it. */
export function prendreTouches(actif: () => boolean): () => void {
  preneursDeTouches.add(actif);
  return () => preneursDeTouches.delete(actif);
}

/** Whether a key pressed outside the controls belongs to a screen that takes the page's keys: a card that
 * appears then leaves the keyboard where it is, as it does for a text being typed. */
export function touchesPrises(): boolean {
  for (const actif of preneursDeTouches) if (actif()) return true;
  return false;
}
