// The registries: screens opened by name, one root per tab, and pieces that screens embed.
import type { ComponentChild } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { journaliser } from '../pont/journal';
import type { Ecran, Onglet } from './navigation';

/** What the shell tells a screen's builder of where it opens: the current space's id ("personnel" for the
 * personal space), absent outside the shell. */
export interface OuvertureCoquille {
  espace: string;
}

/** The screen names the page knows, one key each. The list of deferred modules (coquille/differes.ts) adds its
 * names here, so that this room needs nothing from above it: a name it does not list fails the type check. */
export interface EcransConnus {}
export type NomEcran = keyof EcransConnus;

/** Builds a screen entry from its parameters. The sign-in `inscription` is also built over the lock with
 * {`origine`: "verrou", `fin`: a function to call when it ends}; there it renders outside the shell. */
export type Fabrique = (parametres: Record<string, unknown>, coquille?: OuvertureCoquille) => Ecran;

const ecrans = new Map<NomEcran, Fabrique>();
const racines = new Map<Onglet, () => ComponentChild>();
const pieces = new Map<string, (p: Record<string, unknown>) => ComponentChild>();

/** A name given twice is a fault of the build: it stops the page's start at once instead of leaving one of
 * the two entries silently unused. */
function inscrire<C, V>(registre: Map<C, V>, genre: string, cle: C, valeur: V): void {
  const accord = genre === 'écran' ? 'enregistré' : 'enregistrée';
  if (registre.has(cle)) throw new Error(`${genre} « ${String(cle)} » ${accord} deux fois`);
  registre.set(cle, valeur);
}

export function enregistrerEcran(nom: NomEcran, fabrique: Fabrique): void {
  inscrire(ecrans, 'écran', nom, fabrique);
}
export function fabrique(nom: NomEcran): Fabrique | undefined {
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

/** A module of screens the page does not show at start (other tabs, settings, account, calls), with the names
 * it registers when it runs: asking for one of them loads that module alone, so the page at rest parses and
 * compiles only the shell and its first tab, and a screen opened later brings only its own module. */
export interface ModuleDiffere {
  charger: () => Promise<unknown>;
  ecrans?: readonly string[];
  racines?: readonly Onglet[];
  pieces?: readonly string[];
}

type Genre = 'ecrans' | 'racines' | 'pieces';

interface EtatModule {
  module: ModuleDiffere;
  charge: boolean;
  chargement: Promise<boolean> | null;
}

let differes: EtatModule[] = [];

export function differerEcrans(modules: readonly ModuleDiffere[]): void {
  differes = modules.map((module) => ({ module, charge: false, chargement: null }));
}

/** Loads one module once. False when it could not load: the next need tries again. */
function chargerModule(m: EtatModule): Promise<boolean> {
  if (m.charge) return Promise.resolve(true);
  m.chargement ??= m.module.charger().then(
    () => (m.charge = true),
    (e: unknown) => {
      journaliser(`écrans : chargement impossible : ${String(e)}`);
      m.chargement = null;
      return false;
    },
  );
  return m.chargement;
}

function moduleDe(genre: Genre, nom: string): EtatModule | undefined {
  return differes.find((m) => !m.charge && (m.module[genre] as readonly string[] | undefined)?.includes(nom));
}

/** Whether the name belongs to a module not loaded yet. */
export function differe(genre: Genre, nom: string): boolean {
  return moduleDe(genre, nom) !== undefined;
}

/** Loads the module that registers the name, if one still has to. False when it could not load. */
export function chargerPour(genre: Genre, nom: string): Promise<boolean> {
  const m = moduleDe(genre, nom);
  return m ? chargerModule(m) : Promise.resolve(true);
}

/** Whether every deferred module has run (true also when there are none). */
export function ecransCharges(): boolean {
  return differes.every((m) => m.charge);
}

/** Loads every deferred module. False when one could not load: the next call tries it again. */
export function chargerEcrans(): Promise<boolean> {
  return Promise.all(differes.map(chargerModule)).then((v) => v.every(Boolean));
}

/** The builder of a screen, after loading the module that registers it when it is not loaded yet. */
export async function fabriqueChargee(nom: NomEcran): Promise<Fabrique | undefined> {
  return fabrique(nom) ?? ((await chargerPour('ecrans', nom)) ? fabrique(nom) : undefined);
}

/** For a screen that embeds what another module registers: the entry once that module has loaded (it starts
 * loading at the first render that wants it), undefined until then, when not wanted or when it cannot load. */
function useDiffere<V, N extends string>(genre: Genre, nom: N, voulu: boolean, lire: (nom: N) => V | undefined): V | undefined {
  const [, setArrive] = useState(false);
  const present = voulu ? lire(nom) : undefined;
  const attendre = voulu && present === undefined && differe(genre, nom);
  useEffect(() => {
    if (!attendre) return;
    let actif = true;
    void chargerPour(genre, nom).then((ok) => actif && ok && setArrive(true));
    return () => {
      actif = false;
    };
  }, [attendre, genre, nom]);
  return present;
}

export function useFabrique(nom: NomEcran, voulu = true): Fabrique | undefined {
  return useDiffere('ecrans', nom, voulu, fabrique);
}
export function usePiece(nom: string, voulu = true): ((p: Record<string, unknown>) => ComponentChild) | undefined {
  return useDiffere('pieces', nom, voulu, piece);
}

export const texteEcranAbsent = 'Cet écran arrive avec la prochaine mise à jour.';
