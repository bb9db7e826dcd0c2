// The first-sign-in cards, one at a time over the shell and each once: the public identifier, the
// protection offer, then the state of the permissions.
import { useEffect, useState } from 'preact/hooks';
import { textesCartes, type GenreAutorisation } from '../contexte/autorisations';
import { useCoquille } from '../contexte/contexte';
import { drapeauVu, marquerDrapeau } from '../contexte/drapeaux';
import { lirePlateforme } from '../contexte/plateforme';
import { cleProtectionProposee } from '../contexte/verrou';
import { invoquerDirect } from '../pont/canal';
import type { Invoquer } from '../pont/types';
import { Refus } from '../commun/champs';
import { useRequete } from './requete';
import { useEtatIdentifiant } from './disponibilite';
import { codeRefus, etatIdentifiant, normaliserIdentifiant, suggestionIdentifiant, textesChoixIdentifiant, textesIdentifiant } from './regles';
import { connexionDansLaPage, garder, lire } from './session';

type Carte = 'identifiant' | 'protection' | 'autorisations' | null;
type EtatAutorisation = 'À autoriser' | 'Autorisé' | 'Pas maintenant';
const genres: GenreAutorisation[] = ['notifications', 'micro', 'camera', 'contacts'];

function stockage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The first card still due, in order. */
async function carteDue(): Promise<Carte> {
  if (!connexionDansLaPage()) return null;
  if (!lire('tarvenn.v2.identifiant') && lire('tarvenn.v2.identifiantPlusTard') !== '1') return 'identifiant';
  if (lire(cleProtectionProposee) === null) return 'protection';
  const s = stockage();
  if (s && !(await drapeauVu(s, 'appareil', lirePlateforme(navigator.userAgent), 'autorisations'))) return 'autorisations';
  return null;
}

/** Asks one permission of the system; true when granted. */
async function demander(genre: GenreAutorisation, executer: Invoquer): Promise<boolean> {
  try {
    if (genre === 'notifications') {
      const r = await invoquerDirect('demander_notifications', {});
      return r === true || r === 'autorisees';
    }
    if (genre === 'contacts') {
      const r = await executer('contacts_demander');
      return r?.autorisation === 'accordee' || r?.autorisation === 'limitee';
    }
    const flux = await navigator.mediaDevices.getUserMedia(genre === 'micro' ? { audio: true } : { video: true });
    flux.getTracks().forEach((p) => p.stop());
    return true;
  } catch {
    return false;
  }
}

/** The identifier card: the suggestion or what is typed, checked with the service once typing pauses. */
function CarteIdentifiant({ suivante }: { suivante: () => void }) {
  const c = useCoquille();
  const requete = useRequete();
  const [identifiant, setIdentifiant] = useState<string | null>(null);
  const [refus, setRefus] = useState<string | null>(null);
  const nom = (lire('tarvenn.v2.nomCompte') ?? '').split(/\s+/);
  const id = identifiant ?? suggestionIdentifiant(nom[0] ?? '', nom.slice(1).join(' '));
  const etatAffiche = useEtatIdentifiant(id);
  const choisir = async () => {
    const etat = etatIdentifiant(id);
    if (etat !== 'inconnu') return setRefus(textesIdentifiant[etat]);
    const r = await requete('POST', '/comptes/v2/identite/profil', { identifiant: id });
    if (r.etat !== 'ok') {
      const code = r.etat === 'refus' ? codeRefus(r.corps, r.code) : undefined;
      return setRefus((code && textesChoixIdentifiant[code]) || (r.etat === 'indisponible' ? "Le profil n'est pas encore disponible sur ce service." : r.message));
    }
    garder('tarvenn.v2.identifiant', id);
    c.message(`Votre identifiant est maintenant @${id}.`);
    setRefus(null);
    suivante();
  };
  return (
    <div class="porte carte-premiere" role="dialog" aria-label="Votre identifiant">
      <section class="ecran-acces">
        <h2>Votre identifiant</h2>
        <p>C'est l'@ que voient les inconnus, à la place de votre numéro. Nous vous en proposons un : gardez-le ou changez-le.</p>
        <label>
          Identifiant
          <input value={id ? `@${id}` : ''} onInput={(e) => setIdentifiant(normaliserIdentifiant((e.target as HTMLInputElement).value))} />
        </label>
        <p class="aide-acces">{textesIdentifiant[etatAffiche]}</p>
        <Refus texte={refus} />
        <div class="rangee">
          <button
            class="lien"
            onClick={() => {
              garder('tarvenn.v2.identifiantPlusTard', '1');
              setRefus(null);
              suivante();
            }}
          >
            Plus tard
          </button>
          <button class="bouton vert" onClick={() => void choisir()}>
            Choisir cet identifiant
          </button>
        </div>
      </section>
    </div>
  );
}

export function CartesPremiereConnexion() {
  const c = useCoquille();
  const [carte, setCarte] = useState<Carte>(null);
  const [tour, setTour] = useState(0);
  const [etats, setEtats] = useState<Record<GenreAutorisation, EtatAutorisation>>({
    notifications: 'À autoriser',
    micro: 'À autoriser',
    camera: 'À autoriser',
    contacts: 'À autoriser',
  });

  useEffect(() => {
    let fini = false;
    void carteDue().then((d) => !fini && setCarte(d));
    return () => {
      fini = true;
    };
  }, [tour]);
  const suivante = () => setTour((t) => t + 1);

  if (carte === 'identifiant') return <CarteIdentifiant suivante={suivante} />;

  if (carte === 'protection') {
    const fermer = (ouvrir: boolean) => {
      garder(cleProtectionProposee, '1');
      suivante();
      if (ouvrir) c.ouvrir('protegerTarvenn');
    };
    return (
      <div class="porte carte-premiere" role="dialog" aria-label="Protéger Tarvenn">
        <section class="ecran-acces">
          <h2>Protéger Tarvenn</h2>
          <p>À l'ouverture, vos discussions restent cachées aux regards.</p>
          <div class="rangee">
            <button class="lien" onClick={() => fermer(false)}>
              Plus tard
            </button>
            <button class="bouton vert" onClick={() => fermer(true)}>
              Choisir un code à 4 chiffres
            </button>
          </div>
        </section>
      </div>
    );
  }

  if (carte === 'autorisations') {
    const terminer = () => {
      const s = stockage();
      if (s) void marquerDrapeau(s, 'appareil', lirePlateforme(navigator.userAgent), 'autorisations').then(suivante);
      else suivante();
    };
    const autoriser = async () => {
      const suite = { ...etats };
      for (const g of genres)
        if (suite[g] === 'À autoriser') suite[g] = (await demander(g, c.executerSilencieux)) ? 'Autorisé' : 'Pas maintenant';
      setEtats(suite);
      terminer();
    };
    return (
      <div class="porte carte-premiere" role="dialog" aria-label="Autorisations">
        <section class="ecran-acces">
          <h2>Autorisations</h2>
          <h3>État des autorisations</h3>
          <ul>
            {genres.map((g) => (
              <li key={g} class="ligne">
                <span class="titre-ligne">{textesCartes[g].titre}</span> <span class="detail-ligne">{etats[g]}</span>
              </li>
            ))}
          </ul>
          <div class="rangee">
            <button class="lien" onClick={terminer}>
              Pas maintenant
            </button>
            <button class="bouton vert" onClick={() => void autoriser()}>
              Autoriser
            </button>
          </div>
        </section>
      </div>
    );
  }
  return null;
}
