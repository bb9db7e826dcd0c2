// The personal conversations in the discussions tab, once the personal space is open on this device: one
// row per conversation with its last message, kept current by the synchronisation, and the search through
// the history kept on this device. Received texts show there unscreened, as plain lines (see apercuPrudent).
// The conversations are every one this device knows: those of the history, those joined or started here
// (kept in local storage), even when they hold no text yet.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { requeteV2 } from '../services/requetes';
import { NonRelie } from '../espace/commun';
import { useEspace, useSynchro } from '../espace/etat';
import { apercuPrudent } from '../espace/filtrage';
import * as R from '../espace/regles';
import * as F from './fils';
import { conversationsConnues, membresConversation, retenirConversations, retenirDirecte } from '../espace/conversations';
import type { MessageLocal } from '../pont/messages';
import type { Invoquer } from '../pont/types';
import { marqueVide, nonLusPersonnels, useMarquesPersonnelles } from '../espace/marques';
import { actionsPersonnelles, LigneFil, type LigneDiscussion } from './actionsFil';
import { rangerLignes, type EtatFil } from '../commun/etatsFils';

interface Ligne {
  conversation: string;
  dernier: R.MessageAffiche | null;
  /** The time (ms) of its latest message; 0 without one. */
  horodatage: number;
}

/** One row per conversation, the latest message first; conversations without a message come last, the
 * latest known first. */
export function lignes(conversations: string[], messages: MessageLocal[], moi: string | null): Ligne[] {
  const parConversation = new Map<string, MessageLocal>();
  for (const m of messages) {
    const d = parConversation.get(m.conversationId);
    if (!d || m.horodatage >= d.horodatage) parConversation.set(m.conversationId, m);
  }
  const avec = [...parConversation.values()]
    .sort((a, b) => b.horodatage - a.horodatage)
    .map((m) => ({ conversation: m.conversationId, dernier: R.messageAffiche(m, moi), horodatage: m.horodatage }));
  const sans = [...new Set(conversations)]
    .filter((id) => !parConversation.has(id))
    .reverse()
    .map((conversation) => ({ conversation, dernier: null, horodatage: 0 }));
  return [...avec, ...sans];
}

/** Every message of every known conversation: the texts found in the history name the conversations
 * met before this device kept its list, the history of each gives its files and voice notes too. */
async function lireListe(executer: Invoquer): Promise<{ conversations: string[]; messages: MessageLocal[] }> {
  const textes = R.lireMessagesLocaux(await executer('e2e_chercher', { texte: '' }));
  retenirConversations(textes.map((m) => m.conversationId));
  const conversations = conversationsConnues();
  const historiques = await Promise.all(conversations.map((id) => executer('e2e_historique', { conversationId: id }).then(R.lireMessagesLocaux, () => [])));
  return { conversations, messages: [...textes, ...historiques.flat()] };
}

/**
 * The personal conversations: with `archives`, only the archived rows (nothing when there is none); else the
 * search and the other rows. `epingles` holds the pins of every row of the list, these
 * included, for the three-pin limit.
 */
export function ListePersonnelle({ seule, archives = false, epingles }: { seule: boolean; archives?: boolean; epingles: ReadonlyMap<string, Pick<EtatFil, 'epingle'>> }) {
  const c = useCoquille();
  const espace = useEspace();
  const pret = espace.genre === 'pret';
  const moi = pret ? espace.compteId : null;
  const [liste, setListe] = useState<Ligne[] | null>(null);
  const [messages, setMessages] = useState<MessageLocal[]>([]);
  const marques = useMarquesPersonnelles();
  const [noms, setNoms] = useState<Record<string, string>>({});
  // The members' names of every conversation read, by account id.
  const [membres, setMembres] = useState<Record<string, string>>({});
  const [tour, setTour] = useState(0);
  const [recherche, setRecherche] = useState('');
  const [trouves, setTrouves] = useState<R.MessageAffiche[] | null>(null);

  useEffect(() => {
    if (!pret) return;
    let actif = true;
    lireListe(c.executerSilencieux).then(
      (v) => {
        if (!actif) return;
        setListe(lignes(v.conversations, v.messages, moi));
        setMessages(v.messages);
      },
      () => actif && setListe([]),
    );
    return () => {
      actif = false;
    };
  }, [pret, tour]);

  useEffect(() => {
    for (const l of liste ?? []) {
      if (noms[l.conversation] !== undefined) continue;
      setNoms((n) => ({ ...n, [l.conversation]: '' }));
      void requeteV2<{ nom?: unknown; membres?: unknown; genre?: unknown }>(c.executerSilencieux, c.capacites, 'compte', 'GET', '/comptes/v2/conversation', { requete: [['id', l.conversation]] }).then((r) => {
        if (r.etat !== 'ok') return;
        if (typeof r.v?.nom === 'string') setNoms((n) => ({ ...n, [l.conversation]: r.v.nom as string }));
        const m = membresConversation(r.v);
        const autres = m.filter((y) => y.compteId !== moi);
        if (autres.length === 1 && r.v?.genre !== 'groupe') retenirDirecte(autres[0].compteId, l.conversation);
        setMembres((x) => ({ ...x, ...Object.fromEntries(m.flatMap((y) => (y.nom ? [[y.compteId, y.nom]] : []))) }));
      });
    }
  }, [liste]);

  useSynchro((evenements) => {
    const liste = evenements.filter((e): e is Record<string, unknown> => !!e && typeof e === 'object');
    retenirConversations(liste.flatMap((e) => (e.type === 'rejoint' && typeof e.conversation_id === 'string' ? [e.conversation_id] : [])));
    retenirConversations(liste.flatMap((e) => (e.type === 'message' && typeof (e.message as MessageLocal | null)?.conversationId === 'string' ? [(e.message as MessageLocal).conversationId] : [])));
    if (liste.some((e) => ['message', 'rejoint'].includes(String(e.type)))) setTour((t) => t + 1);
  }, pret);

  if (espace.genre === 'a_relier')
    return archives ? null : (
      <section class="liste-personnelle" aria-label="Espace Personnel">
        <NonRelie />
      </section>
    );
  if (!pret) return null;
  const chercher = async (e: Event) => {
    e.preventDefault();
    const q = recherche.trim();
    if (!q) return setTrouves(null);
    try {
      setTrouves(R.lireMessagesLocaux(await c.executerSilencieux('e2e_chercher', { texte: q })).map((m) => R.messageAffiche(m, moi)));
    } catch {
      setTrouves([]);
    }
  };
  const ouvrir = (conversation: string) => c.ouvrir('fil', { cle: `groupe:${conversation}`, personnel: true, nom: noms[conversation] || null }, { onglet: 'discussions' });
  const comptes = nonLusPersonnels(messages, moi, marques);
  const rangees = rangerLignes(
    (liste ?? []).map(
      (l): LigneDiscussion => ({
        id: l.conversation,
        cle: `groupe:${l.conversation}`,
        genre: 'personnel',
        nom: noms[l.conversation] || 'Conversation',
        apercu: l.dernier ? `${l.dernier.moi ? 'Vous' : (membres[l.dernier.compteId] ?? l.dernier.auteur)} : ${apercuPrudent(l.dernier)}` : "Aucun message pour l'instant",
        date: l.dernier?.date ?? null,
        nonLus: comptes.get(l.conversation) ?? 0,
        chiffre: true,
      }),
    ),
    marques,
    archives,
  );
  const dernier = (id: string) => liste?.find((l) => l.conversation === id)?.horodatage ?? 0;
  const actions = actionsPersonnelles(c, epingles, dernier);
  const lignesFil = (
    <ul class="lignes-fils" aria-label={archives ? 'Conversations Personnel archivées' : undefined}>
      {rangees.map((l) => (
        <LigneFil key={l.id} l={l} etat={{ ...(marques.get(l.id) ?? marqueVide), nonLus: l.nonLus }} actions={actions} ouvrir={() => ouvrir(l.id)} />
      ))}
    </ul>
  );
  if (archives) return rangees.length ? lignesFil : null;
  return (
    <section class="liste-personnelle" aria-label="Espace Personnel">
      {!seule ? <h3>Personnel</h3> : null}
      <form role="search" onSubmit={chercher}>
        <input type="search" aria-label="Rechercher dans l'historique chiffré" placeholder="Rechercher" value={recherche} onInput={(e) => setRecherche((e.target as HTMLInputElement).value)} />
      </form>
      {trouves ? (
        <ul class="lignes-fils" aria-label="Résultats">
          {trouves.length ? null : <li class="vide-liste">Aucun message trouvé.</li>}
          {trouves.map((m) => (
            <li key={m.id}>
              <button class="ligne" onClick={() => ouvrir(m.fil.slice('groupe:'.length))}>
                <span class="titre-ligne">{noms[m.fil.slice('groupe:'.length)] || 'Conversation'}</span>
                <span class="detail-ligne">{`${m.moi ? 'Vous' : (membres[m.compteId] ?? m.auteur)} : ${apercuPrudent(m)}`}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {lignesFil}
    </section>
  );
}
