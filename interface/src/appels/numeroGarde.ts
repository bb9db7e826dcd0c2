// The number dialled from the pad, kept for a retry: the call screen takes the pad's place while the call is
// set up, so the pad's field lives here from the moment a dial is accepted until its call connects. A call
// that connects takes what was dialled out of the field (as it always did); one that fails on the wire
// leaves the field as it was, and the pad opens on it again. The user's own edits go on replacing it.
import type { Desabonner, Instantane } from '../pont/types';
import { retirerCompose } from './pave';

interface Garde {
  /** The pad's field. */
  texte: string;
  /** The field as it was when the call was asked (what `retirerCompose` takes out once it connects). */
  compose: string;
  /** The call placed, until its outcome is known. */
  appel: string | null;
}

let garde: Garde | null = null;
/** The last call dialled from the pad that ended without connecting. */
let echoue: string | null = null;
let arret: Desabonner | null = null;
const suivis = new Set<(texte: string) => void>();

function cesserDeSuivre(): void {
  arret?.();
  arret = null;
}

function changer(texte: string): void {
  if (garde) garde.texte = texte;
  for (const f of Array.from(suivis)) f(texte);
}

/** Whether the call is connected (live, held, being transferred, or ended after it was answered): what was
 * dialled leaves the field. */
function connecte(a: { phase: string; decrocheLe?: unknown }): boolean {
  return a.phase === 'en_cours' || a.phase === 'attente' || a.phase === 'transfert' || (a.phase === 'termine' && !!a.decrocheLe);
}

/** Reads a snapshot for the kept call's outcome: connected, the field loses what was dialled; ended
 * without connecting (or gone once seen), the field stays for a retry. */
function lire(i: Instantane, vu: { deja: boolean }): void {
  const g = garde;
  if (!g?.appel) return cesserDeSuivre();
  const a = (i?.appels ?? []).find((x) => x.id === g.appel);
  if (a) vu.deja = true;
  if (a && connecte(a)) {
    g.appel = null;
    cesserDeSuivre();
    const reste = retirerCompose(g.texte, g.compose);
    changer(reste);
    if (!reste) garde = null;
  } else if ((a && a.phase === 'termine') || (!a && vu.deja)) {
    echoue = g.appel;
    g.appel = null;
    cesserDeSuivre();
  }
}

/** A dial from the field `compose` was accepted as the call `appel` (the field now `texte`: keys typed while
 * it was asked come after): the field is kept until that call's outcome, followed on the snapshots that
 * `abonner` gives. */
export function garderNumeroCompose(texte: string, compose: string, appel: string, abonner: (rappel: (i: Instantane) => void) => Desabonner): void {
  cesserDeSuivre();
  garde = { texte, compose, appel };
  const vu = { deja: false };
  arret = abonner((i) => lire(i, vu));
  // A subscription that answered at once may have settled it already.
  if (!garde || !(garde as Garde).appel) cesserDeSuivre();
}

/** The pad's field changed by the user: kept as it is now (emptied, nothing is kept). */
export function noterSaisiePave(texte: string): void {
  if (!garde) return;
  garde.texte = texte;
  if (!texte && !garde.appel) garde = null;
}

/** What the pad opens on: the kept field, else nothing. */
export function saisieGardee(): string {
  return garde?.texte ?? '';
}

/** Follows the kept field's changes (the dialled part taken out once the call connects). */
export function suivreSaisieGardee(f: (texte: string) => void): () => void {
  suivis.add(f);
  return () => void suivis.delete(f);
}

/** Whether `appel` is the last call dialled from the pad that ended without connecting (its number is still
 * in the pad's field). */
export function composeEchoue(appel: string | null): boolean {
  return appel !== null && appel === echoue;
}
