// The shapes that travel over the bridge: the commands with their arguments and results (the map generated from
// the native table), the backend's operations, the video notifications and the snapshot (its shape lives in
// instantane.ts).
import type { ArgumentsDe, NomCommande, ReponseRequete, ResultatDe } from '@carte-commandes';
import type { Instantane } from './instantane';

export type { AppelInstantane, Instantane, PhaseAppel } from './instantane';
export type { ArgumentsDe, CorrectifReglages, Destinataire, NomCommande, Reglages, ResultatDe } from '@carte-commandes';

/** Keys the page adds to a command's arguments for its own hosts; the native side here ignores them. */
interface ArgumentsDeLaPage {
  ouvrir_salle_visio: { espace?: string; poste?: string | null };
}

/** A command's arguments as the page may pass them: the table's, with the page's own keys. */
export type ArgumentsPage<N extends NomCommande> = N extends keyof ArgumentsDeLaPage ? ArgumentsDe<N> & ArgumentsDeLaPage[N] : ArgumentsDe<N>;

/** Where the page reads more than the table's answer. The telephone guard (garde.ts) answers `decrocher` with
 *  its own word, and leaves the commands it may stop with no result when the user stays in the video room.
 *  The screens that confirm with biometrics also take a plain `true` as a confirmation. */
interface ResultatsDeLaPage {
  biometrie_confirmer: ResultatDe<'biometrie_confirmer'> | boolean;
  decrocher: 'fait' | 'annulee';
  attente: ResultatDe<'attente'> | undefined;
  basculer: ResultatDe<'basculer'> | undefined;
  conference: ResultatDe<'conference'> | undefined;
  transfert_assiste_annuler: ResultatDe<'transfert_assiste_annuler'> | undefined;
  inviter: ResultatDe<'inviter'> | undefined;
  conference_ajouter: ResultatDe<'conference_ajouter'> | undefined;
  transfert_assiste_debut: ResultatDe<'transfert_assiste_debut'> | undefined;
}

/** A command's result as an invoker of the page gives it: the table's, or the guard's own. */
export type ResultatPage<N extends NomCommande> = N extends keyof ResultatsDeLaPage ? ResultatsDeLaPage[N] : ResultatDe<N>;

/** The commands that hand a request to the switch or a service and answer its status and body. */
export type CommandeRequete = { [N in NomCommande]: ResultatDe<N> extends ReponseRequete ? N : never }[NomCommande];

/** A command's arguments after its name: they may be left out when the table requires none. */
export type ArgumentsAppel<N extends NomCommande> = Record<string, never> extends ArgumentsDe<N> ? [args?: ArgumentsPage<N>] : [args: ArgumentsPage<N>];

/** Runs one command of the table with its arguments, checked against the native table, and gives its result
 *  as the table types it. */
export type Invoquer = <N extends NomCommande>(nom: N, ...args: ArgumentsAppel<N>) => Promise<ResultatPage<N>>;
/** The shape of an invoker's implementation, which hands any command of the table on unchanged. */
export type InvoquerLibre = (nom: NomCommande, args?: ArgumentsLibres) => Promise<unknown>;

/** Arguments built at run time for a name chosen at run time, unchecked by key. */
export type ArgumentsLibres = Record<string, unknown>;

/** An invoker implemented over any name (`InvoquerLibre`) seen as the typed one: the one place where an
 *  answer is taken for the table's type of its command. */
export function typer(libre: InvoquerLibre): Invoquer {
  return libre as Invoquer;
}

/** The escape hatch for a command whose name is chosen at run time: the name is still one of the table's,
 *  the arguments are left to the native side's checks, the result is the table's for that name. */
export function invoquerLibre<N extends NomCommande>(invoquer: Invoquer, nom: N, args?: ArgumentsLibres): Promise<ResultatPage<N>> {
  return (invoquer as unknown as InvoquerLibre)(nom, args) as Promise<ResultatPage<N>>;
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
