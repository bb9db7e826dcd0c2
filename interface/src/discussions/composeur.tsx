// The parts every thread screen shares: the list of messages with its day lines, the reactions and
// actions under a bubble, the voice-note speed, the files chosen for the next message and the composer.
import { Component, h, type ComponentChildren, type FunctionComponent } from 'preact';
import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Coquille } from '../contexte/contexte';
import { Icone } from '../contexte/Icone';
import { coquilleCouverte, saisieTexte } from '../contexte/focus';
import { lettreTapee } from '../contexte/touchesClavier';
import * as F from './fils';
import { useChampAssistant, type Assistant } from './assistantSaisie';

const reactionsRapides = ['👍', '❤️', '😂'];

/** `f` drawn again only when one of its props changed (each compared by identity): a thread's bubbles stay
 * as they are while another message arrives or changes. */
export function memorise<P extends object>(f: FunctionComponent<P>): FunctionComponent<P> {
  class Memorise extends Component<P> {
    shouldComponentUpdate(suivantes: P): boolean {
      const avant = this.props as Record<string, unknown>;
      const apres = suivantes as Record<string, unknown>;
      for (const k in apres) if (apres[k] !== avant[k]) return true;
      for (const k in avant) if (!(k in apres)) return true;
      return false;
    }
    render(props: P) {
      return h(f, props);
    }
  }
  return Memorise as unknown as FunctionComponent<P>;
}

/** How many elements the list adds at a time, and how many it holds at most: a long thread keeps only the
 * part near the view in the document. */
export const pasFenetre = 60;
export const tailleFenetre = 180;
/** Within this distance of an edge (px), scrolling brings in the next elements. */
const bordFenetre = 400;

/** The window over a thread's elements, counted from its end so that a new message or an earlier page
 * read leaves it where it is: `fin` elements after it, `taille` in it. */
interface Fenetre {
  fin: number;
  taille: number;
}

/** The window moved `pas` elements earlier (negative: later), at most `max` elements long, within `n`. */
export function deplacerFenetre(f: Fenetre, pas: number, n: number, max = tailleFenetre): Fenetre {
  if (pas > 0) {
    const taille = Math.min(f.taille + pas, n - f.fin);
    return taille > max ? { fin: f.fin + (taille - max), taille: max } : { fin: f.fin, taille };
  }
  const fin = Math.max(0, f.fin + pas);
  return { fin, taille: Math.min(max, f.taille + (f.fin - fin)) };
}

/** How many elements join the document in one frame while the window moves: laying out a whole step of
 * bubbles at once would make that frame late. */
export const pasImage = 4;

/** The window drawn, one frame nearer to `cible`: an edge that brings elements in moves at most `pas`
 * elements, an edge that takes them out goes at once; a target that shares nothing with it is reached at once. */
export function approcherFenetre(m: Fenetre, cible: Fenetre, pas = pasImage): Fenetre {
  const hautM = m.fin + m.taille;
  const hautC = cible.fin + cible.taille;
  if (hautC <= m.fin || cible.fin >= hautM) return cible;
  const haut = hautC > hautM ? Math.min(hautC, hautM + pas) : hautC;
  const fin = cible.fin < m.fin ? Math.max(cible.fin, m.fin - pas) : cible.fin;
  return { fin, taille: haut - fin };
}

/** The element that scrolls the list: the list itself, or the nearest ancestor that scrolls it. */
function defilant(el: HTMLElement): HTMLElement {
  for (let e: HTMLElement | null = el; e; e = e.parentElement) {
    const o = getComputedStyle(e).overflowY;
    if ((o === 'auto' || o === 'scroll') && e.scrollHeight > e.clientHeight) return e;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

/** Scrolls what scrolls the list `el` to its end. */
function allerEnBas(el: HTMLElement): void {
  const d = defilant(el);
  d.scrollTop = d.scrollHeight;
}

/** The first message in view in `ul` (day lines move when earlier messages of their day come in, the button
 * stays at the top), with where it is now. */
function messageEnVue(ul: HTMLElement): { el: Element; haut: number } | null {
  const haut = Math.max(ul.getBoundingClientRect().top, defilant(ul).getBoundingClientRect().top);
  let dernier: Element | null = null;
  for (const x of Array.from(ul.children)) {
    if (x.classList.contains('fil-plus') || x.classList.contains('jour')) continue;
    dernier = x;
    if (x.getBoundingClientRect().bottom > haut) break;
  }
  return dernier ? { el: dernier, haut: dernier.getBoundingClientRect().top } : null;
}

/** What a thread reads on demand before its first element (a personal conversation read in pages). */
export interface PlusAnciens {
  /** More lies before the first element given. */
  restants: boolean;
  enCours: boolean;
  charger: () => void;
}

/** The messages of a thread, a day line before each new day; `bulle` draws one message or a fold. Only a
 * window of them is in the document, in thread order: "Messages précédents" (or scrolling near the top)
 * brings in earlier ones, keeping the messages in view where they are; scrolling near the bottom brings
 * back later ones, and "Derniers messages" goes back to the end. The list opens at its end and follows
 * new messages while it is there. */
export function MessagesFil<T>({
  nom,
  elements,
  bulle,
  plusAnciens,
}: {
  nom: string;
  elements: (F.JourFil | T)[];
  bulle: (el: T) => ComponentChildren;
  plusAnciens?: PlusAnciens;
}) {
  const n = elements.length;
  // Where the window goes, and the window drawn, which follows it a few elements a frame.
  const [fenetre, setFenetre] = useState<Fenetre>({ fin: 0, taille: pasFenetre });
  const [dessinee, setDessinee] = useState<Fenetre>(fenetre);
  const enRoute = dessinee.fin !== fenetre.fin || dessinee.taille !== fenetre.taille;
  const liste = useRef<HTMLUListElement | null>(null);
  // The view is held while the window moves or an earlier page is read: each drawing then takes the message
  // in view from the document as it is just before the change (wherever the user scrolled meanwhile) and
  // puts it back where it was once the new rows are laid out.
  const tenir = useRef(false);
  const ancre = useRef<{ el: Element; haut: number } | null>(null);
  const enBas = useRef(true);
  const [loinDeLaFin, setLoinDeLaFin] = useState(false);
  // An earlier page asked for and not yet read: no other is asked for meanwhile, and it joins the window once read.
  const attentePage = useRef(false);
  const fin = Math.min(dessinee.fin, n);
  const debut = Math.max(0, n - fin - dessinee.taille);
  const visibles = elements.slice(debut, n - fin);
  if (tenir.current && liste.current) ancre.current = messageEnVue(liste.current);

  const anterieurs = () => {
    if (attentePage.current || enRoute) return;
    if (debut > 0) {
      tenir.current = true;
      setFenetre((f) => deplacerFenetre(f, pasFenetre, n));
    } else if (plusAnciens?.restants && !plusAnciens.enCours) {
      tenir.current = true;
      attentePage.current = true;
      plusAnciens.charger();
    }
  };
  const posterieurs = () => {
    if (fin === 0 || enRoute) return;
    tenir.current = true;
    setFenetre((f) => deplacerFenetre(f, -pasFenetre, n));
  };
  const allerALaFin = () => {
    enBas.current = true;
    tenir.current = false;
    setLoinDeLaFin(false);
    setFenetre({ fin: 0, taille: pasFenetre });
    setDessinee({ fin: 0, taille: pasFenetre });
    if (liste.current) allerEnBas(liste.current);
  };

  // The window drawn moves towards where the window goes, one step a frame, the view held at each.
  const cible = useRef(fenetre);
  cible.current = fenetre;
  useEffect(() => {
    if (!enRoute) return;
    const image = requestAnimationFrame(() => {
      tenir.current = true;
      setDessinee((d) => approcherFenetre(d, cible.current));
    });
    return () => cancelAnimationFrame(image);
  }, [dessinee, fenetre]);

  // The list follows its end while the user is there, the window reaches the latest element and no view is
  // held (an earlier page being read, the window moving).
  const finAtteinte = useRef(true);
  finAtteinte.current = fin === 0;
  const suitLaFin = () => enBas.current && finAtteinte.current && !tenir.current && !attentePage.current && !ancre.current;

  // The message held stays where it was; at the end, the list follows new messages.
  const reste = useRef(0);
  useLayoutEffect(() => {
    const a = ancre.current;
    ancre.current = null;
    // A page being read holds the view until it has joined the window.
    if (!attentePage.current) tenir.current = false;
    const ul = liste.current;
    if (!ul) return;
    // Layout is read only when the view moves: a drawing away from the end with nothing held (a verdict
    // come in, a scroll noted) leaves it to the next frame.
    if (a && a.el.isConnected) {
      // The scroll offset takes whole pixels: what a correction leaves over goes into the next one, so that a
      // window moved a few elements a frame holds the view as well as one moved at once.
      const d = defilant(ul);
      const voulu = d.scrollTop + a.el.getBoundingClientRect().top - a.haut + reste.current;
      d.scrollTop = voulu;
      reste.current = Math.abs(voulu - d.scrollTop) < 1 ? voulu - d.scrollTop : 0;
    } else if (suitLaFin()) allerEnBas(ul);
  });

  // At the end, the list stays there when its box changes size without a new render (the composer's tools
  // arriving below it, the window resized). What scrolls is looked for then: at mount the list may not
  // overflow yet.
  useEffect(() => {
    const ul = liste.current;
    if (!ul || typeof ResizeObserver === 'undefined') return;
    const suivre = new ResizeObserver(() => {
      if (suitLaFin()) allerEnBas(ul);
    });
    suivre.observe(ul);
    if (ul.parentElement) suivre.observe(ul.parentElement);
    return () => suivre.disconnect();
  }, []);

  // An earlier page just read joins the window (after the effect above: the next drawing holds the view).
  const nAvant = useRef(n);
  useLayoutEffect(() => {
    if (attentePage.current && n > nAvant.current) {
      attentePage.current = false;
      // The window held every element read before the page: it grows over the page from there.
      const avant = nAvant.current;
      setFenetre((f) => deplacerFenetre({ fin: f.fin, taille: Math.min(f.taille, avant - f.fin) }, pasFenetre, n));
    }
    nAvant.current = n;
  }, [n]);
  // A read that failed or brought nothing ends the wait.
  useEffect(() => {
    if (!plusAnciens?.enCours && attentePage.current) {
      attentePage.current = false;
      tenir.current = false;
    }
  }, [plusAnciens?.enCours]);

  const dernierHaut = useRef(0);
  const defiler = (e: Event) => {
    const ul = liste.current;
    if (!ul || !(e.target instanceof Node) || !e.target.contains(ul)) return;
    const d = defilant(ul);
    // Where the list starts in what scrolls: at 0 when the list scrolls itself.
    const haut = d === ul ? 0 : ul.getBoundingClientRect().top - d.getBoundingClientRect().top + d.scrollTop;
    const reste = d.scrollHeight - d.scrollTop - d.clientHeight;
    // Only the user's own scrolling brings elements in: up for earlier ones, down for later ones.
    const monte = d.scrollTop < dernierHaut.current;
    dernierHaut.current = d.scrollTop;
    // The list's own move to its end lands short when the screen around it changed size in between (the
    // composer's tools arriving): it stays at its end, and goes there again.
    if (!monte && reste >= 24 && suitLaFin()) {
      d.scrollTop = d.scrollHeight;
      return;
    }
    enBas.current = reste < 24;
    setLoinDeLaFin(reste > d.clientHeight);
    if (monte && d.scrollTop - haut < bordFenetre) anterieurs();
    else if (!monte && reste < bordFenetre) posterieurs();
  };
  // Whatever scrolls the list (itself or the screen around it) is followed.
  const suivreDefilement = useRef(defiler);
  suivreDefilement.current = defiler;
  useEffect(() => {
    const f = (e: Event) => suivreDefilement.current(e);
    document.addEventListener('scroll', f, true);
    return () => document.removeEventListener('scroll', f, true);
  }, []);

  const avant = debut > 0 || !!plusAnciens?.restants;
  return (
    <>
      <ul class="fil-messages" aria-label={`Messages avec ${nom}`} ref={liste}>
        {avant ? (
          <li class="fil-plus">
            <button type="button" class="lien" aria-busy={!!plusAnciens?.enCours && debut === 0} onClick={anterieurs}>
              Messages précédents
            </button>
          </li>
        ) : null}
        {visibles.map((el) =>
          F.estJour(el) ? (
            <li key={`j:${el.libelle}`} class="jour">
              {el.libelle}
            </li>
          ) : (
            bulle(el)
          ),
        )}
      </ul>
      {fin > 0 || loinDeLaFin ? (
        <button type="button" class="lien fil-fin" onClick={allerALaFin}>
          Derniers messages
        </button>
      ) : null}
    </>
  );
}

/** A message's reactions, each a button that adds or takes back the user's own. */
export function ReactionsBulle({ m, reagir }: { m: F.MessageFil; reagir: (emoji: string) => void }) {
  if (!m.reactions.length) return null;
  return (
    <span class="reactions">
      {m.reactions.map((r) => (
        <button key={r.emoji} class={`puce ${r.moi ? 'actif' : ''}`} aria-pressed={r.moi} onClick={() => reagir(r.emoji)}>
          {`${r.emoji} ${r.nombre}`}
        </button>
      ))}
    </span>
  );
}

/** The actions under a message not deleted: quick reactions, then each action given (null: not offered). */
export function ActionsBulle({
  m,
  reagir,
  modifier,
  supprimerPourTous,
  supprimerPourMoi,
}: {
  m: F.MessageFil;
  reagir: (emoji: string) => void;
  modifier: (() => void) | null;
  supprimerPourTous: (() => void) | null;
  supprimerPourMoi: (() => void) | null;
}) {
  if (m.supprime) return null;
  return (
    <span class="actions-bulle">
      {reactionsRapides.map((e) => (
        <button key={e} class="lien reaction" aria-label={`Réagir ${e}`} onClick={() => reagir(e)}>
          {e}
        </button>
      ))}
      {modifier ? (
        <button class="lien" onClick={modifier}>
          Modifier
        </button>
      ) : null}
      {supprimerPourTous ? (
        <button class="lien" onClick={supprimerPourTous}>
          Supprimer pour tous
        </button>
      ) : null}
      {supprimerPourMoi ? (
        <button class="lien" onClick={supprimerPourMoi}>
          Supprimer pour moi
        </button>
      ) : null}
    </span>
  );
}

/** The composer's text, held outside any component's state: a key typed draws the composer alone, never
 * the thread around it. `lire` gives it at once (to send it), `suivre` is told of each change. */
export interface TexteSaisie {
  lire: () => string;
  setTexte: (t: string) => void;
  suivre: (f: (t: string) => void) => () => void;
}

export function texteSaisie(depart: string): TexteSaisie {
  let texte = depart;
  const suivants = new Set<(t: string) => void>();
  return {
    lire: () => texte,
    setTexte: (t) => {
      if (t === texte) return;
      texte = t;
      for (const f of suivants) f(t);
    },
    suivre: (f) => (suivants.add(f), () => void suivants.delete(f)),
  };
}

export interface Saisie extends TexteSaisie {
  edition: F.MessageFil | null;
  /** Starts an edit with the message's text. */
  modifier: (m: F.MessageFil) => void;
  /** Ends the edit (or the message sent) with an empty composer. */
  terminer: () => void;
}

/** The composer's text and the message being edited; the functions keep their identity from one drawing to
 * the next. */
export function useSaisie(depart?: { texte: string; edition: F.MessageFil | null }): Saisie {
  const texte = useMemo(() => texteSaisie(depart?.texte ?? ''), []);
  const [edition, setEdition] = useState<F.MessageFil | null>(depart?.edition ?? null);
  const modifier = useCallback((m: F.MessageFil) => (setEdition(m), texte.setTexte(m.texte ?? '')), []);
  const terminer = useCallback(() => (setEdition(null), texte.setTexte('')), []);
  return useMemo(() => ({ ...texte, edition, modifier, terminer }), [edition]);
}

/** The text for the component that shows it, drawn again on each change. */
export function useTexteSaisie(saisie: TexteSaisie): string {
  const [texte, setTexte] = useState(saisie.lire);
  useEffect(() => {
    setTexte(saisie.lire());
    return saisie.suivre(setTexte);
  }, [saisie.suivre]);
  return texte;
}

/** The playback speed of voice notes, kept across pages, applied to the player once it exists. */
export function useVitesseVocal(lecteur: HTMLAudioElement | null): [number, () => void] {
  const [vitesse, setVitesse] = useState(() => {
    try {
      return F.lireVitesse(localStorage.getItem(F.cleVitesseVocal));
    } catch {
      return 1;
    }
  });
  useEffect(() => () => lecteur?.pause(), [lecteur]);
  useEffect(() => {
    if (lecteur) lecteur.playbackRate = vitesse;
  }, [lecteur, vitesse]);
  const changer = () => {
    const v = F.vitesseSuivante(vitesse);
    setVitesse(v);
    try {
      localStorage.setItem(F.cleVitesseVocal, String(v));
    } catch {
      // The speed holds for this page.
    }
  };
  return [vitesse, changer];
}

/** The files chosen for the next message: a choice that breaks the limits or holds a refused type is
 * refused whole, with its reason. */
export function useFichiersChoisis(c: Pick<Coquille, 'message'>, depart: File[] = []) {
  const [fichiers, setFichiers] = useState<File[]>(depart);
  const choisir = (e: Event) => {
    const champ = e.target as HTMLInputElement;
    const choisis = Array.from(champ.files ?? []);
    champ.value = '';
    const tous = [...fichiers, ...choisis];
    const refus = F.refusPieces(tous.map((f) => ({ nom: f.name, taille: f.size })));
    if (refus) return c.message(refus, 'rouge');
    const autre = choisis.find((f) => !F.typeAccepte(f.name, f.type));
    if (autre) return c.message(`« ${autre.name} » n'est pas un type de fichier accepté.`, 'rouge');
    setFichiers(tous);
  };
  const retirer = (f: File) => setFichiers((l) => l.filter((x) => x !== f));
  return { fichiers, setFichiers, choisir, retirer };
}

export function PiecesChoisies({ fichiers, retirer }: { fichiers: File[]; retirer: (f: File) => void }) {
  if (!fichiers.length) return null;
  return (
    <ul class="pieces-choisies">
      {fichiers.map((f) => (
        <li key={f.name}>
          {`${f.name} · ${F.tailleLisible(f.size)}`}
          <button class="lien" onClick={() => retirer(f)}>
            Retirer
          </button>
        </li>
      ))}
    </ul>
  );
}

/** The composer: the edit line when a message is being changed, its tools in one row (the formatting bar of
 * an `assistant`, the file picker when `joindre` is given, `outils`: silent send, position, poll …), then the
 * text (Enter sends, Shift+Enter goes to the next line), `children` (the microphone) and the send button; with
 * an `assistant`, its suggestions menu and its keys too. On the narrow layout the tools fold behind one
 * button, so the thread keeps the screen. The composer alone follows the text. */
export function Composeur({
  saisie,
  envoyer,
  envoi,
  joindre,
  assistant,
  outils,
  children,
}: {
  saisie: Pick<Saisie, 'lire' | 'setTexte' | 'suivre' | 'edition' | 'terminer'>;
  envoyer: (e: Event) => void;
  envoi: boolean;
  joindre: ((e: Event) => void) | null;
  assistant?: Assistant;
  outils?: ComponentChildren;
  children?: ComponentChildren;
}) {
  const { setTexte: changerTexte, edition } = saisie;
  const texte = useTexteSaisie(saisie);
  const [outilsOuverts, setOutilsOuverts] = useState(false);
  const idOutils = useId();
  const boutonOutils = useRef<HTMLButtonElement>(null);
  // Escape folds the open tools from their toggle or any of their controls, and gives the keyboard back to the
  // toggle; a layer opened from a tool (a menu, a sheet) handles its own Escape first.
  const replierOutils = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !outilsOuverts || e.defaultPrevented) return;
    const cible = e.target as Element | null;
    if (cible !== boutonOutils.current && cible?.closest?.('[role="dialog"], [role="menu"], [role="listbox"], .feuille-fil')) return;
    e.preventDefault();
    e.stopPropagation();
    setOutilsOuverts(false);
    boutonOutils.current?.focus();
  };
  const aide = useChampAssistant(assistant, texte, changerTexte);
  const formulaire = useRef<HTMLFormElement>(null);
  const champ = () => formulaire.current?.querySelector<HTMLTextAreaElement>('textarea') ?? null;
  // A thread that opens puts the keyboard where the user types next, unless a text elsewhere is being typed.
  useEffect(() => {
    if (!saisieTexte(document.activeElement) && !coquilleCouverte()) champ()?.focus({ preventScroll: true });
  }, []);
  // One key brings the keyboard back to the field from anywhere in the thread, past its bubbles' controls.
  useEffect(() => {
    const f = (e: KeyboardEvent) => {
      if (!e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || !lettreTapee(e, 'm') || coquilleCouverte()) return;
      const el = champ();
      if (!el) return;
      e.preventDefault();
      el.focus();
    };
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  }, []);
  return (
    <form ref={formulaire} class="composeur" aria-label="Composer un message" onSubmit={envoyer}>
      {edition ? (
        <p class="detail-ligne">
          Modification du message{' '}
          <button type="button" class="lien" onClick={saisie.terminer}>
            Annuler
          </button>
        </p>
      ) : null}
      {aide.barre || joindre || outils ? (
        <button
          type="button"
          class="rond replier-outils"
          aria-label="Outils du message"
          aria-expanded={outilsOuverts}
          aria-controls={idOutils}
          ref={boutonOutils}
          onClick={() => setOutilsOuverts((x) => !x)}
          onKeyDown={replierOutils}
        >
          <Icone nom="plus" />
        </button>
      ) : null}
      <div id={idOutils} class={`outils-composeur ${outilsOuverts ? 'ouverts' : ''}`} onKeyDown={replierOutils}>
        {aide.barre}
        {joindre ? (
          <label class="bouton">
            <Icone nom="joindre" />
            Joindre
            <input type="file" multiple class="lecteur-ecran" aria-label="Joindre des fichiers" onChange={joindre} />
          </label>
        ) : null}
        {outils}
      </div>
      {aide.menu}
      <textarea
        {...aide.champ}
        aria-label="Message"
        aria-keyshortcuts="Alt+M"
        title="Message (Alt+M depuis le fil)"
        value={texte}
        onInput={(e) => (changerTexte((e.target as HTMLTextAreaElement).value), aide.suivre(e.target as HTMLTextAreaElement))}
        onKeyDown={(e) => {
          if (aide.clavier(e)) return;
          if (e.key === 'Enter' && !e.shiftKey) {
            e.preventDefault();
            (e.currentTarget.form as HTMLFormElement | null)?.requestSubmit();
          }
        }}
      />
      {children}
      <button class="bouton vert" type="submit" disabled={envoi}>
        <Icone nom="envoyer" />
        Envoyer
      </button>
    </form>
  );
}

