// The reading of a personal thread: its history read from this device in pages (the latest first, earlier
// ones on demand), the texts still waiting for the conversation to exist, the members and the name the
// service gives the conversation, and the new messages the synchronisation brings.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Coquille } from '../contexte/contexte';
import { erreurE2e } from '../espace/commun';
import { membresConversation, retenirConversations, retenirDirecte } from '../espace/conversations';
import { preparerConversation } from '../espace/envoi';
import { useSynchro } from '../espace/etat';
import * as R from '../espace/regles';
import { accordConversation } from '../espace/relation';
import { lireDemandeFil } from './demandeFil';
import { requeteV2 } from '../services/requetes';
import type { FiltragePersonnel } from './filtragePersonnel';

/** A text waiting for its conversation, as a message of the thread. */
export function attenteAffichee(conversation: string, t: R.TexteEnAttente): R.MessageAffiche {
  return { id: t.idClient, fil: `groupe:${conversation}`, auteur: 'Vous', moi: true, compteId: '', date: new Date(t.le).toISOString(), texte: t.texte, piece: null, vocal: null, enAttente: true };
}

export interface FilLu {
  conversation: string;
  membres: string[] | null;
  nomDonne: string | null;
  pret: boolean;
  moi: string | null;
}

export function useLecturePersonnelle(c: Coquille, { conversation, membres, nomDonne, pret, moi }: FilLu, filtrage: Pick<FiltragePersonnel, 'filtrerPage' | 'setFiltrages' | 'setAccord' | 'setPremier'>) {
  const { filtrerPage, setFiltrages, setAccord, setPremier } = filtrage;
  const [messages, setMessages] = useState<R.MessageAffiche[]>([]);
  const [autres, setAutres] = useState<{ compteId: string; nom: string }[]>([]);
  const [nom, setNom] = useState(nomDonne ?? 'Conversation');
  const [erreur, setErreur] = useState<string | null>(null);
  // The conversation still waits as a message request from its sender: the thread offers the answers.
  const [demande, setDemande] = useState<{ nom: string; compte: string | null } | null>(null);
  const noms = useRef<Record<string, string>>({});

  // The history is read in pages, the latest first: `premier` is the first message of the earliest page
  // read (the next page ends before it), null until the first page came.
  const premier = useRef<string | null>(null);
  const [anciens, setAnciens] = useState<{ restants: boolean; enCours: boolean }>({ restants: false, enCours: false });
  const lectureAnciens = useRef(false);

  /** The latest page again, joined to what was read before it (a page read earlier stays shown). */
  const lirePage = () => c.executerSilencieux('e2e_historique', { conversationId: conversation, limite: R.taillePageHistorique });
  const relire = async (lue: Promise<unknown> = lirePage()) => {
    const h = R.lireMessagesLocaux(await lue);
    const lus = h.map((m) => R.messageAffiche(m, moi, noms.current));
    const attente = R.lireAttente(conversation);
    // A conversation with a message (or a text waiting for it) is one of the list's from now on.
    if (h.length || attente.length) retenirConversations([conversation]);
    if (premier.current === null) {
      premier.current = h[0]?.idClient ?? null;
      setAnciens({ restants: h.length === R.taillePageHistorique, enCours: false });
    }
    setMessages((l) => R.fusionnerMessages(R.fusionnerMessages(l, lus), attente.map((t) => attenteAffichee(conversation, t))));
  };

  /** The page before the earliest one read. */
  const chargerAnciens = useCallback(() => {
    const avant = premier.current;
    // One page at a time: the next one ends before the first message of this one.
    if (avant === null || lectureAnciens.current) return;
    lectureAnciens.current = true;
    setAnciens({ restants: true, enCours: true });
    c.executerSilencieux('e2e_historique', { conversationId: conversation, limite: R.taillePageHistorique, avant }).then(
      async (v) => {
        const h = R.lireMessagesLocaux(v);
        const lus = h.map((m) => R.messageAffiche(m, moi, noms.current));
        const verdicts = await filtrerPage(lus);
        lectureAnciens.current = false;
        if (h.length) premier.current = h[0].idClient;
        setFiltrages((x) => ({ ...x, ...verdicts }));
        setMessages((l) => R.fusionnerMessages(l, lus));
        setAnciens({ restants: h.length === R.taillePageHistorique, enCours: false });
      },
      (e) => {
        lectureAnciens.current = false;
        setAnciens({ restants: true, enCours: false });
        c.message(erreurE2e(e), 'rouge');
      },
    );
  }, [conversation, moi]);
  const plusAnciens = useMemo(() => ({ ...anciens, charger: chargerAnciens }), [anciens, chargerAnciens]);

  useEffect(() => {
    if (!pret) return;
    let actif = true;
    premier.current = null;
    void (async () => {
      // The history on this device is read while the service says who is in the conversation: the
      // messages are named once both came.
      const page = lirePage();
      page.catch(() => {});
      // Who wrote first: the conversation's first message on this device, read apart from the pages.
      setPremier(null);
      const debut = c.executerSilencieux('e2e_historique', { conversationId: conversation, limite: 1, depuisLeDebut: true }).then(
        (v) => R.lireMessagesLocaux(v).map((m) => R.messageAffiche(m, moi, noms.current))[0],
        () => undefined,
      );
      const r = await requeteV2<{ nom?: unknown; membres?: unknown; genre?: unknown }>(c.executerSilencieux, c.capacites, 'compte', 'GET', '/comptes/v2/conversation', { requete: [['id', conversation]] });
      if (actif) setAccord(accordConversation(r.etat === 'ok' ? r.v : null, !!c.capacites?.fonctions.has('demandesMessage')));
      if (actif) setDemande(r.etat === 'ok' ? lireDemandeFil(r.v) : null);
      if (actif && r.etat === 'ok') {
        const a = membresConversation(r.v)
          .filter((x) => x.compteId !== moi)
          .map((x) => ({ compteId: x.compteId, nom: x.nom ?? 'Contact' }));
        noms.current = Object.fromEntries(a.map((x) => [x.compteId, x.nom]));
        if (a.length === 1 && r.v?.genre !== 'groupe') retenirDirecte(a[0].compteId, conversation);
        setAutres(a);
        if (!nomDonne && typeof r.v?.nom === 'string' && r.v.nom) setNom(r.v.nom);
      } else if (actif && membres) setAutres(membres.filter((x) => x !== moi).map((x) => ({ compteId: x, nom: 'Contact' })));
      const premierLu = await debut;
      if (actif) setPremier(premierLu);
      try {
        await relire(page);
        if (!actif || !membres) return;
        await preparerConversation(c.executerSilencieux, conversation, membres);
        if (actif) await relire();
      } catch (e) {
        if (actif) setErreur(erreurE2e(e));
      }
    })();
    return () => {
      actif = false;
    };
  }, [pret, conversation]);

  useSynchro((evenements) => {
    const nouveaux = R.lireMessagesLocaux(
      evenements.filter((e): e is { type: string; message: unknown } => !!e && (e as { type?: unknown }).type === 'message').map((e) => e.message),
    ).filter((m) => m.conversationId === conversation);
    if (nouveaux.length) setMessages((l) => R.fusionnerMessages(l, nouveaux.map((m) => R.messageAffiche(m, moi, noms.current))));
  }, pret);

  return { messages, setMessages, autres, setAutres, nom, erreur, plusAnciens, relire, demande, setDemande };
}
