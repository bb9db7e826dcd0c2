// The thread of a conversation of the messaging service: a group, an open conversation, or the direct
// conversation with another account (made on the first message). Messages are read from the service;
// texts go with POST /conversation/envoyer, files and voice notes first in chunks to
// /conversation/piece/morceau, and an attachment shown opens through `v2_lire_piece`. Others' unread
// messages are marked read once shown; reactions, edits and deletions go through /messages/…. A position
// goes once (`position_actuelle`) or live (`partagePosition`: each fix of the device's `position_v2` events
// posted to /position/maj) for the chosen time, until stopped. The reading, the sending, the message rows
// and the position menu are parts of their own; this screen joins them with the composer and the banners.
import { useEffect, useMemo, useRef } from 'preact/hooks';
import { Entete } from '../commun/champs';
import { useCoquille } from '../contexte/contexte';
import { requeteV2, texteEchec, type OptionsRequete, type ReponseV2 } from '../services/requetes';
import { OutilsFil, useConfirmationQor, useOutilsComposeur, type ContexteOutils } from './ActionsConversation';
import { useAssistant } from './assistantSaisie';
import { brouillonLocal, useBrouillonLocal, useBrouillonService } from './brouillons';
import { BulleService } from './BulleService';
import { capacitesFil, texteEcritureInterdite } from './capacites';
import { outilsComposeur } from './capacitesFil';
import { Composeur, MessagesFil, PiecesChoisies, useFichiersChoisis, useSaisie } from './composeur';
import { BanniereDemande, lireDemandeFil, repondreDemande, texteDemandesAbsentes } from './demandeFil';
import { useEnvoiService } from './envoiService';
import * as F from './fils';
import { EtatLecture, lirePiece, ouvrirPiece, useLectureService, type Piece } from './lectureService';
import { conversationLue } from './lus';
import { Micro } from './Micro';
import { usePositionService } from './positionService';
import { membresDe } from './suggestions';
import { Avis } from '../commun/annonces';

/** `nomDonne`: the other person's name when the thread was opened from their profile; `personnel`: shown
 * in the personal space, where the assistant asks before each message it is given. */
export function FilService({ cle, nomDonne = null, personnel = false }: { cle: string; nomDonne?: string | null; personnel?: boolean }) {
  const c = useCoquille();
  const cible = F.conversationService(cle)!;
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  // Open conversations live in the space "ouvert"; the others in the current one.
  const espace = cible.genre === 'ouvert' ? 'ouvert' : c.transport;
  const requete = <T,>(methode: string, chemin: string, options: OptionsRequete = {}): Promise<ReponseV2<T>> =>
    requeteV2<T>(c.executerSilencieux, c.capacites, c.transport, methode, `${base}${chemin}`, options);
  const { id, setId, nom, lecture, detail, apercus, relire, lireDetail } = useLectureService(cle, cible, nomDonne, requete);
  const demande = lireDemandeFil(detail);
  const capacites = capacitesFil({ genre: 'service', conversation: detail, nouvelle: cible.genre === 'compte', demande: !!demande });
  const garde = brouillonLocal(cle);
  const saisie = useSaisie(garde);
  const { setTexte, edition } = saisie;
  const { fichiers, setFichiers, choisir: choisirFichiers, retirer: retirerFichier } = useFichiersChoisis(c, garde?.fichiers);
  useBrouillonLocal(cle, saisie, fichiers, edition);
  // What GET /conversation told of it: its members (to mention) and the draft the service kept.
  const champsDetail = detail as { membres?: unknown; brouillon?: unknown } | null;
  const outils = outilsComposeur({ genre: 'service', mentions: capacites.mentions, silencieux: capacites.silencieux }, c.capacites);
  const assistant = useAssistant({ lire: saisie.lire, outils, membres: membresDe(champsDetail?.membres) });
  const { envoi, envoyer, envoyerVocal, conversation, reagir, supprimer } = useEnvoiService({ c, requete, espace, cible, id, setId, relire, saisie, fichiers, setFichiers, assistant });
  // The others' messages already sent as read, so each is marked once.
  const marques = useRef(new Set<string>());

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
      c.message(texteEchec(r, 'Le marquage comme lu'), 'rouge');
    });
  }, [nonLus.join(','), !!demande]);

  const idRef = useRef(id);
  idRef.current = id;
  const position = usePositionService({ c, requete, espace, conversation, relire, idRef });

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
  const composeurOutils = useOutilsComposeur(contexteOutils, capacites, saisie.lire, () => setTexte(''));
  const [confirmationQor, demanderQor] = useConfirmationQor(personnel);

  const refusBrouillon = useBrouillonService({
    actif: outils.brouillonsService,
    conversation: id,
    espace,
    saisie,
    edition: !!edition,
    lu: champsDetail ? (typeof champsDetail.brouillon === 'string' ? champsDetail.brouillon : null) : undefined,
    requete: (corps) => requete('POST', '/conversation/brouillon', { corps, fonction: 'brouillons' }),
  });

  const lus = lecture.etat === 'ok' ? lecture.messages : null;
  const elements = useMemo(() => (lus ? F.elementsFil(lus, Date.now()) : []), [lus]);
  return (
    <div class="ecran-fil fil-service">
      <Entete retour={c.retour} titre={nom} />
      {demande ? <BanniereDemande nom={demande.nom} repondre={(x) => void repondre(x)} /> : null}
      <EtatLecture lecture={lecture} />
      {lecture.etat === 'ok' ? <OutilsFil o={contexteOutils} nom={nom} groupe={cible.genre === 'groupe'} ouvrirPiece={(p) => void ouvrirPiece(c, p)} demanderQor={demanderQor} /> : null}
      {confirmationQor}
      <MessagesFil
        nom={nom}
        elements={elements}
        bulle={(el) =>
          (el.genre === 'appels' ? el.messages : [el.m]).map((m) => (
            <BulleService
              key={m.id}
              m={m}
              parties={lecture.etat === 'ok' ? lecture.parties?.get(m.id) : undefined}
              apercu={outils.apercuLiens ? apercus.get(m.id) : undefined}
              demande={!!demande}
              o={contexteOutils}
              arreterPartage={m.auteur.moi && position.partageMessage === m.id ? () => void position.arreterPartage() : null}
              lirePiece={(p: Piece) => lirePiece(c, p)}
              ouvrirPiece={(p) => void ouvrirPiece(c, p)}
              reagir={reagir}
              modifier={saisie.modifier}
              supprimer={supprimer}
              demanderQor={demanderQor}
            />
          ))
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
          outils={
            edition ? null : (
              <>
                {assistant.options}
                {capacites.position ? position.menu : null}
                {composeurOutils.boutons}
              </>
            )
          }
        >
          {edition || !capacites.vocal ? null : (
            <Micro destinataire={null} envoye={() => {}} envoyerEnregistrement={c.capacites?.fonctions.has('piecesGroupe') === false ? undefined : envoyerVocal} />
          )}
        </Composeur>
      ) : null}
      {refusBrouillon ? (
        <Avis texte={refusBrouillon} role="status" classe="detail-ligne erreur-brouillon" />
      ) : null}
    </div>
  );
}
