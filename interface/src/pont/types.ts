// The shapes that travel over the bridge: the backend's operations, the video notifications and the snapshot
// (its shape lives in instantane.ts).
import type { Instantane } from './instantane';

export type { AppelInstantane, Instantane, PhaseAppel } from './instantane';

export type Invoquer = <T = unknown>(nom: string, args?: Record<string, unknown>) => Promise<T>;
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
