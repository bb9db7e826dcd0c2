// What the shell reads from the program beside the snapshot: the account session, the station messaging
// view and the service's capabilities, each re-read when it may have changed.
import { useEffect, useState } from 'preact/hooks';
import { backend } from '../pont/backend';
import { delaiCapacites, lireCapacitesService, type Capacites } from '../services/requetes';
import { lireMessagesPoste, type MessagePoste } from '../contexte/contexte';

/** The account session, re-read at every return to the page and when the page says it changed. */
export function useSession(): [boolean | null, (f: (s: boolean | null) => boolean | null) => void] {
  const [session, setSession] = useState<boolean | null>(null);
  useEffect(() => {
    const lire = () =>
      backend()
        .appeler('v2_session_etat', {})
        .then(
          (r) => setSession(r?.ouverte === true),
          () => setSession(false),
        );
    lire();
    const visible = () => document.visibilityState === 'visible' && lire();
    document.addEventListener('visibilitychange', visible);
    window.addEventListener('tarvenn:session-v2', lire);
    return () => {
      document.removeEventListener('visibilitychange', visible);
      window.removeEventListener('tarvenn:session-v2', lire);
    };
  }, []);
  return [session, setSession];
}

/** The station messaging view: re-read every 30 s, on a new revision and on return to the page. */
export function useMessageriePoste(revision: unknown, disponible: unknown): { nonLus: number | null; messages: MessagePoste[] | null } {
  const [nonLus, setNonLus] = useState<number | null>(null);
  const [messages, setMessages] = useState<MessagePoste[] | null>(null);
  useEffect(() => {
    const lire = () =>
      backend()
        .appeler('messagerie', {})
        .then(
          (r) => {
            setNonLus(typeof r?.nonLus === 'number' ? r.nonLus : null);
            setMessages(lireMessagesPoste(r?.messages));
          },
          () => setNonLus(null),
        );
    lire();
    const minuteur = setInterval(lire, 30_000);
    const visible = () => document.visibilityState === 'visible' && lire();
    document.addEventListener('visibilitychange', visible);
    return () => {
      clearInterval(minuteur);
      document.removeEventListener('visibilitychange', visible);
    };
  }, [revision, disponible]);
  return { nonLus, messages };
}

/** The service's capabilities for the space's transport: read quietly (a missing service is an empty
 * record, never a message), again when the record says, on return to the page and at sign-in or out. */
export function useCapacites(transport: 'poste' | 'compte', espace: string): Capacites | null {
  const [capacites, setCapacites] = useState<Capacites | null>(null);
  useEffect(() => {
    let arrete = false;
    let minuteur: ReturnType<typeof setTimeout> | null = null;
    let lecture = 0;
    const lire = async () => {
      // Only the latest reading schedules the next one.
      const n = ++lecture;
      const c = await lireCapacitesService(backend().appeler, transport);
      if (arrete || n !== lecture) return;
      setCapacites(c);
      minuteur = setTimeout(lire, delaiCapacites(c));
    };
    lire();
    const visible = () => {
      if (document.visibilityState === 'visible') {
        if (minuteur) clearTimeout(minuteur);
        lire();
      }
    };
    // Sign-in and sign-out forget the kept records: read again at once.
    const oublier = () => {
      if (minuteur) clearTimeout(minuteur);
      setCapacites(null);
      lire();
    };
    document.addEventListener('visibilitychange', visible);
    window.addEventListener('tarvenn:session-v2', oublier);
    return () => {
      arrete = true;
      if (minuteur) clearTimeout(minuteur);
      document.removeEventListener('visibilitychange', visible);
      window.removeEventListener('tarvenn:session-v2', oublier);
    };
  }, [transport, espace]);
  return capacites;
}
