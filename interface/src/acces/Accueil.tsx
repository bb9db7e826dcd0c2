// The welcome of a new user (no session, no paired station): a first step, the three-screen tour and the
// ready step; its actions create an account, sign in, or join a firm.
import { useEffect, useState } from 'preact/hooks';
import { enregistrementCle } from './Appareils';
import { Inscription } from './Inscription';
import { marquerParcoursVu } from './parcours';

type Etape = 'bienvenue' | 'parcours' | 'pret';

const ecransParcours = [
  { titre: 'Une personne, un fil', texte: "Appels, messages vocaux, visios et messages d'une même personne, au même endroit." },
  { titre: 'Qor répond quand vous ne pouvez pas', texte: 'Elle décroche, note la demande et vous la résume. Rien ne part sans votre accord.' },
  { titre: 'Tarvenn Phone', texte: 'Tarvenn Phone : softphone des cabinets, relié à Dorsaline' },
];

/** The tour alone (also the screen `decouvrirTarvenn`); `fin` runs after its last screen. */
export function Parcours({ fin }: { fin: () => void }) {
  const [n, setN] = useState(0);
  const suivant = () => (n < ecransParcours.length - 1 ? setN(n + 1) : fin());
  useEffect(() => {
    const f = (e: KeyboardEvent) => e.key === 'ArrowRight' && suivant();
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  });
  const e = ecransParcours[n];
  return (
    <section class="parcours" aria-label="Découvrir Tarvenn">
      <p class="surtitre">{`Écran ${n + 1} sur 3`}</p>
      <h2>{e.titre}</h2>
      <p>{e.texte}</p>
      <div class="rangee">
        {n < 2 ? (
          <button class="lien" onClick={fin}>
            Passer
          </button>
        ) : null}
        <button class="bouton vert" onClick={suivant}>
          Suivant
        </button>
      </div>
    </section>
  );
}

/** With a device key stored, the passkey sign-in takes the welcome's place ("Se connecter" by SMS stays
 * offered there); its success emits the session event that closes the door. */
export function Accueil({ ouvrir }: { ouvrir: (nom: string, parametres?: Record<string, unknown>) => void }) {
  const [avecCle, setAvecCle] = useState(() => enregistrementCle() !== null);
  if (avecCle)
    return (
      <div class="porte accueil" role="dialog" aria-label="Tarvenn Phone">
        <Inscription mode="connexion" fin={() => setAvecCle(false)} />
      </div>
    );
  return <AccueilNouveauVenu ouvrir={ouvrir} />;
}

function AccueilNouveauVenu({ ouvrir }: { ouvrir: (nom: string, parametres?: Record<string, unknown>) => void }) {
  const [etape, setEtape] = useState<Etape>('bienvenue');

  useEffect(() => {
    if (etape === 'pret') marquerParcoursVu();
  }, [etape]);

  useEffect(() => {
    const f = (e: KeyboardEvent) => {
      if (etape === 'bienvenue' && e.key === 'Enter') setEtape('parcours');
      else if (etape === 'pret' && e.key === 'Enter') ouvrir('inscription', { mode: 'creer' });
      else if (etape === 'pret' && e.key === 'Escape') setEtape('parcours');
    };
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  }, [etape]);

  return (
    <div class="porte accueil" role="dialog" aria-label="Tarvenn Phone">
      {etape === 'bienvenue' ? (
        <section>
          <h1>Tarvenn Phone</h1>
          <button class="bouton vert" onClick={() => setEtape('parcours')}>
            Suivant
          </button>
        </section>
      ) : etape === 'parcours' ? (
        <Parcours fin={() => setEtape('pret')} />
      ) : (
        <section class="actions-accueil">
          <h1>Tarvenn Phone</h1>
          <button class="bouton vert" onClick={() => ouvrir('inscription', { mode: 'creer' })}>
            Créer un compte
          </button>
          <button class="bouton" onClick={() => ouvrir('inscription', { mode: 'connexion' })}>
            Se connecter
          </button>
          <button class="lien" onClick={() => ouvrir('rejoindreCabinet')}>
            Rejoindre un cabinet
          </button>
        </section>
      )}
    </div>
  );
}
