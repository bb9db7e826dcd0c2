// A message request seen from inside its thread: the banner that says the sender is not in the contacts and
// does not know the messages were read, with the answers. Until the user accepts, the thread marks nothing
// read and its links and files stay inactive. The answer goes with POST /conversation/etat {id, espace,
// demande: "acceptee" | "refusee"} (feature `demandesMessage`), the same as from the list of requests.
import type { RequeteService } from './conversationDirecte';
import type { ReponseV2 } from '../services/requetes';

export const texteDemandesAbsentes = 'Les demandes de message ne sont pas encore disponibles sur votre service.';

const rappelsReponses = new Set<() => void>();

/** Called after each request answered, from any screen: the count of those waiting follows at once. */
export function surDemandeRepondue(rappel: () => void): () => void {
  rappelsReponses.add(rappel);
  return () => rappelsReponses.delete(rappel);
}

/** Accepts or refuses one request. */
export async function repondreDemande(requete: RequeteService, id: string, espace: string, demande: 'acceptee' | 'refusee'): Promise<ReponseV2<unknown>> {
  const r = await requete('POST', '/conversation/etat', { corps: { id, espace, demande }, fonction: 'demandesMessage' });
  if (r.etat === 'ok') for (const rappel of [...rappelsReponses]) rappel();
  return r;
}

/** The sender of a conversation still waiting as a request (its GET /conversation answer carries
 * `demande`), or null once it is an ordinary conversation: its name, and its account when given. */
export function lireDemandeFil(conversation: unknown): { nom: string; compte: string | null } | null {
  const c = conversation && typeof conversation === 'object' ? (conversation as Record<string, unknown>) : null;
  const d = c?.demande && typeof c.demande === 'object' ? (c.demande as Record<string, unknown>) : null;
  if (!d) return null;
  const de = d.de && typeof d.de === 'object' ? (d.de as Record<string, unknown>) : {};
  const nom = typeof de.nom === 'string' && de.nom ? de.nom : typeof c?.nom === 'string' && c.nom ? c.nom : 'Cette personne';
  return { nom, compte: typeof de.compte === 'string' && de.compte ? de.compte : null };
}

export function BanniereDemande({ nom, repondre }: { nom: string; repondre: (demande: 'acceptee' | 'refusee') => void }) {
  return (
    <section class="banniere-demande" aria-label="Demande de message">
      <p class="titre-ligne">Demande de message · pas dans vos contacts</p>
      <p>{`${nom} ne sait pas que vous avez lu. Ses liens et pièces restent inactifs tant que vous n'acceptez pas.`}</p>
      <span class="rangee">
        <button class="bouton" onClick={() => repondre('refusee')}>
          Refuser
        </button>
        <button class="bouton vert" onClick={() => repondre('acceptee')}>
          Accepter
        </button>
      </span>
    </section>
  );
}
