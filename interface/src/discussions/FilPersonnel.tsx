// The thread of a personal end-to-end conversation: its history read from this device, the texts still
// waiting for the conversation to exist, the alerts of the space above the messages, and the composer
// that sends texts, files and voice notes encrypted. New messages arrive through the synchronisation; the
// messages shown mark the conversation read on this device. Summaries and voice-note transcriptions go to
// Qor only after the user agreed (QorPersonnel).
import { appuiLong } from './appuiLong';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { ContexteCoquille, useCoquille, useCoquilleFixe } from '../contexte/contexte';
import { Icone } from '../contexte/Icone';
import { requeteV2 } from '../services/requetes';
import { AlertesConversation } from '../espace/Alertes';
import { erreurE2e } from '../espace/commun';
import { envoyerFichier, envoyerTexte, preparerConversation } from '../espace/envoi';
import { useEspace, useSynchro } from '../espace/etat';
import * as Filtre from '../espace/filtrage';
import { membresConversation, retenirConversations, retenirDirecte } from '../espace/conversations';
import { accordConversation, decisionsSur, faitsDuFil, relationExpediteur, useConnaissances, type AccordConversation } from '../espace/relation';
import * as R from '../espace/regles';
import * as F from './fils';
import { Micro, type Enregistre } from './Micro';
import { TexteLiens } from './PartieSpeciale';
import { Composeur, MessagesFil, memorise, PiecesChoisies, useFichiersChoisis, useSaisie } from './composeur';
import { base64, octets, telecharger } from '../pont/binaire';
import { Entete, ErreurEtat } from '../acces/champs';
import { texteVueUniqueChiffree, VueUniqueAbsente } from './vueUnique';
import { TraduirePersonnel } from './ActionsConversation';
import { TranscrirePersonnel, useResumePersonnel } from './QorPersonnel';
import { marquerLuJusqua } from '../espace/marques';
import { useAssistant } from './assistantSaisie';
import { brouillonLocal, useBrouillonLocal } from './brouillons';
import { capacitesFil } from './capacites';
import { outilsComposeur } from './capacitesFil';
import { TexteMisEnForme } from './TexteMisEnForme';

export const texteARelier = 'Reliez cet appareil à votre espace Personnel pour lire ces messages.';

export function Barres({ barres }: { barres: number[] }) {
  return (
    <span class="onde-vocal" aria-hidden="true">
      {barres.map((b, i) => (
        <span key={i} style={{ height: `${Math.max(8, Math.round(b * 100))}%` }} />
      ))}
    </span>
  );
}

/** The screening of one received message: the verdict (prudent when the command failed, with its text),
 * the picture read to judge it, and whether the user asked to see it. */
interface Filtrage {
  verdict: Filtre.Verdict;
  erreur: string | null;
  image: string | null;
  revelee: boolean;
}

/** One message; drawn again only when the message, its screening or what it calls changes. */
const BullePersonnelle = memorise(function BullePersonnelle({ m, filtrage, reveler }: { m: R.MessageAffiche; filtrage?: Filtrage; reveler: (id: string) => void }) {
  const c = useCoquille();
  const [lecteur, setLecteur] = useState<HTMLAudioElement | null>(null);
  useEffect(() => () => lecteur?.pause(), [lecteur]);
  const ouvrir = async () => {
    if (!m.piece) return;
    let b64: string;
    try {
      b64 = await c.executerSilencieux('e2e_lire_piece', { descripteur: m.piece.descripteur });
    } catch (e) {
      return c.message(erreurE2e(e), 'rouge');
    }
    const url = URL.createObjectURL(new Blob([octets(b64)], { type: m.piece.typeMime || 'application/octet-stream' }));
    if (m.vocal) {
      const a = new Audio(url);
      setLecteur(a);
      await a.play().catch(() => c.message("La lecture n'a pas démarré.", 'rouge'));
      return;
    }
    telecharger(url, m.piece.nom);
  };
  return (
    <li class={`bulle ${m.moi ? 'moi' : ''} ${m.enAttente ? 'en-attente' : ''}`} data-id={m.id} {...appuiLong}>
      {!m.moi ? <span class="auteur">{m.auteur}</span> : null}
      {filtrage?.erreur ? (
        <p class="detail-ligne" role="alert">
          {filtrage.erreur}
        </p>
      ) : null}
      {filtrage?.verdict.arnaque.probable ? (
        <p class="alerte-arnaque" role="alert">
          {Filtre.texteArnaque(filtrage.verdict.arnaque.indices)}
        </p>
      ) : null}
      {filtrage?.image ? (
        <figure class="image-recue">
          <img src={filtrage.image} alt={m.piece?.nom ?? 'Image'} class={filtrage.verdict.image.floutee && !filtrage.revelee ? 'floutee' : ''} />
          {filtrage.verdict.image.floutee && !filtrage.revelee ? (
            <figcaption>
              {Filtre.texteFlou(filtrage.verdict.image.motif)}{' '}
              <button class="lien" onClick={() => reveler(m.id)}>
                Afficher l'image
              </button>
            </figcaption>
          ) : null}
        </figure>
      ) : null}
      {!m.moi && !m.enAttente && !filtrage ? (
        <p class="detail-ligne">Vérification du message…</p>
      ) : m.vocal ? (
        <div class="vocal">
          <button class="rond" aria-label="Écouter le message vocal" onClick={ouvrir}>
            <Icone nom="lire" />
          </button>
          <Barres barres={m.vocal.barres} />
          <span>{`${Math.round(m.vocal.dureeMs / 1000)} s`}</span>
        </div>
      ) : m.piece ? (
        <button class="lien piece" onClick={ouvrir}>
          {`${m.piece.nom} · ${F.tailleLisible(m.piece.taille)}`}
        </button>
      ) : filtrage ? (
        <TexteLiens texte={m.texte ?? ''} liensActifs={filtrage.verdict.liensActifs} />
      ) : (
        <TexteMisEnForme texte={m.texte ?? ''} />
      )}
      <span class="heure-ligne">
        {F.heure(m.date)}
        {m.enAttente ? ' · en attente' : ''}
      </span>
      {/* Only others' words are offered a translation. */}
      {m.vocal ? <TranscrirePersonnel c={c} m={m} /> : m.enAttente || m.piece || m.moi ? null : <TraduirePersonnel c={c} m={m} />}
    </li>
  );
});

function attenteAffichee(conversation: string, t: R.TexteEnAttente): R.MessageAffiche {
  return { id: t.idClient, fil: `groupe:${conversation}`, auteur: 'Vous', moi: true, compteId: '', date: new Date(t.le).toISOString(), texte: t.texte, piece: null, vocal: null, enAttente: true };
}

export function FilPersonnel({ conversation, membres, nomDonne }: { conversation: string; membres: string[] | null; nomDonne: string | null }) {
  const c = useCoquille();
  const coquilleFixe = useCoquilleFixe(c);
  const espace = useEspace();
  const pret = espace.genre === 'pret';
  const capacites = capacitesFil({ genre: 'personnel', pret });
  const moi = pret ? espace.compteId : null;
  const [messages, setMessages] = useState<R.MessageAffiche[]>([]);
  const [autres, setAutres] = useState<{ compteId: string; nom: string }[]>([]);
  const [nom, setNom] = useState(nomDonne ?? 'Conversation');
  // The draft of an encrypted conversation stays on this page: never sent to the service in clear.
  const cleBrouillon = `personnel:${conversation}`;
  const garde = brouillonLocal(cleBrouillon);
  const saisie = useSaisie(garde);
  const { setTexte } = saisie;
  const { fichiers, setFichiers, choisir: choisirFichiers, retirer: retirerFichier } = useFichiersChoisis(c, garde?.fichiers);
  useBrouillonLocal(cleBrouillon, saisie, fichiers, saisie.edition);
  const assistant = useAssistant({ lire: saisie.lire, outils: outilsComposeur({ genre: 'personnel' }, c.capacites), membres: [] });
  const [envoi, setEnvoi] = useState(false);
  const [erreur, setErreur] = useState<string | null>(null);
  const noms = useRef<Record<string, string>>({});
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
  const [membresOuverts, setMembresOuverts] = useState(false);
  const [aRetirer, setARetirer] = useState<{ compteId: string; nom: string } | null>(null);
  const [refusRetrait, setRefusRetrait] = useState<string | null>(null);
  const connaissances = useConnaissances(c, pret);
  // How the user came into this conversation, from its record on the service; null until read.
  const [accord, setAccord] = useState<AccordConversation | null>(null);
  // What the user decided about each sender (blocked, reported), read once per sender.
  const decisions = useRef(new Map<string, Promise<{ bloque: boolean; signale: boolean }>>());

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
      const r = await requeteV2<{ nom?: unknown; membres?: unknown; genre?: unknown }>(c.executerSilencieux, c.capacites, 'compte', 'GET', '/comptes/v2/conversation', { requete: [['id', conversation]] });
      if (actif) setAccord(accordConversation(r.etat === 'ok' ? r.v : null, !!c.capacites?.fonctions.has('demandesMessage')));
      if (actif && r.etat === 'ok') {
        const a = membresConversation(r.v)
          .filter((x) => x.compteId !== moi)
          .map((x) => ({ compteId: x.compteId, nom: x.nom ?? 'Contact' }));
        noms.current = Object.fromEntries(a.map((x) => [x.compteId, x.nom]));
        if (a.length === 1 && r.v?.genre !== 'groupe') retenirDirecte(a[0].compteId, conversation);
        setAutres(a);
        if (!nomDonne && typeof r.v?.nom === 'string' && r.v.nom) setNom(r.v.nom);
      } else if (actif && membres) setAutres(membres.filter((x) => x !== moi).map((x) => ({ compteId: x, nom: 'Contact' })));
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

  // Each received message is screened before it shows: a picture is first read and judged, then the
  // verdict says whether it stays blurred, whether links work and whether the text looks like a scam.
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
  const savoir = useRef({ connaissances, accord, filtrer });
  savoir.current = { connaissances, accord, filtrer };

  /** The received messages of an earlier page screened before the page joins the thread: their bubbles
   * come in with their verdicts rather than grow once each verdict is read. Pictures are left out (each
   * is read before it is judged: the page would wait for them all), and so is everything until the page
   * knows enough to judge; those left are screened as the thread shows them. */
  const filtrerPage = async (page: R.MessageAffiche[]): Promise<Record<string, Filtrage>> => {
    const { connaissances: k, accord: a, filtrer: f } = savoir.current;
    if (!k || !a) return {};
    const recus = page.filter((m) => !m.moi && !m.enAttente && !m.piece?.typeMime.startsWith('image/') && !demandes.current.has(m.id));
    for (const m of recus) demandes.current.add(m.id);
    const premier = page.find((m) => !m.enAttente);
    try {
      const v = await Promise.all(recus.map((m) => f(m, premier, k, a)));
      return Object.fromEntries(recus.map((m, i) => [m.id, v[i]]));
    } catch {
      // Judged one by one once shown.
      for (const m of recus) demandes.current.delete(m.id);
      return {};
    }
  };

  // Screening waits for what the page knows of the senders and of the conversation: a contact is never
  // judged a stranger meanwhile.
  useEffect(() => {
    if (!connaissances || !accord) return;
    const premier = messages.find((m) => !m.enAttente);
    for (const m of messages) {
      if (m.moi || m.enAttente || demandes.current.has(m.id)) continue;
      demandes.current.add(m.id);
      void filtrer(m, premier, connaissances, accord).then((f) => poserFiltrage(m.id, f));
    }
  }, [messages, connaissances, accord]);

  const retirer = async (x: { compteId: string; nom: string }) => {
    try {
      await c.executerSilencieux('e2e_retirer', { conversationId: conversation, compteId: x.compteId });
    } catch (e) {
      setARetirer(null);
      return setRefusRetrait(erreurE2e(e));
    }
    setARetirer(null);
    setRefusRetrait(null);
    setAutres((l) => l.filter((y) => y.compteId !== x.compteId));
    c.message(`${x.nom} ne fait plus partie de la conversation.`);
  };

  const envoyerPiece = (nomFichier: string, typeMime: string, contenu: string) => envoyerFichier(c.executerSilencieux, conversation, membres, nomFichier, typeMime, contenu);

  const connue = !!membres || autres.length > 0 || messages.some((m) => !m.enAttente);

  const envoyer = async (e: Event) => {
    e.preventDefault();
    const t = saisie.lire().trim();
    if (envoi || (!t && !fichiers.length)) return;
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

  // The messages shown are read: the list counts only the others' later ones as unread.
  useEffect(() => {
    if (!pret) return;
    const dernier = messages.reduce((t, m) => (m.enAttente ? t : Math.max(t, Date.parse(m.date) || 0)), 0);
    if (dernier) marquerLuJusqua(conversation, dernier);
  }, [pret, messages]);

  const resume = useResumePersonnel(c, conversation, messages);
  const elements = useMemo(() => F.parJour(messages, Date.now()), [messages]);
  const reveler = useCallback((id: string) => setFiltrages((x) => (x[id] ? { ...x, [id]: { ...x[id], revelee: true } } : x)), []);

  return (
    <div class="ecran-fil fil-personnel">
      <Entete
        retour={c.retour}
        titre={
          <>
            <Icone nom="verrou" /> {nom}
          </>
        }
      >
        {pret && autres.length === 1 ? (
          <button
            class="lien"
            onClick={() =>
              c.ouvrir('signalerPersonnel', { nom: autres[0].nom, compte: autres[0].compteId, conversation, messages: messages.filter((m) => !m.enAttente) })
            }
          >
            Signaler
          </button>
        ) : null}
        {pret && autres.length ? (
          <button class="lien" aria-expanded={membresOuverts} onClick={() => setMembresOuverts(!membresOuverts)}>
            Membres
          </button>
        ) : null}
      </Entete>
      {pret && resume.bouton ? (
        <div class="outils-fil">
          <span class="actions-service">{resume.bouton}</span>
        </div>
      ) : null}
      {resume.contenu}
      {membresOuverts ? (
        <section class="membres-personnels" aria-label="Membres">
          <ul>
            {autres.map((x) => (
              <li key={x.compteId}>
                {x.nom}{' '}
                {aRetirer?.compteId === x.compteId ? (
                  <>
                    <span>{`Retirer ${x.nom} de la conversation ?`}</span>{' '}
                    <button class="lien rouge" onClick={() => void retirer(x)}>
                      Retirer
                    </button>{' '}
                    <button class="lien" onClick={() => setARetirer(null)}>
                      Annuler
                    </button>
                  </>
                ) : (
                  <button class="lien" aria-label={`Retirer ${x.nom}`} onClick={() => setARetirer(x)}>
                    Retirer
                  </button>
                )}
              </li>
            ))}
          </ul>
          <ErreurEtat texte={refusRetrait} />
        </section>
      ) : null}
      {espace.genre === 'a_relier' ? (
        <p class="etat-espace" role="status">
          {texteARelier}
        </p>
      ) : espace.genre === 'erreur' ? (
        <ErreurEtat texte={espace.message} />
      ) : espace.genre === 'indisponible' ? (
        <p class="etat-espace" role="status">
          L'espace Personnel chiffré n'est pas encore disponible sur votre service.
        </p>
      ) : null}
      {pret ? <AlertesConversation conversation={conversation} autres={autres} /> : null}
      <ErreurEtat texte={erreur} />
      {/* The bubbles use the shell only when the user acts on one: a snapshot pushed to the page leaves them as they are. */}
      <ContexteCoquille.Provider value={coquilleFixe}>
        <MessagesFil
          nom={nom}
          elements={elements}
          plusAnciens={plusAnciens}
          bulle={(el) => <BullePersonnelle key={el.m.id} m={el.m} filtrage={filtrages[el.m.id]} reveler={reveler} />}
        />
      </ContexteCoquille.Provider>
      <PiecesChoisies fichiers={fichiers} retirer={retirerFichier} />
      {capacites.ecrire ? (
        <Composeur saisie={saisie} envoyer={envoyer} envoi={envoi} joindre={capacites.pieces ? choisirFichiers : null} assistant={assistant}>
          <VueUniqueAbsente texte={texteVueUniqueChiffree} dire={(t) => c.message(t, 'rouge')} />
          {capacites.vocal ? <Micro destinataire={null} envoye={() => {}} envoyerEnregistrement={envoyerVocal} /> : null}
        </Composeur>
      ) : null}
    </div>
  );
}
