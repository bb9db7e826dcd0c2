// What a thread lets the user do from its composer and its messages. Every flag is false until the thread's
// source grants it: the station messaging for station threads, the service's conversation (its `peut`
// record, each member only when exactly true) for service conversations, the personal space for encrypted
// threads. The composer and the message actions read this one record. A granted action whose feature the
// service lacks is still offered: it answers the feature notice (see `texteEchec`).
import { destinataireFil } from './fils';
import { objetOuNul as objet } from '../pont/lectures';

export interface CapacitesFil {
  ecrire: boolean;
  /** Send without notifying the others. */
  silencieux: boolean;
  /** Send later ("Moment de l'envoi"). */
  programmer: boolean;
  pieces: boolean;
  vocal: boolean;
  sondage: boolean;
  position: boolean;
  /** Pin a message in the thread. */
  epingler: boolean;
  transferer: boolean;
  mentions: boolean;
  /** Ask for a summary of the thread. */
  resume: boolean;
  /** The thread reaches a client of the firm (texts go to the client's mobile). */
  client: boolean;
}

export type NomCapacite = keyof CapacitesFil;

export const nomsCapacites: readonly NomCapacite[] = ['ecrire', 'silencieux', 'programmer', 'pieces', 'vocal', 'sondage', 'position', 'epingler', 'transferer', 'mentions', 'resume', 'client'];

export const texteEcritureInterdite = "On ne peut pas écrire dans ce fil.";

export function aucuneCapacite(): CapacitesFil {
  return { ecrire: false, silencieux: false, programmer: false, pieces: false, vocal: false, sondage: false, position: false, epingler: false, transferer: false, mentions: false, resume: false, client: false };
}

export type SourceFil =
  /** A station thread (station, member, secretariat, agency, call line or number) by its key. */
  | { genre: 'poste'; cle: string }
  /** A client's thread: texts go to the client's mobile. */
  | { genre: 'client' }
  /**
   * A service conversation: `conversation` is the answer of GET /conversation (null while unread or when it
   * failed), `nouvelle` a direct conversation the first message makes, `demande` a message request not yet
   * accepted.
   */
  | { genre: 'service'; conversation: unknown; nouvelle?: boolean; demande?: boolean }
  /** An encrypted conversation of the personal space, `pret` once the space is open on this device. */
  | { genre: 'personnel'; pret: boolean };

export function capacitesFil(source: SourceFil): CapacitesFil {
  const r = aucuneCapacite();
  switch (source.genre) {
    case 'poste':
      // The station messaging takes texts in every thread (a thread without a recipient refuses at sending),
      // and files and voice notes where it names a recipient.
      return destinataireFil(source.cle) ? { ...r, ecrire: true, pieces: true, vocal: true } : { ...r, ecrire: true };
    case 'client':
      return { ...r, ecrire: true, client: true };
    case 'personnel':
      return source.pret ? { ...r, ecrire: true, pieces: true, vocal: true } : r;
    case 'service': {
      if (source.demande) return r;
      // A direct conversation made on the first message grants what any new conversation does: text,
      // files, voice notes and positions.
      const peut = source.nouvelle ? { ecrire: true, pieces: true, vocal: true, position: true } : (objet(objet(source.conversation)?.peut) ?? {});
      for (const nom of nomsCapacites) r[nom] = peut[nom] === true;
      // Nothing goes into a thread one cannot write in.
      if (!r.ecrire) return aucuneCapacite();
      return r;
    }
  }
}
