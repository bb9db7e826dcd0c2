// The registries: screens opened by name, one root per tab, and pieces that screens embed.
import type { ComponentChild } from 'preact';
import type { Ecran, Onglet } from './navigation';

/** Builds a screen entry from its parameters. The sign-in `inscription` is also built over the lock with
 * {`origine`: "verrou", `fin`: a function to call when it ends}; there it renders outside the shell. */
export type Fabrique = (parametres: Record<string, unknown>) => Ecran;

const ecrans = new Map<string, Fabrique>();
const racines = new Map<Onglet, () => ComponentChild>();
const pieces = new Map<string, (p: Record<string, unknown>) => ComponentChild>();

/** A name given twice is a fault of the build: it stops the page's start at once instead of leaving one of
 * the two entries silently unused. */
function inscrire<C, V>(registre: Map<C, V>, genre: string, cle: C, valeur: V): void {
  const accord = genre === 'écran' ? 'enregistré' : 'enregistrée';
  if (registre.has(cle)) throw new Error(`${genre} « ${String(cle)} » ${accord} deux fois`);
  registre.set(cle, valeur);
}

export function enregistrerEcran(nom: string, fabrique: Fabrique): void {
  inscrire(ecrans, 'écran', nom, fabrique);
}
export function fabrique(nom: string): Fabrique | undefined {
  return ecrans.get(nom);
}
export function enregistrerRacine(onglet: Onglet, rendu: () => ComponentChild): void {
  inscrire(racines, 'racine', onglet, rendu);
}
export function racineOnglet(onglet: Onglet): (() => ComponentChild) | undefined {
  return racines.get(onglet);
}
export function enregistrerPiece(nom: string, rendu: (p: Record<string, unknown>) => ComponentChild): void {
  inscrire(pieces, 'pièce', nom, rendu);
}
export function piece(nom: string): ((p: Record<string, unknown>) => ComponentChild) | undefined {
  return pieces.get(nom);
}

export const texteEcranAbsent = 'Cet écran arrive avec la prochaine mise à jour.';
