// The shapes that travel over the bridge: the commands with their arguments (the map generated from the native
// table), the backend's operations, the video notifications and the snapshot (its shape lives in instantane.ts).
import type { ArgumentsDe, NomCommande } from './commandes.gen';
import type { Instantane } from './instantane';

export type { AppelInstantane, Instantane, PhaseAppel } from './instantane';
export type { ArgumentsDe, NomCommande } from './commandes.gen';

/** Keys the page adds to a command's arguments for its own hosts; the native side here ignores them. */
interface ArgumentsDeLaPage {
  ouvrir_salle_visio: { espace?: string; poste?: string | null };
}

/** A command's arguments as the page may pass them: the table's, with the page's own keys. */
export type ArgumentsPage<N extends NomCommande> = N extends keyof ArgumentsDeLaPage ? ArgumentsDe<N> & ArgumentsDeLaPage[N] : ArgumentsDe<N>;

/** One command with its arguments, as checked against the native table: the arguments may be left out when
 *  the table requires none. The result stays the caller's type `T`. */
export type AppelCommande = {
  [N in NomCommande]: Record<string, never> extends ArgumentsDe<N> ? [nom: N, args?: ArgumentsPage<N>] : [nom: N, args: ArgumentsPage<N>];
}[NomCommande];

export type Invoquer = <T = unknown>(...appel: AppelCommande) => Promise<T>;
/** The shape of an invoker's implementation, which hands any command of the table on unchanged. */
export type InvoquerLibre = <T = unknown>(nom: NomCommande, args?: ArgumentsLibres) => Promise<T>;

/** Arguments built at run time for a name chosen at run time, unchecked by key. */
export type ArgumentsLibres = Record<string, unknown>;

/** The escape hatch for a command whose name is chosen at run time: the name is still one of the table's,
 *  the arguments are left to the native side's checks. Spread into an invoker: `executer(...commandeLibre(n, a))`. */
export function commandeLibre(nom: NomCommande, args?: ArgumentsLibres): AppelCommande {
  return [nom, args] as AppelCommande;
}

export type Desabonner = () => void;

export type NotificationVisio =
  | { genre: 'entrants'; entrants: unknown[] }
  | { genre: 'fermee'; appel: string | null }
  | { genre: 'action'; action: 'discussion' | 'a_qor' | 'transferer' | 'fiche_client'; appel: string | null }
  | { genre: 'accepter'; appel: string };

export interface Backend {
  natif: boolean;
  appeler: Invoquer;
  abonner(rappel: (instantane: Instantane) => void): Desabonner;
  surLien(rappel: (lien: unknown) => void): Desabonner;
  surEvenement(nom: string, rappel: (donnees: unknown) => void): Desabonner;
  surVisio(rappel: (n: NotificationVisio) => void): Desabonner;
  sim?: unknown;
}

export type Confirmateur = (question: string, bouton: string) => Promise<boolean>;
