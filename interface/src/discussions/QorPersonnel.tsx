// What the assistant may still do in the personal space, where it is off: summarising the thread and
// transcribing a voice note, each asked for on its own. The service cannot read the space, so the content
// goes with the request, and only once the user said yes to the question "Envoyer ce message à Qor ?";
// "Annuler" (or Escape) sends nothing. The voice note is read back from this device only after that yes.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import type { Coquille } from '../contexte/contexte';
import type { Accord } from '../contexte/PorteFonction';
import { requeteV2 } from '../services/requetes';
import { erreurE2e, texteEnvoiQor } from '../espace/commun';
import type { MessageAffiche } from '../espace/regles';
import * as A from './actionsService';
import { useConfirmationQor } from './ActionsConversation';
import { Avis } from '../commun/annonces';

const actionResume: [string, Accord] = ['Le résumé', 'ms'];
const actionTranscription: [string, Accord] = ['La transcription', 'fs'];

/** The texts a summary of the thread sends: its written messages as shown (not those still waiting to be
 * sent), each with its author as the thread names it. */
export function textesAResumer(messages: MessageAffiche[]): { auteur: string; texte: string }[] {
  return messages.filter((m) => !m.enAttente && m.texte).map((m) => ({ auteur: m.auteur, texte: m.texte as string }));
}

/** What the question tells for a summary: one message is "ce message", more are counted. */
export function texteEnvoiResume(n: number): string {
  return n === 1
    ? texteEnvoiQor
    : `Les ${n} messages écrits de cette conversation seront envoyés à Qor pour traitement. Ils sortent alors du chiffrement de bout en bout, pour ce résumé seulement.`;
}

/** The thread's "Résumer": `bouton` for the thread's tools row (none without a written message),
 * `contenu` (the question, then the summary) below it. */
export function useResumePersonnel(c: Coquille, conversation: string, messages: MessageAffiche[]): { bouton: ComponentChildren; contenu: ComponentChildren } {
  const [resume, setResume] = useState<string | null>(null);
  const [confirmation, demanderQor] = useConfirmationQor(true);
  const textes = textesAResumer(messages);
  const resumer = async () => {
    if (!A.fonctionOfferte(c.capacites, 'resume')) return c.message(A.texteSansFonction(...actionResume), 'rouge');
    if (!(await demanderQor(texteEnvoiResume(textes.length)))) return;
    const r = await requeteV2<{ resume?: unknown }>(c.executerSilencieux, c.capacites, 'compte', 'POST', '/comptes/v2/conversation/resume', {
      corps: { id: conversation, espace: 'personnel', messages: textes },
      fonction: 'resume',
    });
    if (r.etat !== 'ok') return c.message(r.etat === 'indisponible' ? A.texteSansFonction(...actionResume) : r.message, 'rouge');
    if (typeof r.v?.resume === 'string') setResume(r.v.resume);
  };
  return {
    bouton: textes.length ? (
      <button class="lien" onClick={() => void resumer()}>
        Résumer
      </button>
    ) : null,
    contenu: (
      <>
        {confirmation}
        {resume ? (
          <Avis texte={resume} role="status" classe="resume-fil" />
        ) : null}
      </>
    ),
  };
}

/** "Transcrire" under a voice note of the space, then its transcription read by Qor. */
export function TranscrirePersonnel({ c, m }: { c: Coquille; m: MessageAffiche }) {
  const [transcription, setTranscription] = useState<string | null>(null);
  const [confirmation, demanderQor] = useConfirmationQor(true);
  const piece = m.piece;
  if (!piece || !m.vocal || m.enAttente) return null;
  const transcrire = async () => {
    if (!(await demanderQor())) return;
    let contenu: string;
    try {
      contenu = await c.executerSilencieux('e2e_lire_piece', { descripteur: piece.descripteur });
    } catch (e) {
      return c.message(erreurE2e(e), 'rouge');
    }
    const r = await requeteV2<{ transcription?: unknown }>(c.executerSilencieux, c.capacites, 'compte', 'POST', '/comptes/v2/messages/transcrire', {
      corps: { message: m.id, espace: 'personnel', typeMime: piece.typeMime, contenu },
    });
    if (r.etat !== 'ok') return c.message(r.etat === 'indisponible' ? A.texteSansFonction(...actionTranscription) : r.message, 'rouge');
    if (typeof r.v?.transcription === 'string') setTranscription(r.v.transcription);
  };
  if (transcription !== null)
    return (
      <p class="transcription-vocal">
        {transcription} <span class="detail-ligne">Lu par Qor</span>
      </p>
    );
  return (
    <>
      <button class="lien" onClick={() => void transcrire()}>
        Transcrire
      </button>
      {confirmation}
    </>
  );
}
