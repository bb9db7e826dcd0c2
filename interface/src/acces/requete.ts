// The service request of the access and account screens.
import { useContext } from 'preact/hooks';
import { ContexteCoquille } from '../contexte/contexte';
import { backend } from '../pont/backend';
import type { NomFonction } from '../services/fonctions';
import { requeteV2, type ReponseV2 } from '../services/requetes';

/** A request of these screens on the account side; the gate of `fonction` uses the shell's capabilities
 * when there is a shell (the sign-in over the lock has none). */
export function useRequete() {
  const c = useContext(ContexteCoquille);
  return <T = unknown,>(methode: string, chemin: string, corps?: unknown, fonction?: NomFonction): Promise<ReponseV2<T>> =>
    requeteV2<T>(backend().appeler, c?.capacites ?? null, 'compte', methode, chemin, { corps, fonction });
}
