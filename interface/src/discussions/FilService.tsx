// The thread of a conversation of the messaging service: a group, an open conversation, or the direct
// conversation with another account (made on the first message). Messages are read from the service;
// texts go with POST /conversation/envoyer, files and voice notes first in chunks to
// /conversation/piece/morceau, and an attachment shown opens through `v2_lire_piece`. Others' unread
// messages are marked read once shown; reactions, edits and deletions go through /messages/…. A position
// goes once (`position_actuelle`) or live (`partagePosition`: each fix of the device's `position_v2` events
// posted to /position/maj) for the chosen time, until stopped.
import { useEffect, useRef, useState } from 'preact/hooks';
import { identifiantSur } from '../clients/fiche';
import { useCoquille } from '../coquille/contexte';
import { Icone } from '../coquille/Icone';
import { requeteV2, texteEchec, type OptionsRequete, type ReponseV2 } from '../services/requetes';
import * as R from '../espace/regles';
import { creerConversationDirecte, texteConversationNonCreee } from './conversationDirecte';
import { Barres } from './FilPersonnel';
import * as F from './fils';
import { conversationLue } from './lus';
import { Micro, type Enregistre } from './Micro';
import { ActionsBulle, Composeur, MessagesFil, PiecesChoisies, ReactionsBulle, useFichiersChoisis, useSaisie, useVitesseVocal } from './composeur';
import { base64, octets, telecharger } from '../pont/binaire';
import * as P from './position';
import { partagePosition } from './partagePosition';
import { televerser } from './televersement';
import { Entete, ErreurEtat } from '../acces/champs';
import { capacitesFil, texteEcritureInterdite } from './capacites';
import { BanniereDemande, lireDemandeFil, repondreDemande, texteDemandesAbsentes } from './demandeFil';
import { estLigneSysteme, LigneSysteme, PartieSpeciale, TexteLiens } from './PartieSpeciale';
import { lirePartiesMessage, type PartiesMessage } from './actionsService';
import { ActionsServiceBulle, OutilsFil, PartiesBulle, partiesSansTexte, useConfirmationQor, useOutilsComposeur, type ContexteOutils } from './ActionsConversation';
import { useAssistant } from './assistantSaisie';
import { ApercuLien, lireApercu, type Apercu } from './apercuLiens';
import { brouillonLocal, useBrouillonLocal, useBrouillonService } from './brouillons';
import { outilsComposeur } from './capacitesFil';
import { membresDe } from './suggestions';
import { TexteMisEnForme } from './TexteMisEnForme';

export const texteAbsente = "Cette conversation n'existe plus, ou vous n'en êtes plus membre.";
const texteSansFichiers = 'Les fichiers ne partent pas encore dans les groupes.';
const texteSansVocaux = 'Les vocaux ne partent pas encore dans ce fil.';

/** A conversation the service does not know (404, read as the service's "not here"). */
function absente(r: ReponseV2<unknown>): r is { etat: 'indisponible' } | Extract<ReponseV2<unknown>, { etat: 'refus' }> {
  return r.etat === 'indisponible' || (r.etat === 'refus' && r.statut === 404);
}

/** What a refused message request reads as: the service's text, or the action's name when the service has
 * no such request. */
function texteRefus(r: Exclude<ReponseV2<unknown>, { etat: 'ok' }>, action: string): string {
  return texteEchec(r, action);
}

type Piece = F.MessageFil['pieces'][number];

/** A voice note: a file whose name carries its duration and waveform, played once read back. */
function VocalService({ piece, vocal, lire }: { piece: Piece; vocal: { dureeMs: number; barres: number[] }; lire: (p: Piece) => Promise<Blob | null> }) {
  const c = useCoquille();
  const [lecteur, setLecteur] = useState<HTMLAudioElement | null>(null);
  const [joue, setJoue] = useState(false);
  const [vitesse, changerVitesse] = useVitesseVocal(lecteur);
  const basculer = async () => {
    let a = lecteur;
    if (!a) {
      const b = await lire(piece);
      if (!b) return;
      a = new Audio(URL.createObjectURL(b));
      a.onplay = () => setJoue(true);
      a.onpause = () => setJoue(false);
      a.onended = () => setJoue(false);
      setLecteur(a);
    } else if (joue) return a.pause();
    await a.play().catch(() => c.message("La lecture n'a pas démarré.", 'rouge'));
  };
  return (
    <div class="vocal">
      <button class="rond" aria-label={joue ? 'Mettre en pause' : 'Écouter le message vocal'} onClick={() => void basculer()}>
        <Icone nom={joue ? 'pause' : 'lire'} />
      </button>
      <Barres barres={vocal.barres} />
      <span>{`${Math.round(vocal.dureeMs / 1000)} s`}</span>
      <button class="lien" onClick={changerVitesse}>
        {F.texteVitesse(vitesse)}
      </button>
    </div>
  );
}

/** A position message: its map tile and, for a live sharing, its end or that it is over. */
function CartePosition({ p, arreter }: { p: P.PositionFil; arreter: (() => void) | null }) {
  return (
    <figure class="position-fil">
      <img src={P.tuileCarte(p.lat, p.lon)} alt={`Position ${p.lat.toFixed(5)}, ${p.lon.toFixed(5)}`} width={256} height={256} />
      <figcaption>© OpenStreetMap</figcaption>
      {p.jusqua ? <span class="detail-ligne">{p.fini ? 'Partage terminé' : `En direct · jusqu'à ${F.heure(p.jusqua)}`}</span> : null}
      {arreter && !p.fini ? (
        <button class="lien" onClick={arreter}>
          Arrêter
        </button>
      ) : null}
    </figure>
  );
}

const texteSansPosition = 'Le partage de position';

type Lecture = { etat: 'attente' } | { etat: 'ok'; messages: F.MessageFil[]; parties?: Map<string, PartiesMessage> } | { etat: 'absente' } | { etat: 'erreur'; message: string };

/** `nomDonne`: the other person's name when the thread was opened from their profile; `personnel`: shown
 * in the personal space, where the assistant asks before each message it is given. */
export function FilService({ cle, nomDonne = null, personnel = false }: { cle: string; nomDonne?: string | null; personnel?: boolean }) {
  const c = useCoquille();
  const cible = F.conversationService(cle)!;
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  // Open conversations live in the space "ouvert"; the others in the current one.
  const espace = cible.genre === 'ouvert' ? 'ouvert' : c.transport;
  const [id, setId] = useState<string | null>(cible.genre === 'compte' ? null : cible.valeur);
  const [nom, setNom] = useState(nomDonne ?? (cible.genre === 'compte' ? 'Nouvelle conversation' : 'Conversation'));
  const [lecture, setLecture] = useState<Lecture>(cible.genre === 'compte' ? { etat: 'ok', messages: [] } : { etat: 'attente' });
  // The conversation as the service describes it (GET /conversation): what it grants, a pending request.
  const [detail, setDetail] = useState<unknown>(null);
  const demande = lireDemandeFil(detail);
  const capacites = capacitesFil({ genre: 'service', conversation: detail, nouvelle: cible.genre === 'compte', demande: !!demande });
  const garde = brouillonLocal(cle);
  const saisie = useSaisie(garde);
  const { texte, setTexte, edition } = saisie;
  const { fichiers, setFichiers, choisir: choisirFichiers, retirer: retirerFichier } = useFichiersChoisis(c, garde?.fichiers);
  useBrouillonLocal(cle, { texte, fichiers, edition });
  // What GET /conversation told of it: its members (to mention) and the draft the service kept.
  const champsDetail = detail as { membres?: unknown; brouillon?: unknown } | null;
  const [apercus, setApercus] = useState<Map<string, Apercu>>(new Map());
  const outils = outilsComposeur({ genre: 'service', mentions: capacites.mentions, silencieux: capacites.silencieux }, c.capacites);
  const assistant = useAssistant({ texte, setTexte, outils, membres: membresDe(champsDetail?.membres) });
  const [envoi, setEnvoi] = useState(false);
  const [menuPosition, setMenuPosition] = useState(false);
  // The others' messages already sent as read, so each is marked once.
  const marques = useRef(new Set<string>());

  const requete = <T,>(methode: string, chemin: string, options: OptionsRequete = {}): Promise<ReponseV2<T>> =>
    requeteV2<T>(c.executerSilencieux, c.capacites, c.transport, methode, `${base}${chemin}`, options);

  const relire = async (conversation: string) => {
    if (!identifiantSur(conversation)) return setLecture({ etat: 'absente' });
    const r = await requete<{ messages?: unknown }>('GET', '/conversation/messages', { requete: [['id', conversation]] });
    if (r.etat === 'ok') {
      const bruts: unknown[] = Array.isArray(r.v?.messages) ? r.v.messages : [];
      const messages = F.lireMessagesFil(bruts.map((m) => ({ fil: cle, ...(m as object) })));
      setApercus(apercusDe(bruts));
      setLecture({ etat: 'ok', messages, parties: new Map(bruts.map((m) => [String((m as { id?: unknown })?.id), lirePartiesMessage(m)])) });
    }
    else if (absente(r)) setLecture({ etat: 'absente' });
    else setLecture({ etat: 'erreur', message: r.message });
  };

  const lireDetail = (conversation: string) =>
    requete<{ nom?: unknown }>('GET', '/conversation', { requete: [['id', conversation]] }).then((r) => {
      if (r.etat === 'ok' && typeof r.v?.nom === 'string' && r.v.nom) setNom(r.v.nom);
      setDetail(r.etat === 'ok' ? r.v : null);
      return r;
    });

  useEffect(() => {
    if (id === null) return;
    if (!identifiantSur(id)) return setLecture({ etat: 'absente' });
    void lireDetail(id).then((r) => {
      if (absente(r)) setLecture({ etat: 'absente' });
      else void relire(id);
    });
  }, []);

  /** Accepting a request makes it an ordinary conversation, read again; refusing it leaves the thread. */
  const repondre = async (reponse: 'acceptee' | 'refusee') => {
    if (id === null) return;
    const r = await repondreDemande(requete, id, espace, reponse);
    if (r.etat !== 'ok') return c.message(r.etat === 'indisponible' ? texteDemandesAbsentes : r.message, 'rouge');
    if (reponse === 'refusee') {
      c.bandeau(`Demande de ${demande?.nom ?? nom} refusée.`);
      return c.retour();
    }
    await lireDetail(id);
    await relire(id);
  };

  // Others' unread messages become read once shown: one POST /conversation/lu per newly shown batch; a
  // refused mark is forgotten so the next reading tries again.
  const nonLus = lecture.etat === 'ok' ? lecture.messages.filter((m) => !m.auteur.moi && m.lu === false && !marques.current.has(m.id)).map((m) => m.id) : [];
  useEffect(() => {
    // The sender of a request does not learn that it was read.
    if (!nonLus.length || id === null || demande) return;
    for (const x of nonLus) marques.current.add(x);
    void requete('POST', '/conversation/lu', { corps: { id, espace } }).then((r) => {
      if (r.etat === 'ok') return conversationLue(id);
      for (const x of nonLus) marques.current.delete(x);
      c.message(texteRefus(r, 'Le marquage comme lu'), 'rouge');
    });
  }, [nonLus.join(','), !!demande]);

  /** A reaction, an edit or a deletion; the thread is read again once the service took it. */
  const agir = async (chemin: string, corps: Record<string, unknown>, action: string): Promise<boolean> => {
    const r = await requete('POST', chemin, { corps: { ...corps, espace } });
    if (r.etat !== 'ok') {
      c.message(texteRefus(r, action), 'rouge');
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
    const t = texte.trim();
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

  const positionAbsente = () => c.capacites?.fonctions.has('position') === false;

  /** One fix from the device, posted as a position message. */
  const envoyerPosition = async () => {
    setMenuPosition(false);
    if (positionAbsente()) return c.message(`${texteSansPosition} n'est pas encore disponible sur votre service.`, 'rouge');
    let fixe: P.Fixe | null;
    try {
      fixe = P.lireFixe(await c.executerSilencieux('position_actuelle', {}));
    } catch (e) {
      return c.message(P.textePositionRefusee(e), 'rouge');
    }
    if (!fixe) return c.message(P.textePositionRefusee(null), 'rouge');
    const conv = await conversation();
    if (!conv) return;
    const r = await requete('POST', '/conversation/position', { corps: { id: conv, espace, ...fixe } });
    if (r.etat !== 'ok') return c.message(texteRefus(r, texteSansPosition), 'rouge');
    await relire(conv);
  };

  // The live sharing outlives the thread: leaving it never stops a sharing set for 15 min, 1 h or 8 h.
  const [partageMessage, setPartageMessage] = useState<string | null>(partagePosition.message);
  const idRef = useRef(id);
  idRef.current = id;
  useEffect(
    () =>
      partagePosition.ecouter((conv) => {
        setPartageMessage(partagePosition.message);
        if (conv === idRef.current) void relire(conv);
      }),
    [],
  );
  const arreterPartage = () => partagePosition.arreter();

  // Polls, scheduled sends, one-time views and the other actions of the conversation.
  const contexteOutils: ContexteOutils = {
    c,
    requete,
    espace,
    id,
    conversation: async () => {
      const x = await conversation();
      if (x) idRef.current = x;
      return x;
    },
    relire: () => (idRef.current !== null ? relire(idRef.current) : undefined),
  };
  const composeurOutils = useOutilsComposeur(contexteOutils, capacites, texte, () => setTexte(''));
  const [confirmationQor, demanderQor] = useConfirmationQor(personnel);

  /** A live sharing for one of the device's durations. */
  const suivre = async (duree: string) => {
    setMenuPosition(false);
    if (positionAbsente()) return c.message(`${texteSansPosition} n'est pas encore disponible sur votre service.`, 'rouge');
    const conv = await conversation();
    if (!conv) return;
    await partagePosition.suivre(
      {
        requete: (methode, chemin, corps) => requete(methode, chemin, { corps }),
        executer: c.executerSilencieux,
        refus: (r) => c.message(typeof r === 'string' ? r : r.etat === 'ok' ? '' : texteRefus(r, texteSansPosition), 'rouge'),
      },
      conv,
      espace,
      duree,
    );
  };

  const lirePiece = async (p: Piece): Promise<Blob | null> => {
    let r: { donnees?: unknown; mime?: unknown };
    if (!p.url) return null;
    try {
      r = await c.executer<{ donnees?: unknown; mime?: unknown }>('v2_lire_piece', { url: p.url, espace: c.transport });
    } catch {
      return null;
    }
    if (typeof r?.donnees !== 'string') {
      c.message("Le fichier ne s'ouvre pas pour l'instant.", 'rouge');
      return null;
    }
    return new Blob([octets(r.donnees)], { type: typeof r.mime === 'string' ? r.mime : p.mime });
  };

  const ouvrirPiece = async (p: Piece) => {
    const b = await lirePiece(p);
    if (!b) return;
    telecharger(URL.createObjectURL(b), p.nom);
  };

  const refusBrouillon = useBrouillonService({
    actif: outils.brouillonsService,
    conversation: id,
    espace,
    texte,
    edition: !!edition,
    lu: champsDetail ? (typeof champsDetail.brouillon === 'string' ? champsDetail.brouillon : null) : undefined,
    remplir: setTexte,
    requete: (corps) => requete('POST', '/conversation/brouillon', { corps, fonction: 'brouillons' }),
  });

  const elements = lecture.etat === 'ok' ? F.elementsFil(lecture.messages, Date.now()) : [];
  return (
    <div class="ecran-fil fil-service">
      <Entete retour={c.retour} titre={nom} />
      {demande ? <BanniereDemande nom={demande.nom} repondre={(x) => void repondre(x)} /> : null}
      {lecture.etat === 'absente' ? (
        <p class="etat-espace" role="status">
          {texteAbsente}
        </p>
      ) : lecture.etat === 'erreur' ? (
        <ErreurEtat texte={lecture.message} />
      ) : null}
      {lecture.etat === 'ok' ? <OutilsFil o={contexteOutils} nom={nom} groupe={cible.genre === 'groupe'} ouvrirPiece={(p) => void ouvrirPiece(p)} demanderQor={demanderQor} /> : null}
      {confirmationQor}
      <MessagesFil
        nom={nom}
        elements={elements}
        bulle={(el) =>
          (el.genre === 'appels' ? el.messages : [el.m]).map((m) => {
            if (estLigneSysteme(m)) return <LigneSysteme key={m.id} m={m} />;
            const vocaux = m.supprime ? [] : m.pieces.map((p) => ({ p, v: p.url ? R.lireNomVocal(p.nom) : null }));
            const parties = lecture.etat === 'ok' ? lecture.parties?.get(m.id) : undefined;
            return (
              <li key={m.id} class={`bulle ${m.auteur.moi ? 'moi' : ''}`} data-id={m.id}>
                {!m.auteur.moi && m.auteur.nom ? <span class="auteur">{m.auteur.nom}</span> : null}
                {(m.texte || (!m.pieces.length && !m.position && !m.speciale) || m.supprime) && (m.supprime || !partiesSansTexte(parties)) ? (
                  m.texte && !m.supprime && !m.illisible ? <TexteLiens texte={m.texte} liensActifs={!demande} /> : <p class="texte-bulle">{F.texteMessage(m)}</p>
                ) : null}
                <PartieSpeciale m={m} actifs={!demande} ouvrirDocument={(d) => void ouvrirPiece({ id: d.url, nom: d.nom, mime: d.mime, taille: 0, url: d.url })} />
                {parties && !m.supprime ? <PartiesBulle o={contexteOutils} m={m} p={parties} /> : null}
                {outils.apercuLiens && !m.supprime && apercus.get(m.id) ? <ApercuLien apercu={apercus.get(m.id)!} /> : null}
                {m.position && !m.supprime ? (
                  <CartePosition p={m.position} arreter={m.auteur.moi && partageMessage === m.id ? () => void arreterPartage() : null} />
                ) : null}
                {vocaux.map(({ p, v }) =>
                  demande ? (
                    <span key={p.id} class="piece">{`${p.nom} · ${F.tailleLisible(p.taille)}`}</span>
                  ) : v ? (
                    <VocalService key={p.id} piece={p} vocal={v} lire={lirePiece} />
                  ) : p.url ? (
                    <button key={p.id} class="lien piece" onClick={() => void ouvrirPiece(p)}>
                      {`${p.nom} · ${F.tailleLisible(p.taille)}`}
                    </button>
                  ) : null,
                )}
                <span class="heure-ligne">
                  {F.heure(m.date)}
                  {m.modifie && !m.supprime ? ' · modifié' : ''}
                </span>
                <ReactionsBulle m={m} reagir={(e) => reagir(m, e)} />
                {/* A request not yet accepted: its messages take no reaction nor action. */}
                {parties && !demande ? <ActionsServiceBulle o={contexteOutils} m={m} p={parties} demanderQor={demanderQor} /> : null}
                {parties?.programme || demande ? null : <ActionsBulle
                  m={m}
                  reagir={(e) => reagir(m, e)}
                  modifier={m.peut.modifier && m.texte ? () => saisie.modifier(m) : null}
                  supprimerPourTous={m.peut.supprimer ? () => supprimer(m, false) : null}
                  supprimerPourMoi={() => supprimer(m, true)}
                />}
              </li>
            );
          })
        }
      />
      <PiecesChoisies fichiers={fichiers} retirer={retirerFichier} />
      {lecture.etat === 'ok' && !capacites.ecrire ? (
        <p class="detail-ligne ecriture-interdite" role="note">
          {texteEcritureInterdite}
        </p>
      ) : null}
      {lecture.etat === 'ok' && capacites.ecrire && !edition ? composeurOutils.feuilles : null}
      {lecture.etat === 'ok' && capacites.ecrire ? (
        <Composeur
          saisie={saisie}
          envoyer={envoyer}
          envoi={envoi}
          // An edit changes the text alone: files, positions and voice notes wait for the next message.
          joindre={edition || !capacites.pieces ? null : choisirFichiers}
          assistant={assistant}
        >
          {edition ? null : assistant.options}
          {edition || !capacites.position ? null : (
            <span class="menu-position">
              <button type="button" class="bouton" aria-expanded={menuPosition} onClick={() => setMenuPosition((o) => !o)}>
                Position
              </button>
              {menuPosition ? (
                <span class="choix-position" role="group" aria-label="Partager ma position">
                  <button type="button" class="lien" onClick={() => void envoyerPosition()}>
                    Position actuelle
                  </button>
                  {P.durees.map((d) => (
                    <button key={d.duree} type="button" class="lien" onClick={() => void suivre(d.duree)}>
                      {`En direct · ${d.libelle}`}
                    </button>
                  ))}
                </span>
              ) : null}
            </span>
          )}
          {edition ? null : composeurOutils.boutons}
          {edition || !capacites.vocal ? null : (
            <Micro destinataire={null} envoye={() => {}} envoyerEnregistrement={c.capacites?.fonctions.has('piecesGroupe') === false ? undefined : envoyerVocal} />
          )}
        </Composeur>
      ) : null}
      {refusBrouillon ? (
        <p class="detail-ligne erreur-brouillon" role="status">
          {refusBrouillon}
        </p>
      ) : null}
    </div>
  );
}

/** The previews the service joined to the messages read, by message id. */
function apercusDe(messages: unknown): Map<string, Apercu> {
  const r = new Map<string, Apercu>();
  for (const m of Array.isArray(messages) ? messages : []) {
    const a = m && typeof m === 'object' && typeof m.id === 'string' ? lireApercu(m.apercu) : null;
    if (a) r.set(m.id, a);
  }
  return r;
}
