// The sending of a personal thread: the files chosen, then the text, each encrypted for the conversation's
// members, and voice notes. A text written before the conversation is known waits on this device for it;
// a text refused for a conversation not made yet waits the same way, and goes when the thread opens again.
// A text or a file name longer than the other side keeps is refused before anything goes.
import { useState, type Dispatch, type StateUpdater } from 'preact/hooks';
import type { Coquille } from '../contexte/contexte';
import { envoyerFichier, envoyerTexte } from '../espace/envoi';
import * as R from '../espace/regles';
import { base64 } from '../pont/binaire';
import type { Saisie } from './composeur';
import { attenteAffichee } from './lecturePersonnelle';
import type { Enregistre } from './Micro';

export interface FilEnvoye {
  conversation: string;
  membres: string[] | null;
  saisie: Saisie;
  fichiers: File[];
  setFichiers: Dispatch<StateUpdater<File[]>>;
  messages: R.MessageAffiche[];
  setMessages: Dispatch<StateUpdater<R.MessageAffiche[]>>;
  /** Whether the conversation is known: its members given, read from the service, or a message read. */
  connue: boolean;
  relire: () => Promise<void>;
}

export function useEnvoiPersonnel(c: Coquille, { conversation, membres, saisie, fichiers, setFichiers, messages, setMessages, connue, relire }: FilEnvoye) {
  const { setTexte } = saisie;
  const [envoi, setEnvoi] = useState(false);

  const envoyerPiece = (nomFichier: string, typeMime: string, contenu: string) => envoyerFichier(c.executerSilencieux, conversation, membres, nomFichier, typeMime, contenu);

  const envoyer = async (e: Event) => {
    e.preventDefault();
    const t = saisie.lire().trim();
    if (envoi || (!t && !fichiers.length)) return;
    // What the other side would not keep is not sent, nor kept waiting: the text stays in the composer.
    const refus = R.refusEnvoiPersonnel(t, fichiers.map((f) => f.name));
    if (refus) return c.message(refus, 'rouge');
    if (!connue) {
      if (t) setMessages((l) => R.fusionnerMessages(l, [attenteAffichee(conversation, R.ajouterAttente(conversation, t))]));
      setTexte('');
      return;
    }
    setEnvoi(true);
    try {
      for (const f of fichiers) {
        try {
          await envoyerPiece(f.name, R.typeFichier(f.name, f.type), await base64(f));
        } catch (x) {
          c.message(String(x), 'rouge');
          return;
        }
        setFichiers((l) => l.filter((x) => x !== f));
      }
      if (t) {
        try {
          await envoyerTexte(c.executerSilencieux, conversation, membres, t);
        } catch (x) {
          c.message(String(x), 'rouge');
          // A conversation not made yet keeps the text waiting for it: it goes when the thread opens again.
          if (membres && !messages.some((m) => !m.enAttente)) {
            setMessages((l) => R.fusionnerMessages(l, [attenteAffichee(conversation, R.ajouterAttente(conversation, t))]));
            setTexte('');
          }
          return;
        }
        setTexte('');
      }
      await relire().catch(() => {});
    } finally {
      setEnvoi(false);
    }
  };

  const envoyerVocal = async (r: Enregistre) => {
    const v = R.fichierVocal(r.dureeMs, r.niveaux, r.blob.type);
    try {
      await envoyerPiece(v.nom, v.typeMime, await base64(r.blob));
      await relire().catch(() => {});
    } catch (x) {
      c.message(String(x), 'rouge');
    }
  };

  return { envoi, envoyer, envoyerVocal };
}
