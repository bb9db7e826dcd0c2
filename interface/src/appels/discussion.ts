// The thread of a call: its key (a station, a client named by the card, or the number), and what the call
// screen says of the messages that arrive in it during the call.
import type { MessagePoste } from '../contexte/contexte';
import type { AppelInstantane } from '../pont/types';
import { estPoste, numeroPoste } from '../commun/format';

/** "direct:poste:{n}" for a station, "client:{id}" when the card names a client, "tel:{numero}" for a
 * number of 6 to 15 digits, else none. */
export function cleFilAppel(a: AppelInstantane): string | null {
  const numero = typeof a.numero === 'string' ? a.numero : '';
  if (numero && estPoste(numero)) return `direct:poste:${numeroPoste(numero)}`;
  const client = a.client as { id?: unknown } | null | undefined;
  if (client && typeof client.id === 'string' && client.id) return `client:${client.id}`;
  const chiffres = numero.replace(/\D/g, '');
  if (chiffres.length >= 6 && chiffres.length <= 15) return `tel:${numero}`;
  return null;
}

/** Messages of the thread from someone else that were not there, or not seen, before. */
export function nouveauxMessages(messages: MessagePoste[], cle: string | null, vus: ReadonlySet<string>): MessagePoste[] {
  if (!cle) return [];
  return messages.filter((m) => m.fil === cle && !m.moi && !vus.has(m.id));
}

/** The accessible name of the "Discussion" button. */
export function nomBoutonDiscussion(nonLus: number): string {
  if (nonLus <= 0) return 'Discussion';
  return nonLus === 1 ? 'Discussion, 1 message non lu' : `Discussion, ${nonLus} messages non lus`;
}
