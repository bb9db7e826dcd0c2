// What the composer of a thread offers besides plain text, by the thread's source, what the thread grants
// (its capabilities, capacites.ts) and the service's features.
import type { Capacites } from '../services/requetes';
import type { NomFonction } from '../services/fonctions';
import type { CapacitesFil } from './capacites';

export interface OutilsComposeur {
  /** "@" suggests the conversation's members; the mentions go with the message. */
  mentions: boolean;
  /** "@tous" among the suggestions. */
  mentionTous: boolean;
  /** The message may go without notifying. */
  silencieux: boolean;
  /** "/" suggests the quick replies of the preferences. */
  reponsesRapides: boolean;
  /** The formatting bar. */
  miseEnForme: boolean;
  /** The draft is kept on the service as well as on this page. */
  brouillonsService: boolean;
  /** Link previews the service joins to messages are shown. */
  apercuLiens: boolean;
}

/** Where a thread's messages go: a service conversation (with what it grants of mentions and silent sends),
 * a station thread, a client's SMS thread, or an encrypted personal conversation. */
export type SourceFil = ({ genre: 'service' } & Pick<CapacitesFil, 'mentions' | 'silencieux'>) | { genre: 'poste' } | { genre: 'client' } | { genre: 'personnel' };

/** A feature counts once the service's capabilities name it. */
function offerte(capacites: Capacites | null, f: NomFonction): boolean {
  return !!capacites?.fonctions.has(f);
}

export function outilsComposeur(source: SourceFil, capacites: Capacites | null): OutilsComposeur {
  const service = source.genre === 'service';
  const mentions = service && source.mentions;
  return {
    mentions,
    mentionTous: mentions && offerte(capacites, 'mentionTous'),
    silencieux: service && source.silencieux,
    // Quick replies and markup stay on this page until sent: every thread has them, except that an SMS to a
    // client carries no markup.
    reponsesRapides: true,
    miseEnForme: source.genre !== 'client',
    // An encrypted conversation's text never goes to the service in clear: its draft stays on this page.
    brouillonsService: service && offerte(capacites, 'brouillons'),
    apercuLiens: service && offerte(capacites, 'apercuLiens'),
  };
}
