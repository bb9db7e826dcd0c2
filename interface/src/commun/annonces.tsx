// What the page tells a screen reader, in one place: live regions that are on the page before their first
// announcement, where each announcement comes as a paragraph of its own that replaces the last one. A web
// engine's accessibility bridge tells a reader of a live region's new child, and of nothing else: a text
// replaced in place, a text node or an inline element added send no event to the reader, which then never
// speaks. The same text announced twice is two paragraphs, so it is told twice.
//
// `annoncer` is what any part of the page calls to have a sentence told that the screen does not show as
// such (a call's ring or its changes, a second call, a line that goes down): the root's hidden regions
// (`AnnoncesPage`) carry it. A text the page shows and that is to be told as it comes (the passing message,
// a card's state line) is drawn by `RegionAnnonce` where it shows.
//
// A line a screen draws with its text already in it (a banner, a command's refusal, a screen's state line)
// is an `Avis`: it keeps its role for a reader going through the page, but is no live region itself, and
// hands its text to the root's region of its politeness (`annoncer`) when it shows and each time its text
// changes; told from one place, it is told once.
import type { ComponentChildren, Ref } from 'preact';
import { useEffect, useState } from 'preact/hooks';

export type Politesse = 'polite' | 'assertive';

/** One announcement: `rang` tells it from the one before, even with the same text. */
export interface Annonce {
  texte: string;
  rang: number | string;
}

interface ProprietesRegion {
  /** The announcement shown now; none leaves the region empty, still on the page. */
  annonce: Annonce | null;
  politesse?: Politesse;
  /** The region's role: a status line (polite), an alert (assertive), or none but its live attribute. */
  role?: 'status' | 'alert';
  /** The region's class, and the announcement paragraph's. */
  classe?: string;
  classeTexte?: string;
  /** The paragraph, for a region whose text takes the keyboard (a card's state line). */
  refTexte?: Ref<HTMLParagraphElement>;
  tabIndexTexte?: number;
}

/** A live region holding the current announcement as a paragraph of its own, a new one per announcement. */
export function RegionAnnonce({ annonce, politesse = 'polite', role, classe, classeTexte, refTexte, tabIndexTexte }: ProprietesRegion) {
  return (
    <div class={classe} role={role} aria-live={politesse}>
      {annonce ? (
        <p key={annonce.rang} class={classeTexte} ref={refTexte} tabIndex={tabIndexTexte}>
          {annonce.texte}
        </p>
      ) : null}
    </div>
  );
}

type Ecouteur = (a: Annonce | null) => void;
const ecouteurs: Record<Politesse, Set<Ecouteur>> = { polite: new Set(), assertive: new Set() };
let rangAnnonces = 0;
/** The sentences handed in the current turn, per politeness: told together, as one announcement, so that the
 * later ones of a turn (a snapshot that changes a call and a line) do not replace the first before it is read. */
const enAttente: Record<Politesse, string[]> = { polite: [], assertive: [] };

function emettre(politesse: Politesse, annonce: Annonce | null) {
  for (const f of ecouteurs[politesse]) f(annonce);
}

/** Sentences told together, each ended as a sentence, so that one does not run into the next. */
function joindre(dits: string[]): string {
  if (dits.length === 1) return dits[0];
  return dits
    .map((t) => {
      const x = t.trim();
      return /[.!?…:]$/.test(x) ? x : `${x}.`;
    })
    .join(' ');
}

/** Has `texte` told by the page's hidden region of that politeness: politely (after what the reader says
 * now) unless it must interrupt (a call ringing). Told again when announced again with the same text;
 * nothing is told while the page draws no such region (before its first state). */
export function annoncer(texte: string, politesse: Politesse = 'polite'): void {
  if (!texte.trim()) return;
  const file = enAttente[politesse];
  if (!file.length)
    queueMicrotask(() => {
      const dits = file.splice(0);
      // The region emptied meanwhile (`effacerAnnonce`): nothing left to tell.
      if (!dits.length) return;
      rangAnnonces += 1;
      emettre(politesse, { texte: joindre(dits), rang: rangAnnonces });
    });
  file.push(texte);
}

/** Empties the region of that politeness: what it told no longer holds (a call that no longer rings). */
export function effacerAnnonce(politesse: Politesse): void {
  enAttente[politesse].length = 0;
  emettre(politesse, null);
}

function useAnnoncesDe(politesse: Politesse): Annonce | null {
  const [annonce, setAnnonce] = useState<Annonce | null>(null);
  useEffect(() => {
    ecouteurs[politesse].add(setAnnonce);
    return () => void ecouteurs[politesse].delete(setAnnonce);
  }, [politesse]);
  return annonce;
}

/** The page's two hidden regions that `annoncer` fills, drawn once by the root. */
export function AnnoncesPage() {
  const assertive = useAnnoncesDe('assertive');
  const polie = useAnnoncesDe('polite');
  return (
    <>
      <RegionAnnonce annonce={assertive} politesse="assertive" classe="lecteur-ecran" />
      <RegionAnnonce annonce={polie} politesse="polite" classe="lecteur-ecran" />
    </>
  );
}

/** The politeness a line of that role is told with: an alert interrupts, a status waits its turn. */
export const politesseDuRole = (role: 'status' | 'alert'): Politesse => (role === 'alert' ? 'assertive' : 'polite');

/** Has `texte` told (`annoncer`) when it comes and each time it changes; a new `rang` tells the same text
 * again. Nothing while it is empty, nor when the part of the page that draws it goes. */
export function useAnnonceAffichee(texte: string | null | undefined, politesse: Politesse, rang?: unknown): void {
  useEffect(() => {
    if (texte) annoncer(texte, politesse);
  }, [texte, rang]);
}

interface ProprietesAvis {
  /** The sentence told, and shown unless `children` draw the line (a banner with its links). None tells
   * nothing, and draws nothing but `children`. */
  texte: string | null | undefined;
  role: 'status' | 'alert';
  balise?: 'p' | 'div' | 'section' | 'span';
  classe?: string;
  label?: string;
  /** Told again with the same text when it changes (a refusal made again). */
  rang?: unknown;
  children?: ComponentChildren;
}

/** A line shown with its text, told by the root's region of its role's politeness as it comes or changes. */
export function Avis({ texte, role, balise: Balise = 'p', classe, label, rang, children }: ProprietesAvis) {
  useAnnonceAffichee(texte, politesseDuRole(role), rang);
  if (!texte && children === undefined) return null;
  return (
    <Balise class={classe} role={role} aria-live="off" aria-label={label}>
      {children ?? texte}
    </Balise>
  );
}
