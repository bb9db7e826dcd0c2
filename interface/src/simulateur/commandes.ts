// The simulator's answers, keyed by the names of the native table: each part of the simulator gives its
// handlers in a `Gestionnaires` record. A handler for a name the table no longer has, or an answer of
// another shape than the table's, fails the type check; every name without a handler fails as unknown.
import type { NomCommande, ResultatDe } from '../pont/types';

/** The arguments as the page sent them: the simulator reads them loosely, as it reads the tests' own. */
export type Args = Record<string, unknown>;

export type Gestionnaire<N extends NomCommande> = (a: Args) => ResultatDe<N> | Promise<ResultatDe<N>>;

export type Gestionnaires = { [N in NomCommande]?: Gestionnaire<N> };

/** What an answer must be to suit every name of `N`. */
type Commun<N extends NomCommande> = (N extends NomCommande ? (r: ResultatDe<N>) => void : never) extends (r: infer R) => void ? R : never;

/** One handler for several names that answer alike. */
export function pour<N extends NomCommande>(noms: readonly N[], g: (a: Args) => Commun<N> | Promise<Commun<N>>): { [K in N]: Gestionnaire<K> } {
  return Object.fromEntries(noms.map((n) => [n, g])) as { [K in N]: Gestionnaire<K> };
}

/** The handler of that name, when the record has one. */
export function gestionnaire(g: Gestionnaires, nom: string): ((a: Args) => unknown) | undefined {
  return Object.hasOwn(g, nom) ? g[nom as NomCommande] : undefined;
}

/** The commands the program answers with nothing the simulator has to show (phone hosts' account calls,
 * the window's own requests): the simulator answers them null. */
export const sansEffet = pour(
  [
    'appel_compte_a_accepter', 'appel_compte_fini', 'appel_compte_manque', 'autoriser_visio', 'contact', 'demander_notifications',
    'fil_affiche', 'messagerie_premier_plan', 'mini_fenetre', 'ouvrir_externe', 'ouvrir_fiche_appelant', 'ouvrir_reglages_notifications',
    'ouvrir_url', 'pastille_appels', 'push_compte', 'regler_presence', 'sms_arreter', 'sms_ecouter',
  ],
  () => null,
);
