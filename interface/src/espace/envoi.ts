// Sending into a personal conversation: a conversation this device does not know yet is created once and
// the send tried again; a conversation opened with its members first gets them added (else created), then
// the texts kept waiting for it go out in order, each removed once sent, stopping at the first failure.
import { texteErreur, texteErreurChiffrement } from '../pont/lectures';
import type { Invoquer } from '../pont/types';
import { lireAttente, retirerAttente } from './regles';

const inconnue = (e: unknown) => texteErreurChiffrement(e).includes('inconnue sur cet appareil');

/** Runs one send; when the conversation is unknown on this device and its members are known, creates it
 * and sends again. A failure is thrown as its text, or `defaut` when it has none. */
export async function avecCreation(executer: Invoquer, conversation: string, membres: string[] | null, envoyer: () => Promise<unknown>, defaut: string): Promise<void> {
  try {
    try {
      await envoyer();
    } catch (e) {
      if (!inconnue(e) || !membres) throw e;
      await executer('e2e_creer', { conversationId: conversation, membres });
      await envoyer();
    }
  } catch (e) {
    throw texteErreur(e) ? texteErreurChiffrement(e) : defaut;
  }
}

export function envoyerTexte(executer: Invoquer, conversation: string, membres: string[] | null, texte: string): Promise<void> {
  if (!conversation) return Promise.reject('Conversation introuvable.');
  return avecCreation(executer, conversation, membres, () => executer('e2e_envoyer', { conversationId: conversation, texte, demandeVersInconnu: false }), 'Le message chiffré n\'est pas parti.');
}

export function envoyerFichier(executer: Invoquer, conversation: string, membres: string[] | null, nom: string, typeMime: string, contenu: string): Promise<void> {
  if (!conversation) return Promise.reject('Conversation introuvable.');
  return avecCreation(
    executer,
    conversation,
    membres,
    () => executer('e2e_envoyer_piece', { conversationId: conversation, nom, typeMime, contenu, demandeVersInconnu: false }),
    'La pièce chiffrée n\'est pas partie.',
  );
}

/** What opening a conversation with its members does before the history is read again. A conversation
 * this device does not have is made here only when texts wait for it: one opened and left without a word
 * is never made (its first text makes it). */
export async function preparerConversation(executer: Invoquer, conversation: string, membres: string[]): Promise<void> {
  const attente = lireAttente(conversation);
  try {
    await executer('e2e_ajouter', { conversationId: conversation, membres });
  } catch {
    if (!attente.length) return;
    await executer('e2e_creer', { conversationId: conversation, membres }).catch(() => {});
  }
  for (const t of attente) {
    try {
      await executer('e2e_envoyer', { conversationId: conversation, texte: t.texte, demandeVersInconnu: false });
    } catch {
      break;
    }
    retirerAttente(conversation, t.idClient);
  }
}
