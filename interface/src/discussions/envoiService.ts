// What a service thread sends: texts with their files (POST /conversation/envoyer, files first in chunks),
// voice notes, edits, reactions and deletions (/messages/…). A direct conversation with another account is
// made with its first message; the thread is read again once the service took each.
import { useState } from 'preact/hooks';
import type { Coquille } from '../contexte/contexte';
import * as R from '../espace/regles';
import { base64 } from '../pont/binaire';
import { texteEchec } from '../services/requetes';
import type { Assistant } from './assistantSaisie';
import type { Saisie } from './composeur';
import { creerConversationDirecte, texteConversationNonCreee, type RequeteService } from './conversationDirecte';
import * as F from './fils';
import { absente, texteAbsente } from './lectureService';
import type { Enregistre } from './Micro';
import { televerser } from './televersement';

const texteSansFichiers = 'Les fichiers ne partent pas encore dans les groupes.';
const texteSansVocaux = 'Les vocaux ne partent pas encore dans ce fil.';

export interface ContexteEnvoi {
  c: Coquille;
  requete: RequeteService;
  espace: string;
  /** The other account of a direct conversation not made yet. */
  cible: { valeur: string };
  id: string | null;
  setId: (id: string) => void;
  relire: (conversation: string) => Promise<void>;
  saisie: Saisie;
  fichiers: File[];
  setFichiers: (f: File[]) => void;
  assistant: Assistant;
}

export function useEnvoiService({ c, requete, espace, cible, id, setId, relire, saisie, fichiers, setFichiers, assistant }: ContexteEnvoi) {
  const { setTexte, edition } = saisie;
  const [envoi, setEnvoi] = useState(false);

  /** A reaction, an edit or a deletion; the thread is read again once the service took it. */
  const agir = async (chemin: string, corps: Record<string, unknown>, action: string): Promise<boolean> => {
    const r = await requete('POST', chemin, { corps: { ...corps, espace } });
    if (r.etat !== 'ok') {
      c.message(texteEchec(r, action), 'rouge');
      return false;
    }
    if (id !== null) await relire(id);
    return true;
  };
  const reagir = (m: F.MessageFil, emoji: string) =>
    void agir('/messages/reagir', { id: m.id, emoji, ajouter: !m.reactions.some((x) => x.emoji === emoji && x.moi) }, 'La réaction');
  const supprimer = (m: F.MessageFil, pourMoi: boolean) =>
    void agir('/messages/supprimer', pourMoi ? { id: m.id, pourMoi: true } : { id: m.id }, 'La suppression');

  /** The conversation to write in: the direct one is made with the other account on the first message. */
  const conversation = async (): Promise<string | null> => {
    if (id !== null) return id;
    const nouvelle = await creerConversationDirecte(requete, cible.valeur, espace);
    if (nouvelle === null) c.message(texteConversationNonCreee, 'rouge');
    else setId(nouvelle);
    return nouvelle;
  };

  const envoyer = async (e: Event) => {
    e.preventDefault();
    const t = saisie.lire().trim();
    if (envoi || (!t && !fichiers.length)) return;
    setEnvoi(true);
    try {
      if (edition) {
        if (!t) return;
        if (await agir('/messages/modifier', { id: edition.id, texte: t }, 'La modification')) {
          saisie.terminer();
        }
        return;
      }
      const conv = await conversation();
      if (!conv) return;
      const televersements: string[] = [];
      for (const f of fichiers) {
        const r = await televerser(c.executerSilencieux, c.capacites, c.transport, conv, f.name, await base64(f), espace);
        if (!r.ok) return c.message(r.message, 'rouge');
        televersements.push(r.id);
      }
      const corps: Record<string, unknown> = { id: conv, espace, texte: t, reponseA: null, mentions: assistant.mentions(), silencieux: assistant.silencieux, idClient: F.idClient() };
      if (televersements.length) corps.televersements = televersements;
      const r = await requete('POST', '/conversation/envoyer', { corps });
      if (r.etat !== 'ok') return c.message(absente(r) ? texteAbsente : r.message, 'rouge');
      setTexte('');
      setFichiers([]);
      assistant.envoye();
      await relire(conv);
    } finally {
      setEnvoi(false);
    }
  };

  /** A voice note goes as a file named after its duration and waveform, uploaded like any file. */
  const envoyerVocal = async (enr: Enregistre) => {
    const v = R.fichierVocal(enr.dureeMs, enr.niveaux, enr.blob.type);
    const conv = await conversation();
    if (!conv) return;
    const t = await televerser(c.executerSilencieux, c.capacites, c.transport, conv, v.nom, await base64(enr.blob), espace);
    if (!t.ok) return c.message(t.message === texteSansFichiers ? texteSansVocaux : t.message, 'rouge');
    const r = await requete('POST', '/conversation/envoyer', {
      corps: { id: conv, espace, texte: '', reponseA: null, mentions: [], silencieux: assistant.silencieux, idClient: F.idClient(), televersements: [t.id] },
    });
    if (r.etat !== 'ok') return c.message(absente(r) ? texteAbsente : r.message, 'rouge');
    assistant.envoye();
    await relire(conv);
  };

  return { envoi, envoyer, envoyerVocal, conversation, reagir, supprimer };
}
