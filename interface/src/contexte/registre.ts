// The registries: screens opened by name, one root per tab, and pieces that screens embed.
import type { ComponentChild } from 'preact';
import { journaliser } from '../journal';
import type { Ecran, Onglet } from './navigation';

/** What the shell tells a screen's builder of where it opens: the current space's id ("personnel" for the
 * personal space), absent outside the shell. */
export interface OuvertureCoquille {
  espace: string;
}

/** Builds a screen entry from its parameters. The sign-in `inscription` is also built over the lock with
 * {`origine`: "verrou", `fin`: a function to call when it ends}; there it renders outside the shell. */
export type Fabrique = (parametres: Record<string, unknown>, coquille?: OuvertureCoquille) => Ecran;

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

/** The modules of the screens the page does not show at start (other tabs, settings, account, calls): each
 * registers its entries when it runs. They load together at the first need of one of them, so the page at
 * rest parses and compiles only the shell and its first tab. */
let differes: readonly (() => Promise<unknown>)[] = [];
let chargement: Promise<boolean> | null = null;
let charges = false;

export function differerEcrans(modules: readonly (() => Promise<unknown>)[]): void {
  differes = modules;
}

/** Whether every deferred module has run (true also when there are none). */
export function ecransCharges(): boolean {
  return charges || differes.length === 0;
}

/** Loads the deferred modules once. False when one could not load: the next call tries again. */
export function chargerEcrans(): Promise<boolean> {
  if (ecransCharges()) return Promise.resolve(true);
  chargement ??= Promise.all(differes.map((m) => m())).then(
    () => (charges = true),
    (e: unknown) => {
      journaliser(`écrans : chargement impossible : ${String(e)}`);
      chargement = null;
      return false;
    },
  );
  return chargement;
}

/** The builder of a screen, after loading the deferred modules when none of the loaded ones has it. */
export async function fabriqueChargee(nom: string): Promise<Fabrique | undefined> {
  return fabrique(nom) ?? ((await chargerEcrans()) ? fabrique(nom) : undefined);
}

export const texteEcranAbsent = 'Cet écran arrive avec la prochaine mise à jour.';
