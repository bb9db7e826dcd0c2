// The first message to an address-book entry, written from the dial pad: a person with an account gets a
// direct conversation, created with this first message; a person not yet on the app is invited instead.
import { useEffect, useState } from 'preact/hooks';
import { Entete, Refus } from '../commun/champs';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { creerConversationDirecte, texteConversationNonCreee } from '../discussions/conversationDirecte';
import { idClient } from '../discussions/fils';
import { conversationDirecte } from '../espace/conversations';
import { ajouterAttente } from '../espace/regles';
import { useService } from './Contacts';
import { lireCarnet } from '../commun/carnet';
import { Avis } from '../commun/annonces';

export interface ContactPremierMessage {
  id: string | null;
  nom: string;
  numero: string | null;
}

type Lecture = { etat: 'attente' } | { etat: 'compte'; compte: string } | { etat: 'absent' } | { etat: 'erreur'; message: string };

export function PremierMessage({ contact }: { contact: ContactPremierMessage }) {
  const c = useCoquille();
  const { requete } = useService();
  const [lecture, setLecture] = useState<Lecture>({ etat: 'attente' });
  const [texte, setTexte] = useState('');
  const [refus, setRefus] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState(false);
  const [conversation, setConversation] = useState<string | null>(null);
  const [envoye, setEnvoye] = useState(false);

  // The entry is read again from the address book: the pad keeps only its name and number, the book
  // says whether it is an account on the service.
  useEffect(() => {
    let actif = true;
    void requete('GET', '/carnet', { fonction: 'carnet' }).then((r) => {
      if (!actif) return;
      if (r.etat !== 'ok')
        return setLecture({ etat: 'erreur', message: r.etat === 'indisponible' ? "Le carnet n'est pas encore disponible sur votre service." : r.message });
      const entree = lireCarnet(r.v).find((e) => (contact.id ? e.id === contact.id : !!contact.numero && e.numero === contact.numero));
      setLecture(entree?.compte ? { etat: 'compte', compte: entree.compte.id } : { etat: 'absent' });
    });
    return () => {
      actif = false;
    };
  }, [contact.id, contact.numero]);

  const envoyer = async () => {
    if (lecture.etat !== 'compte') return;
    const t = texte.trim();
    if (!t) return setRefus('Écrivez votre message.');
    // In the personal space the text waits for the encrypted conversation, which the thread makes and
    // sends it into: it never goes to the service in clear.
    if (c.transport === 'compte') {
      ajouterAttente(conversationDirecte(lecture.compte), t);
      c.retour();
      c.ouvrir('fil', { cle: `compte:${lecture.compte}`, nom: contact.nom, personnel: true }, { onglet: 'discussions' });
      return;
    }
    setEnvoi(true);
    // A conversation created by an earlier try is kept: a second try only sends the message.
    let id = conversation;
    if (!id) {
      id = await creerConversationDirecte(requete, lecture.compte, c.transport);
      if (!id) {
        setEnvoi(false);
        return setRefus(texteConversationNonCreee);
      }
      setConversation(id);
    }
    const r = await requete('POST', '/conversation/envoyer', {
      corps: { id, espace: c.transport, texte: t, reponseA: null, mentions: [], silencieux: false, idClient: idClient() },
    });
    setEnvoi(false);
    if (r.etat !== 'ok') return setRefus(r.etat === 'indisponible' ? "La messagerie n'est pas encore disponible sur votre service." : r.message);
    setRefus(null);
    setEnvoye(true);
  };

  const titre = `Écrire à ${contact.nom}`;
  return (
    <PorteFonction fonction="carnet" quoi="Le carnet" accord="ms" titre={titre}>
      <div class="ecran-acces premier-message">
        <Entete titre={titre} retour={c.retour} />
        {lecture.etat === 'attente' ? <p class="detail-ligne">Chargement…</p> : null}
        {lecture.etat === 'erreur' ? <Avis texte={lecture.message} role="alert" /> : null}
        {lecture.etat === 'absent' ? (
          <>
            <p>{`${contact.nom} n'est pas encore sur Tarvenn.`}</p>
            {contact.numero ? (
              <button class="bouton vert" onClick={() => c.ouvrir('inviterNumero', { nom: contact.nom, numero: contact.numero })}>
                {`Inviter ${contact.nom}`}
              </button>
            ) : null}
          </>
        ) : null}
        {lecture.etat === 'compte' ? (
          envoye ? (
            <Avis texte={`Message envoyé à ${contact.nom}.`} role="status" />
          ) : (
            <form
              onSubmit={(e) => {
                e.preventDefault();
                void envoyer();
              }}
            >
              <label>
                {`Message à ${contact.nom}`}
                <textarea value={texte} onInput={(e) => setTexte((e.target as HTMLTextAreaElement).value)} />
              </label>
              <Refus texte={refus} />
              <button class="bouton vert" type="submit" disabled={envoi}>
                Envoyer
              </button>
            </form>
          )
        ) : null}
      </div>
    </PorteFonction>
  );
}
