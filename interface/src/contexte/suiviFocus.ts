// Where the keyboard goes when what had it closes or is replaced. One rule for the whole page:
// - a screen, sheet or dialog that opens takes the focus (`focaliserEntree`: its element marked
//   `autofocus`, else its first heading, else its first control), unless it already placed it itself;
// - one that closes gives it back to what opened it (the element that had the focus when the focus first
//   entered it), or, when that is gone, to the element of the same role and name shown now (the row of a
//   list drawn anew), or to the control now at the same place among its neighbours, or to the entry of the
//   page's main region. The focus never stays on the page's body after a key.
// The shell calls `retenirOuvreur`/`rendreFocus` for the screens of its stacks and its sheet; every other
// layer (role "dialog", "alertdialog" or "menu", a labelled form, or the attribute `data-couche` on what
// should count as one) is followed here alone.

const focalisables = 'button, input, select, textarea, a[href], summary, [tabindex], [contenteditable="true"]';
/** What opens over or inside a screen and closes again: dialogs, menus, and the labelled forms that unfold
 * in place (a poll being written, a send being scheduled). */
const couches = '[role="dialog"], [role="alertdialog"], [role="menu"], form[aria-label], [data-couche]';
/** How many ancestors of the focused element keep the focused element's place among their controls. */
const profondeur = 8;

/** What had the focus: the element, what names it, its way down from its nearest named ancestor, and its
 * place among the controls of its ancestors. */
export interface TraceFocus {
  el: HTMLElement;
  role: string;
  nom: string;
  chemin: { ancre: string; pas: number[] } | null;
  ancetres: { el: Element; rang: number }[];
  couches: Element[];
}

function atteignable(el: Element | null): el is HTMLElement {
  if (!el || !el.isConnected || !(el as HTMLElement).focus) return false;
  if ((el as HTMLButtonElement).disabled || el.closest('[inert], [hidden], [aria-hidden="true"]')) return false;
  return (el as HTMLElement).getClientRects().length > 0;
}

function controles(dans: Element): HTMLElement[] {
  return [...dans.querySelectorAll<HTMLElement>(focalisables)].filter((x) => x.tabIndex >= 0 && atteignable(x));
}

function nomDe(el: HTMLElement): string {
  return (el.getAttribute('aria-label') ?? el.textContent ?? '').replace(/\s+/g, ' ').trim();
}

function roleDe(el: HTMLElement): string {
  return el.getAttribute('role') ?? el.tagName.toLowerCase();
}

/** Whether the keyboard is nowhere: on the page's body, or on an element no longer shown. */
export function focusPerdu(): boolean {
  const a = document.activeElement;
  return !a || a === document.body || a === document.documentElement || !atteignable(a);
}

/** The element a region that opens gives the keyboard to: the one marked `autofocus`, else its first
 * heading (made focusable by script), else its first control. */
export function entreeDe(conteneur: Element | null): HTMLElement | null {
  if (!conteneur) return null;
  const marque = [...conteneur.querySelectorAll('[autofocus]')].find(atteignable);
  if (marque) return marque as HTMLElement;
  const titre = [...conteneur.querySelectorAll<HTMLElement>('h1, h2, [role="heading"]')].find((h) => h.getClientRects().length > 0 && !h.closest('[inert], [aria-hidden="true"]'));
  if (titre) {
    if (!titre.hasAttribute('tabindex')) titre.tabIndex = -1;
    return titre;
  }
  return controles(conteneur)[0] ?? null;
}

/** Puts the keyboard on `conteneur`'s entry unless it already is inside `conteneur`; true when it is there. */
export function focaliserEntree(conteneur: Element | null): boolean {
  if (!conteneur) return false;
  if (conteneur.contains(document.activeElement) && !focusPerdu()) return true;
  const e = entreeDe(conteneur);
  e?.focus({ preventScroll: false });
  return !!e && document.activeElement === e;
}

/** The way from the nearest ancestor named by an id or a label (a list, a region) down to `el`, by the rank
 * of each element among its parent's children: a list drawn anew finds its same row again. */
function cheminDe(el: HTMLElement): TraceFocus['chemin'] {
  const pas: number[] = [];
  for (let e: Element = el, p = el.parentElement; p && p !== document.body && pas.length < 10; e = p, p = p.parentElement) {
    pas.unshift([...p.children].indexOf(e));
    const nom = p.id ? `#${CSS.escape(p.id)}` : p.getAttribute('aria-label') ? `${p.tagName.toLowerCase()}[aria-label="${CSS.escape(p.getAttribute('aria-label') ?? '')}"]` : null;
    if (nom) return { ancre: nom, pas };
  }
  return null;
}

function suivreChemin(c: NonNullable<TraceFocus['chemin']>): Element | null {
  for (const ancre of document.querySelectorAll(c.ancre)) {
    let e: Element | undefined = ancre;
    for (const i of c.pas) e = e?.children[i];
    if (e) return e;
  }
  return null;
}

function tracer(el: HTMLElement): TraceFocus {
  const ancetres: TraceFocus['ancetres'] = [];
  const lesCouches: Element[] = [];
  for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
    if (ancetres.length < profondeur) ancetres.push({ el: p, rang: controles(p).indexOf(el) });
    if (p.matches(couches)) lesCouches.push(p);
  }
  if (el.matches(couches)) lesCouches.unshift(el);
  return { el, role: roleDe(el), nom: nomDe(el), chemin: cheminDe(el), ancetres, couches: lesCouches };
}

/** Finds again what a trace names: the element itself when still shown, else the one of the same role and
 * name shown now, else the one of the same role at its way from its named ancestor, else the control now at
 * its place among its nearest ancestor still shown. */
function retrouver(t: TraceFocus): HTMLElement | null {
  return retrouverMeme(t) ?? auMemeRang(t);
}

/** The element itself, or the one that stands for it now (same role, same name or same way down). */
function retrouverMeme(t: TraceFocus): HTMLElement | null {
  if (atteignable(t.el)) return t.el;
  if (t.nom) {
    const memes = controles(document.body).filter((x) => roleDe(x) === t.role && nomDe(x) === t.nom);
    if (memes.length) return memes[0];
  }
  const parChemin = t.chemin ? suivreChemin(t.chemin) : null;
  return atteignable(parChemin) && roleDe(parChemin) === t.role ? parChemin : null;
}

function auMemeRang(t: TraceFocus): HTMLElement | null {
  for (const { el, rang } of t.ancetres) {
    if (!el.isConnected || !atteignable(el)) continue;
    const c = controles(el);
    if (c.length) return c[Math.min(Math.max(rang, 0), c.length - 1)];
  }
  return null;
}

let dernier: TraceFocus | null = null;
const ouvreurs = new WeakMap<Element, TraceFocus>();
const ouvreursCles = new Map<string, TraceFocus>();

/** What had the focus last, even if it is gone since. */
export function dernierFocus(): TraceFocus | null {
  return dernier;
}

/** The shell notes what opened its screen or sheet `cle` (what had the focus last). */
export function retenirOuvreur(cle: string, t: TraceFocus | null = dernier): void {
  if (t) ouvreursCles.set(cle, t);
}

/** Forgets what opened the screens whose keys are no longer shown. */
export function oublierOuvreurs(gardees: Set<string>): void {
  for (const k of [...ouvreursCles.keys()]) if (!gardees.has(k)) ouvreursCles.delete(k);
}

/** When the keyboard is nowhere, gives it back to what opened `cle`, else to `repli`'s entry, else to the
 * main region's entry. */
export function rendreFocus(cle: string | null, repli?: Element | null): void {
  if (!focusPerdu()) return;
  const t = cle ? ouvreursCles.get(cle) : undefined;
  const meme = t && retrouverMeme(t);
  if (meme) return meme.focus();
  const attente = (t && auMemeRang(t)) ?? entreeDe(repli ?? null) ?? entreeDe(document.querySelector('main'));
  attente?.focus();
  // A list that draws its rows a moment later (read from the program) gets its row back, unless the user
  // moved on meanwhile.
  if (t) attendreMeme(t, attente, 10);
}

function attendreMeme(t: TraceFocus, attente: HTMLElement | null, essais: number): void {
  requestAnimationFrame(() => {
    if (attente ? document.activeElement !== attente : !focusPerdu()) return;
    const meme = retrouverMeme(t);
    if (meme) meme.focus();
    else if (essais > 1) attendreMeme(t, attente, essais - 1);
  });
}

function repliSansCouche(t: TraceFocus): void {
  // The innermost layer that went away, with what opened it; else the place the element had.
  for (const couche of t.couches) {
    if (couche.isConnected) break;
    const o = ouvreurs.get(couche);
    const cible = o && retrouver(o);
    if (cible) {
      cible.focus();
      return;
    }
  }
  (retrouver(t) ?? entreeDe(document.querySelector('main')))?.focus();
}

/** Follows the focus over the whole page; the function handed back stops following it. */
export function installerSuiviFocus(): () => void {
  const entree = (e: FocusEvent) => {
    const el = e.target as HTMLElement | null;
    if (!el || el === (document.body as HTMLElement) || !el.tagName) return;
    const t = tracer(el);
    for (const couche of t.couches) if (!ouvreurs.has(couche) && dernier && !couche.contains(dernier.el)) ouvreurs.set(couche, dernier);
    dernier = t;
  };
  // A removal that left the keyboard nowhere: handled once the page has settled, after the next frame, so
  // that the shell and the screens, which place the focus as they draw or just after, come first.
  let prevu = false;
  const verifier = () => {
    prevu = false;
    if (!dernier || dernier.el.isConnected || !focusPerdu()) return;
    repliSansCouche(dernier);
  };
  const observateur = new MutationObserver(() => {
    if (prevu || !dernier || dernier.el.isConnected || !focusPerdu()) return;
    prevu = true;
    requestAnimationFrame(() => setTimeout(verifier));
  });
  document.addEventListener('focusin', entree);
  observateur.observe(document.body, { childList: true, subtree: true });
  return () => {
    document.removeEventListener('focusin', entree);
    observateur.disconnect();
  };
}
