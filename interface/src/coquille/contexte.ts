// What the shell gives to every screen: the snapshot, the command runner, navigation and messages.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Instantane } from '../pont/types';
import type { Capacites } from '../services/requetes';
import type { EtatHistorique } from '../appels/useHistorique';
import type { Ecran, EtatNav, Onglet } from './navigation';

export interface OptionsOuvrir {
  feuille?: boolean;
  panneau?: boolean;
  onglet?: Onglet;
}

export interface Coquille {
  instantane: Instantane;
  executer: <T = unknown>(nom: string, args?: Record<string, unknown>) => Promise<T>;
  /** The same command, with no passing message on failure (background reads, the screens' own texts). */
  executerSilencieux: <T = unknown>(nom: string, args?: Record<string, unknown>) => Promise<T>;
  historique: EtatHistorique;
  nav: EtatNav;
  bureau: boolean;
  capacites: Capacites | null;
  ouvrir(nom: string, parametres?: Record<string, unknown>, options?: OptionsOuvrir): boolean;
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
