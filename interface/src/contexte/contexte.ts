// What the shell gives to every screen: the snapshot, the command runner, navigation and messages.
import { createContext } from 'preact';
import { useContext, useMemo, useRef } from 'preact/hooks';
import type { Instantane, Invoquer } from '../pont/types';
import type { Capacites } from '../services/requetes';
import type { Ecran, EtatNav, Onglet } from './navigation';
import type { NomEcran } from './registre';

/** One message of the station messaging view, as the screens outside the threads read it. */
export interface MessagePoste {
  id: string;
  fil: string;
  texte: string;
  moi: boolean;
  /** A voice message, and whether it is known unread. */
  vocal: boolean;
  nonLu: boolean;
}

/** The messages of a `messagerie` answer, read loosely (thread key `fil`, author's `moi`). */
export function lireMessagesPoste(messages: unknown): MessagePoste[] {
  if (!Array.isArray(messages)) return [];
  const r: MessagePoste[] = [];
  for (const m of messages as Record<string, unknown>[]) {
    if (!m || typeof m.id !== 'string' || typeof m.fil !== 'string') continue;
    const auteur = m.auteur as { moi?: unknown } | null | undefined;
    const vocal = (m.vocal !== null && typeof m.vocal === 'object') || typeof m.dureeMs === 'number';
    r.push({ id: m.id, fil: m.fil, texte: typeof m.texte === 'string' ? m.texte : '', moi: auteur?.moi === true, vocal, nonLu: m.lu === false });
  }
  return r;
}

export interface OptionsOuvrir {
  feuille?: boolean;
  panneau?: boolean;
  onglet?: Onglet;
}

export interface Coquille {
  instantane: Instantane;
  executer: Invoquer;
  /** The same command, with no passing message on failure (background reads, the screens' own texts). */
  executerSilencieux: Invoquer;
  /** The station messaging view's messages, re-read by the shell; null before the first reading. */
  messagesPoste: MessagePoste[] | null;
  nav: EtatNav;
  bureau: boolean;
  capacites: Capacites | null;
  /** The transport of the current space's service requests. */
  transport: 'poste' | 'compte';
  /** The name of the current space ("Cabinet Lemaout", "Personnel", …), when it is one of the user's. */
  libelleEspace?: string;
  ouvrir(nom: NomEcran, parametres?: Record<string, unknown>, options?: OptionsOuvrir): boolean;
  pousser(ecran: Ecran, onglet?: Onglet): void;
  retour(): void;
  choisirOnglet(o: Onglet): void;
  feuille(ecran: Ecran | null): void;
  panneau(ecran: Ecran | null): void;
  natif: boolean;
  bandeau(texte: string, annuler?: () => void): void;
  message(texte: string, ton?: 'neutre' | 'rouge'): void;
}

export const ContexteCoquille = createContext<Coquille | null>(null);

export function useCoquille(): Coquille {
  const c = useContext(ContexteCoquille);
  if (!c) throw new Error('coquille absente');
  return c;
}

/** A shell that stays the same object while `c` changes, each member read from the latest `c` when used.
 * Given to a subtree that reads the shell only when the user acts (a long list's rows), it keeps every
 * snapshot pushed to the page from drawing the whole subtree again. */
export function useCoquilleFixe(c: Coquille): Coquille {
  const courante = useRef(c);
  courante.current = c;
  return useMemo(() => new Proxy({} as Coquille, { get: (_, cle) => Reflect.get(courante.current, cle) }), []);
}
