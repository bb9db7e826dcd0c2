// The shapes that travel over the bridge: the backend's operations, the video notifications and the snapshot.
// The snapshot is read loosely: the native side owns its exact shape.

export type Invoquer = <T = unknown>(nom: string, args?: Record<string, unknown>) => Promise<T>;
export type Desabonner = () => void;

export type NotificationVisio =
  | { genre: 'entrants'; entrants: unknown[] }
  | { genre: 'fermee'; appel: string | null }
  | { genre: 'action'; action: 'discussion' | 'a_qor' | 'transferer' | 'fiche_client'; appel: string | null }
  | { genre: 'accepter'; appel: string };

export type PhaseAppel = 'sonne' | 'numerotation' | 'en_cours' | 'attente' | 'transfert' | 'termine';

export interface AppelInstantane {
  id: string;
  numero?: string;
  nom?: string | null;
  phase: PhaseAppel;
  entrant?: boolean;
  muet?: boolean;
  lie?: string | null;
  conference?: boolean;
  [cle: string]: unknown;
}

export interface Instantane {
  version?: string;
  appels?: AppelInstantane[];
  manquesNonVus?: number;
  simule?: boolean;
  standard?: Record<string, unknown> | null;
  poste?: Record<string, unknown> | null;
  reglages?: Record<string, unknown> | null;
  peripheriques?: Record<string, unknown> | null;
  [cle: string]: unknown;
}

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
