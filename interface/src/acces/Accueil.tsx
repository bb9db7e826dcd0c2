// The welcome of a new user (no session, no paired station): a first step, the three-screen tour and the
// ready step; its actions create an account, sign in, join a firm, or set up an outside SIP line.
import { useEffect, useRef, useState } from 'preact/hooks';
import { cyclerFocus, toucheDeControle } from '../contexte/focus';
import { enregistrementCle } from './Appareils';
import { Inscription } from './Inscription';
import { marquerParcoursVu } from './parcours';
import type { NomEcran } from '../contexte/registre';

/** The hint that a station pairing code is taken where a firm is joined. */
export const texteCodeAppairage = 'Un code d’appairage QOR-… relie ce poste au standard du cabinet, même sans le service du compte.';

/** The welcome's step; the shell keeps it, so that a screen opened from the welcome returns to the same step. */
export type EtapeAccueil = 'bienvenue' | 'parcours' | 'pret';

const ecransParcours = [
  { titre: 'Une personne, un fil', texte: "Appels, messages vocaux, visios et messages d'une même personne, au même endroit." },
  { titre: 'Qor répond quand vous ne pouvez pas', texte: 'Elle décroche, note la demande et vous la résume. Rien ne part sans votre accord.' },
  { titre: 'Votre cabinet sur ce poste', texte: 'Le code d’appairage QOR-… donné par le cabinet relie ce poste à son standard : ses appels sonnent ici.' },
];

/** The outside line's promise, also the help of the welcome's door to its set-up. */
const texteLignePropre = 'Sans cabinet, un compte SIP d’un autre opérateur suffit pour appeler et être appelé.';

/** What the program does for a newcomer, whichever way they come in: with a firm, alone, or for personal use. */
const promessesAccueil = [
  { titre: 'Les appels de votre cabinet', texte: 'Relié au standard, cet ordinateur sonne, appelle et transfère comme votre poste.' },
  { titre: 'Votre propre ligne', texte: texteLignePropre },
  { titre: 'Messages et visios', texte: 'Avec vos collègues, vos clients et vos proches ; vos échanges personnels sont chiffrés de bout en bout.' },
  { titre: 'L’assistante Qor', texte: 'Elle décroche quand vous êtes occupé et vous résume l’appel.' },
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
      {/* The keyboard stays on "Suivant" from one screen to the next: the new screen is read out. */}
      <div aria-live="polite">
        <p class="surtitre">{`Écran ${n + 1} sur 3`}</p>
        <h2>{e.titre}</h2>
        <p>{e.texte}</p>
      </div>
      <div class="rangee">
        {n < 2 ? (
          <button class="lien" onClick={fin}>
            Passer
          </button>
        ) : null}
        <button class="bouton vert" autoFocus onClick={suivant}>
          Suivant
        </button>
      </div>
    </section>
  );
}

/** With a device key stored, the passkey sign-in takes the welcome's place ("Se connecter" by SMS stays
 * offered there); its success emits the session event that closes the door. */
interface ProprietesAccueil {
  ouvrir: (nom: NomEcran, parametres?: Record<string, unknown>) => void;
  etape: EtapeAccueil;
  setEtape: (e: EtapeAccueil) => void;
}

/** The welcome stands for the whole page: it takes the focus at each step (the step's main action when it
 * is marked, else its first control) and Tab goes round inside it. */
function PorteAccueil({ cle, children }: { cle: string; children: preact.ComponentChildren }) {
  const porte = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = porte.current;
    if (el && !el.contains(document.activeElement)) (el.querySelector<HTMLElement>('[autofocus]') ?? el.querySelector<HTMLElement>('button, input'))?.focus();
  }, [cle]);
  return (
    <div class="porte accueil" role="dialog" aria-modal="true" aria-label="Tarvenn Phone" ref={porte} onKeyDown={(e) => cyclerFocus(e, porte.current)}>
      {children}
    </div>
  );
}

export function Accueil(p: ProprietesAccueil) {
  const [avecCle, setAvecCle] = useState(() => enregistrementCle() !== null);
  if (avecCle)
    return (
      <PorteAccueil cle="cle">
        <Inscription mode="connexion" fin={() => setAvecCle(false)} />
      </PorteAccueil>
    );
  return <AccueilNouveauVenu {...p} />;
}

function AccueilNouveauVenu({ ouvrir, etape, setEtape }: ProprietesAccueil) {
  useEffect(() => {
    if (etape === 'pret') marquerParcoursVu();
  }, [etape]);

  useEffect(() => {
    // Enter on one of the welcome's buttons is that button's; elsewhere it takes the step's main action.
    const f = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      if (e.key === 'Escape' && etape === 'pret') setEtape('parcours');
      else if (e.key !== 'Enter' || toucheDeControle(e.target)) return;
      else if (etape === 'bienvenue') setEtape('parcours');
      else if (etape === 'pret') ouvrir('inscription', { mode: 'creer' });
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  }, [etape]);

  return (
    <PorteAccueil cle={etape}>
      {etape === 'bienvenue' ? (
        <section class="bienvenue" aria-labelledby="titre-bienvenue">
          <h1 id="titre-bienvenue">Bienvenue sur Tarvenn Phone</h1>
          <p class="chapeau">Ce que Tarvenn Phone fait pour vous sur cet ordinateur :</p>
          {/* role: a list without markers stays a list for WebKit's screen readers too. */}
          <ul class="promesses" role="list">
            {promessesAccueil.map((x) => (
              <li key={x.titre}>
                <strong>{x.titre}</strong>
                <span>{x.texte}</span>
              </li>
            ))}
          </ul>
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
          <button class="lien" aria-describedby="aide-rejoindre" onClick={() => ouvrir('rejoindreCabinet')}>
            Rejoindre un cabinet
          </button>
          <p class="aide" id="aide-rejoindre">
            {texteCodeAppairage}
          </p>
          {/* The outside line needs no account: the settings' own form for it, whose way back returns here. */}
          <button class="lien" aria-describedby="aide-ligne-propre" onClick={() => ouvrir('posteEtStandard', { section: 'sortants' })}>
            Utiliser mon compte SIP
          </button>
          <p class="aide" id="aide-ligne-propre">
            {texteLignePropre}
          </p>
        </section>
      )}
    </PorteAccueil>
  );
}
