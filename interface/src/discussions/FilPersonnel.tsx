// The thread of a personal end-to-end conversation: its history read from this device, the texts still
// waiting for the conversation to exist, the alerts of the space above the messages, and the composer
// that sends texts, files and voice notes encrypted. New messages arrive through the synchronisation; the
// messages shown mark the conversation read on this device. Summaries and voice-note transcriptions go to
// Qor only after the user agreed (QorPersonnel). The reading, the screening of received messages, the
// sending, the message rows and the members' list are parts of their own; this screen joins them with the
// composer and the banners.
import { useEffect, useMemo } from 'preact/hooks';
import { Entete, ErreurEtat } from '../commun/champs';
import { ContexteCoquille, useCoquille, useCoquilleFixe } from '../contexte/contexte';
import { Icone } from '../contexte/Icone';
import { AlertesConversation } from '../espace/Alertes';
import { useEspace } from '../espace/etat';
import { marquerLuJusqua } from '../espace/marques';
import { retenirDecision } from '../espace/relation';
import { requeteV2 } from '../services/requetes';
import { BanniereDemande, repondreDemande, texteDemandesAbsentes } from './demandeFil';
import { useAssistant } from './assistantSaisie';
import { brouillonLocal, useBrouillonLocal } from './brouillons';
import { BullePersonnelle } from './BullePersonnelle';
import { capacitesFil } from './capacites';
import { outilsComposeur } from './capacitesFil';
import { Composeur, MessagesFil, PiecesChoisies, useFichiersChoisis, useSaisie } from './composeur';
import { useEnvoiPersonnel } from './envoiPersonnel';
import * as F from './fils';
import { useFiltragePersonnel } from './filtragePersonnel';
import { useLecturePersonnelle } from './lecturePersonnelle';
import { MembresPersonnels, useMembresPersonnels } from './MembresPersonnels';
import { Micro } from './Micro';
import { useResumePersonnel } from './QorPersonnel';
import { texteVueUniqueChiffree, VueUniqueAbsente } from './vueUnique';
import { Avis } from '../commun/annonces';

export const texteARelier = 'Reliez cet appareil à votre espace Personnel pour lire ces messages.';

export function FilPersonnel({ conversation, membres, nomDonne }: { conversation: string; membres: string[] | null; nomDonne: string | null }) {
  const c = useCoquille();
  const coquilleFixe = useCoquilleFixe(c);
  const espace = useEspace();
  const pret = espace.genre === 'pret';
  const capacites = capacitesFil({ genre: 'personnel', pret });
  const moi = pret ? espace.compteId : null;
  // The draft of an encrypted conversation stays on this page: never sent to the service in clear.
  const cleBrouillon = `personnel:${conversation}`;
  const garde = brouillonLocal(cleBrouillon);
  const saisie = useSaisie(garde);
  const { fichiers, setFichiers, choisir: choisirFichiers, retirer: retirerFichier } = useFichiersChoisis(c, garde?.fichiers);
  useBrouillonLocal(cleBrouillon, saisie, fichiers, saisie.edition);
  const assistant = useAssistant({ lire: saisie.lire, outils: outilsComposeur({ genre: 'personnel' }, c.capacites), membres: [] });
  const filtrage = useFiltragePersonnel(c, pret);
  const { messages, setMessages, autres, setAutres, nom, erreur, plusAnciens, relire, demande, setDemande } = useLecturePersonnelle(c, { conversation, membres, nomDonne, pret, moi }, filtrage);
  const listeMembres = useMembresPersonnels(c, conversation, setAutres);

  // Screening waits for what the page knows of the senders and of the conversation: a contact is never
  // judged a stranger meanwhile.
  useEffect(() => {
    filtrage.filtrerAffiches(messages);
  }, [messages, filtrage.connaissances, filtrage.accord, filtrage.premierFil]);

  const connue = !!membres || autres.length > 0 || messages.some((m) => !m.enAttente);
  const { envoi, envoyer, envoyerVocal } = useEnvoiPersonnel(c, { conversation, membres, saisie, fichiers, setFichiers, messages, setMessages, connue, relire });

  // The messages shown are read: the list counts only the others' later ones as unread.
  useEffect(() => {
    if (!pret) return;
    const dernier = messages.reduce((t, m) => (m.enAttente ? t : Math.max(t, Date.parse(m.date) || 0)), 0);
    if (dernier) marquerLuJusqua(conversation, dernier);
  }, [pret, messages]);

  /** The answer to the conversation's message request, as from the list of requests. Accepted, its sender
   * is one the user knows: the messages shown are screened again, their links and pictures open. */
  const repondre = async (reponse: 'acceptee' | 'refusee') => {
    const requete: Parameters<typeof repondreDemande>[0] = (methode, chemin, options = {}) => requeteV2(c.executerSilencieux, c.capacites, 'compte', methode, `/comptes/v2${chemin}`, options);
    const r = await repondreDemande(requete, conversation, 'personnel', reponse);
    if (r.etat !== 'ok') return c.message(r.etat === 'indisponible' ? texteDemandesAbsentes : r.message, 'rouge');
    if (reponse === 'refusee') {
      c.bandeau(`Demande de ${demande?.nom ?? nom} refusée.`);
      return c.retour();
    }
    const expediteur = demande?.compte ?? (autres.length === 1 ? autres[0].compteId : null);
    if (expediteur) retenirDecision(expediteur, { demandeAcceptee: true });
    setDemande(null);
    filtrage.refiltrer();
  };

  const resume = useResumePersonnel(c, conversation, messages);
  const elements = useMemo(() => F.parJour(messages, Date.now()), [messages]);
  const { filtrages, reveler } = filtrage;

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
          <button class="lien" aria-expanded={listeMembres.ouverts} onClick={() => listeMembres.setOuverts(!listeMembres.ouverts)}>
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
      {listeMembres.ouverts ? <MembresPersonnels autres={autres} etat={listeMembres} /> : null}
      {espace.genre === 'a_relier' ? (
        <Avis texte={texteARelier} role="status" classe="etat-espace" />
      ) : espace.genre === 'erreur' ? (
        <ErreurEtat texte={espace.message} />
      ) : espace.genre === 'indisponible' ? (
        <Avis texte="L'espace Personnel chiffré n'est pas encore disponible sur votre service." role="status" classe="etat-espace" />
      ) : null}
      {pret ? <AlertesConversation conversation={conversation} autres={autres} /> : null}
      {pret && demande ? <BanniereDemande nom={demande.nom} repondre={(x) => void repondre(x)} /> : null}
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
        <Composeur
          saisie={saisie}
          envoyer={envoyer}
          envoi={envoi}
          joindre={capacites.pieces ? choisirFichiers : null}
          assistant={assistant}
          outils={<VueUniqueAbsente texte={texteVueUniqueChiffree} dire={(t) => c.message(t, 'rouge')} />}
        >
          {capacites.vocal ? <Micro destinataire={null} envoye={() => {}} envoyerEnregistrement={envoyerVocal} /> : null}
        </Composeur>
      ) : null}
    </div>
  );
}
