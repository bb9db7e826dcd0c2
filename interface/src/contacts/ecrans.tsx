// The contacts tab's root and its screens: a new contact in the address book and the invitation by number.
import { useEffect, useRef, useState } from 'preact/hooks';
import { ChampMobile, Entete, Refus } from '../commun/champs';
import { mobileAccepte, normaliserMobile, pays } from '../commun/mobile';
import { useCoquille } from '../contexte/contexte';
import { PorteFonction } from '../contexte/PorteFonction';
import { enregistrerEcran, enregistrerRacine } from '../contexte/registre';
import { OngletContacts, useService } from './Contacts';
import { PremierMessage } from './PremierMessage';
import { Profil } from './Profil';
import { Recherche } from './Recherche';
import { Signaler } from './Signaler';
import { Avis } from '../commun/annonces';

function NouveauContact() {
  const c = useCoquille();
  const { requete } = useService();
  const [prenom, setPrenom] = useState('');
  const [nom, setNom] = useState('');
  const [numero, setNumero] = useState('');
  const [indicatif, setIndicatif] = useState(0);
  const [partage, setPartage] = useState(false);
  const [refus, setRefus] = useState<string | null>(null);
  const [fait, setFait] = useState<string | null>(null);

  const creer = async () => {
    const international = normaliserMobile(numero, pays[indicatif]?.indicatif ?? '+33');
    if (!international) return setRefus('Ce numéro est illisible.');
    const r = await requete<{ dorsaline?: string }>('POST', '/carnet', {
      corps: { prenom: prenom.trim(), nom: nom.trim(), numero: international, partage },
      fonction: 'carnet',
    });
    if (r.etat !== 'ok') {
      if (r.etat === 'indisponible') return setRefus("Le carnet n'est pas encore disponible sur votre service.");
      if (r.etat === 'refus' && r.statut === 409) return setRefus('Ce numéro était déjà dans le carnet.');
      return setRefus(r.message);
    }
    setRefus(null);
    setFait(r.v?.dorsaline === 'echec' ? "Le contact est enregistré ; la fiche Dorsaline n'a pas pu être créée (Dorsaline ne répond pas)." : 'Contact enregistré');
  };

  return (
    <PorteFonction fonction="carnet" quoi="Le carnet" accord="ms" titre="Nouveau contact">
      <div class="ecran-acces">
        <Entete titre="Nouveau contact" retour={c.retour} />
        {fait ? (
          <Avis texte={fait} role="status" />
        ) : (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              void creer();
            }}
          >
            <label>
              Prénom
              <input value={prenom} onInput={(e) => setPrenom((e.target as HTMLInputElement).value)} />
            </label>
            <label>
              Nom
              <input value={nom} onInput={(e) => setNom((e.target as HTMLInputElement).value)} />
            </label>
            <ChampMobile libelle="Numéro" valeur={numero} indicatif={indicatif} changer={setNumero} changerIndicatif={setIndicatif} />
            <label class="case">
              <input type="checkbox" checked={partage} onChange={(e) => setPartage((e.target as HTMLInputElement).checked)} />
              Partagé avec le cabinet
            </label>
            <Refus texte={refus} />
            <button class="bouton vert" type="submit">
              Créer
            </button>
          </form>
        )}
      </div>
    </PorteFonction>
  );
}

/** How long an invitation can still be taken back before it leaves. */
const delaiAnnulationInvitation = 5000;

function InviterNumero({ nomInitial, numeroInitial }: { nomInitial: string; numeroInitial: string }) {
  const c = useCoquille();
  const { requete } = useService();
  const [nom, setNom] = useState(nomInitial);
  const [numero, setNumero] = useState(numeroInitial);
  const [indicatif, setIndicatif] = useState(0);
  const [ajouter, setAjouter] = useState(true);
  const [refus, setRefus] = useState<string | null>(null);
  // The invitation leaves once its "Annuler" has stood for a few seconds (or when the screen closes).
  const [etat, setEtat] = useState<'saisie' | 'envoyee' | 'annulee'>('saisie');
  const enAttente = useRef<{ minuteur: ReturnType<typeof setTimeout>; partir: () => void } | null>(null);
  const [annulable, setAnnulable] = useState(false);
  const international = normaliserMobile(numero, pays[indicatif]?.indicatif ?? '+33');
  const fixe = international !== null && !mobileAccepte(international);
  useEffect(
    () => () => {
      const a = enAttente.current;
      if (!a) return;
      clearTimeout(a.minuteur);
      a.partir();
    },
    [],
  );

  const inviter = () => {
    if (!international) return setRefus('Ce numéro est illisible.');
    const corps = { nom: nom.trim(), numero: international, ajouterAuCarnet: ajouter };
    const partir = () => {
      enAttente.current = null;
      void requete('POST', '/inviter', { corps }).then((r) => {
        if (r.etat === 'ok') return;
        setEtat('saisie');
        setRefus("L'invitation n'a pas pu partir pour l'instant. Réessayez dans un moment.");
      });
    };
    setRefus(null);
    setEtat('envoyee');
    setAnnulable(true);
    const minuteur = setTimeout(() => {
      setAnnulable(false);
      partir();
    }, delaiAnnulationInvitation);
    enAttente.current = { minuteur, partir };
  };
  const annuler = () => {
    const a = enAttente.current;
    if (!a) return;
    clearTimeout(a.minuteur);
    enAttente.current = null;
    setAnnulable(false);
    setEtat('annulee');
  };

  return (
    <div class="ecran-acces">
      <Entete titre="Inviter par numéro" retour={c.retour} />
      <p class="aide-acces">Un SMS avec un lien pour installer l'app</p>
      {etat === 'envoyee' ? (
        <Avis texte="Invitation envoyée" role="status" classe="rangee">
          Invitation envoyée
          {annulable ? (
            <button class="lien" onClick={annuler}>
              Annuler
            </button>
          ) : null}
        </Avis>
      ) : etat === 'annulee' ? (
        <Avis texte="Invitation annulée" role="status" />
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            inviter();
          }}
        >
          <label>
            Nom
            <input value={nom} onInput={(e) => setNom((e.target as HTMLInputElement).value)} />
          </label>
          <ChampMobile libelle="Numéro" valeur={numero} indicatif={indicatif} changer={setNumero} changerIndicatif={setIndicatif}>
            {fixe ? <p class="aide-acces">Ce numéro n'est pas un mobile : l'invitation part par SMS.</p> : null}
          </ChampMobile>
          <label class="case">
            <input type="checkbox" checked={ajouter} onChange={(e) => setAjouter((e.target as HTMLInputElement).checked)} />
            <span>
              Ajouter aux contacts <span class="detail-ligne">Dans votre carnet personnel</span>
            </span>
          </label>
          <Refus texte={refus} />
          <button class="bouton vert" type="submit">
            Envoyer l'invitation
          </button>
        </form>
      )}
    </div>
  );
}

enregistrerRacine('contacts', () => <OngletContacts />);
enregistrerEcran('nouveauContact', () => ({ cle: 'contacts:nouveau', rendu: () => <NouveauContact /> }));
enregistrerEcran('inviterNumero', (p) => ({
  cle: 'contacts:inviter',
  rendu: () => <InviterNumero nomInitial={typeof p.nom === 'string' ? p.nom : ''} numeroInitial={typeof p.numero === 'string' ? p.numero : ''} />,
}));
enregistrerEcran('recherche', () => ({ cle: 'recherche', rendu: () => <Recherche mode="recherche" /> }));
enregistrerEcran('nouvelleDiscussion', () => ({ cle: 'contacts:nouvelle-discussion', rendu: () => <Recherche mode="discussion" /> }));
enregistrerEcran('premierMessage', (p) => {
  const k = (p.contact ?? {}) as Record<string, unknown>;
  const contact = {
    id: typeof k.id === 'string' && k.id ? k.id : null,
    nom: typeof k.nom === 'string' ? k.nom : '',
    numero: typeof k.numero === 'string' && k.numero ? k.numero : null,
  };
  return { cle: `contacts:premier-message:${contact.id ?? contact.numero ?? contact.nom}`, rendu: () => <PremierMessage contact={contact} /> };
});
enregistrerEcran('profil', (p) => ({ cle: `profil:${String(p.compte ?? '')}`, rendu: () => <Profil compte={String(p.compte ?? '')} /> }));
enregistrerEcran('signaler', (p) => ({
  cle: typeof p.groupe === 'string' ? `signaler:groupe:${p.groupe}` : `signaler:${String(p.compte ?? '')}`,
  rendu: () => (
    <Signaler
      groupe={typeof p.groupe === 'string' ? p.groupe : null}
      compte={String(p.compte ?? '')}
      nom={typeof p.nom === 'string' ? p.nom : null}
      conversation={typeof p.conversation === 'string' ? p.conversation : null}
      messages={Array.isArray(p.messages) ? p.messages.filter((m): m is string => typeof m === 'string') : []}
    />
  ),
}));
