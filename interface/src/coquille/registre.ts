// The registries: screens opened by name, one root per tab, and pieces that screens embed.
import type { ComponentChild } from 'preact';
import type { Ecran, Onglet } from './navigation';

/** Builds a screen entry from its parameters. The sign-in `inscription` is also built over the lock with
 * {`origine`: "verrou", `fin`: a function to call when it ends}; there it renders outside the shell. */
export type Fabrique = (parametres: Record<string, unknown>) => Ecran;

const ecrans = new Map<string, Fabrique>();
const racines = new Map<Onglet, () => ComponentChild>();
const pieces = new Map<string, (p: Record<string, unknown>) => ComponentChild>();

export function enregistrerEcran(nom: string, fabrique: Fabrique): void {
  ecrans.set(nom, fabrique);
}
export function fabrique(nom: string): Fabrique | undefined {
  return ecrans.get(nom);
}
export function enregistrerRacine(onglet: Onglet, rendu: () => ComponentChild): void {
  racines.set(onglet, rendu);
}
export function racineOnglet(onglet: Onglet): (() => ComponentChild) | undefined {
  return racines.get(onglet);
}
export function enregistrerPiece(nom: string, rendu: (p: Record<string, unknown>) => ComponentChild): void {
  pieces.set(nom, rendu);
}
export function piece(nom: string): ((p: Record<string, unknown>) => ComponentChild) | undefined {
  return pieces.get(nom);
}

export const texteEcranAbsent = 'Cet écran arrive avec la prochaine mise à jour.';
