// The screening of the received messages of a personal thread. Each received message is screened before
// it shows: a picture is first read and judged, then the verdict (`e2e_moderer`) says whether it stays
// blurred, whether links work and whether the text looks like a scam. Screening waits for what the page
// knows of the senders, of how the user came into the conversation and of who wrote first in it (its first
// message, never the first of the pages loaded): a contact is never judged a stranger meanwhile.
import { useCallback, useRef, useState, type Dispatch, type StateUpdater } from 'preact/hooks';
import type { Coquille } from '../contexte/contexte';
import { erreurE2e } from '../espace/commun';
import * as Filtre from '../espace/filtrage';
import { decisionsSur, faitsDuFil, relationExpediteur, useConnaissances, type AccordConversation, type Connaissances, type DecisionsSur } from '../espace/relation';
import type * as R from '../espace/regles';
import { octets } from '../pont/binaire';
import type { Filtrage } from './BullePersonnelle';

export interface FiltragePersonnel {
  /** Each screened message's verdict, by message id. */
  filtrages: Record<string, Filtrage>;
  setFiltrages: Dispatch<StateUpdater<Record<string, Filtrage>>>;
  /** How the user came into this conversation, from its record on the service; null until read. */
  accord: AccordConversation | null;
  setAccord: Dispatch<StateUpdater<AccordConversation | null>>;
  /** The conversation's first message as this device keeps it (who wrote first), whatever page is loaded:
   * null until read; undefined when the conversation had none then (its first one is then the first shown). */
  premierFil: R.MessageAffiche | undefined | null;
  setPremier: Dispatch<StateUpdater<R.MessageAffiche | undefined | null>>;
  connaissances: Connaissances | null;
  /** The received messages of an earlier page screened before the page joins the thread. */
  filtrerPage: (page: R.MessageAffiche[]) => Promise<Record<string, Filtrage>>;
  /** Starts screening the messages shown not screened yet (an effect of the thread's messages). */
  filtrerAffiches: (messages: R.MessageAffiche[]) => void;
  /** Shows a blurred picture. */
  reveler: (id: string) => void;
  /** Screens every message shown again, the user's decisions read anew (a request just accepted). */
  refiltrer: () => void;
}

export function useFiltragePersonnel(c: Coquille, pret: boolean): FiltragePersonnel {
  const [filtrages, setFiltrages] = useState<Record<string, Filtrage>>({});
  // Verdicts come one answer at a time: those of one frame are drawn together.
  const verdicts = useRef<Record<string, Filtrage> | null>(null);
  const poserFiltrage = (id: string, f: Filtrage) => {
    if (!verdicts.current) {
      verdicts.current = {};
      const poser = () => {
        const v = verdicts.current;
        verdicts.current = null;
        if (v) setFiltrages((x) => ({ ...x, ...v }));
      };
      // A hidden window draws no frames: the timer puts them in all the same.
      requestAnimationFrame(poser);
      setTimeout(poser, 100);
    }
    verdicts.current[id] = f;
  };
  const demandes = useRef(new Set<string>());
  const connaissances = useConnaissances(c, pret);
  const [accord, setAccord] = useState<AccordConversation | null>(null);
  const [premierFil, setPremier] = useState<R.MessageAffiche | undefined | null>(null);
  // What the user decided about each sender (blocked, reported), read once per sender.
  const decisions = useRef(new Map<string, Promise<DecisionsSur>>());

  const filtrer = async (m: R.MessageAffiche, premier: R.MessageAffiche | undefined, k: NonNullable<typeof connaissances>, a: AccordConversation): Promise<Filtrage> => {
    let image: string | null = null;
    let imageSensible = false;
    if (m.piece && m.piece.typeMime.startsWith('image/')) {
      try {
        const b64 = await c.executerSilencieux('e2e_lire_piece', { descripteur: m.piece.descripteur });
        imageSensible = (await c.executerSilencieux('e2e_image_sensible', { contenu: b64 })) === true;
        image = URL.createObjectURL(new Blob([octets(b64)], { type: m.piece.typeMime }));
      } catch {
        // Not read: the file stays a link to download, judged without its picture.
      }
    }
    let f: Filtrage;
    let decision = decisions.current.get(m.compteId);
    if (!decision) decisions.current.set(m.compteId, (decision = decisionsSur(c, m.compteId)));
    const { relation, membreVerifieCabinet, reputationFaible } = relationExpediteur(m.compteId, k, faitsDuFil(a, m.compteId, premier, await decision));
    try {
      const v = await c.executerSilencieux('e2e_moderer', {
        relation,
        reglages: { flouterImagesInconnus: Filtre.flouterInconnus() },
        texte: m.texte ?? '',
        nomAffiche: m.auteur,
        membreVerifieCabinet,
        imageSensible,
        reputationFaible,
      });
      f = { verdict: Filtre.lireVerdict(v), erreur: null, image, revelee: false };
    } catch (e) {
      f = { verdict: Filtre.verdictPrudent, erreur: `Message non vérifié : ${erreurE2e(e)}`, image, revelee: false };
    }
    return f;
  };
  // What the page knows of the senders and the conversation, for the pages read later.
  const savoir = useRef({ connaissances, accord, premierFil, filtrer });
  savoir.current = { connaissances, accord, premierFil, filtrer };

  /** The received messages of an earlier page screened before the page joins the thread: their bubbles
   * come in with their verdicts rather than grow once each verdict is read. Pictures are left out (each
   * is read before it is judged: the page would wait for them all), and so is everything until the page
   * knows enough to judge; those left are screened as the thread shows them. */
  const filtrerPage = async (page: R.MessageAffiche[]): Promise<Record<string, Filtrage>> => {
    const { connaissances: k, accord: a, premierFil: p, filtrer: f } = savoir.current;
    if (!k || !a || p === null) return {};
    const recus = page.filter((m) => !m.moi && !m.enAttente && !m.piece?.typeMime.startsWith('image/') && !demandes.current.has(m.id));
    for (const m of recus) demandes.current.add(m.id);
    const premier = p ?? page.find((m) => !m.enAttente);
    try {
      const v = await Promise.all(recus.map((m) => f(m, premier, k, a)));
      return Object.fromEntries(recus.map((m, i) => [m.id, v[i]]));
    } catch {
      // Judged one by one once shown.
      for (const m of recus) demandes.current.delete(m.id);
      return {};
    }
  };

  const filtrerAffiches = (messages: R.MessageAffiche[]) => {
    if (!connaissances || !accord || premierFil === null) return;
    const premier = premierFil ?? messages.find((m) => !m.enAttente);
    for (const m of messages) {
      if (m.moi || m.enAttente || demandes.current.has(m.id)) continue;
      demandes.current.add(m.id);
      void filtrer(m, premier, connaissances, accord).then((f) => poserFiltrage(m.id, f));
    }
  };

  const reveler = useCallback((id: string) => setFiltrages((x) => (x[id] ? { ...x, [id]: { ...x[id], revelee: true } } : x)), []);

  // The verdicts shown stay until their new ones come.
  const refiltrer = () => {
    demandes.current.clear();
    decisions.current.clear();
    setAccord((a) => a && { ...a });
  };
  return { filtrages, setFiltrages, accord, setAccord, premierFil, setPremier, connaissances, filtrerPage, filtrerAffiches, reveler, refiltrer };
}
