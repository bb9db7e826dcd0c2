// The direct conversation with another account, made on the service when the first message goes: from the
// thread of that account and from the first message written to an address-book entry.
import { identifiantSur } from '../services/requetes';
import type { OptionsRequete, ReponseV2 } from '../services/requetes';

export const texteConversationNonCreee = "La conversation n'a pas pu être créée.";

/** A service request on the current space's base path. */
export type RequeteService = <T = unknown>(methode: string, chemin: string, options?: OptionsRequete) => Promise<ReponseV2<T>>;

/** Makes the direct conversation with `compte` in `espace`: its id, or null when the service made none
 * (an answer without a usable id counts as none, since the id goes into later requests). */
export async function creerConversationDirecte(requete: RequeteService, compte: string, espace: string): Promise<string | null> {
  if (!identifiantSur(compte)) return null;
  const r = await requete<{ id?: unknown }>('POST', '/conversations', { corps: { genre: 'direct', membres: [`c:${compte}`], espace } });
  return r.etat === 'ok' && identifiantSur(r.v?.id) ? r.v.id : null;
}
