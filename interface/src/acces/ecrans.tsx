// The access screens the shell opens by name: the tour alone ("Découvrir Tarvenn") and the help that leads
// to it, the SMS sign-in, the account's screens and the firm and assistant entries. Finishing or skipping
// the tour marks it seen for this device.
import { useContext, useState } from 'preact/hooks';
import { ContexteCoquille, useCoquille } from '../contexte/contexte';
import { enregistrerEcran } from '../contexte/registre';
import { Accueil, Parcours, type EtapeAccueil } from './Accueil';
import { Activation, SuiviActivation } from './Activation';
import { Appareils } from './Appareils';
import { EssayerQor, MinutesQor, RejoindreCabinet } from './Cabinet';
import { MonProfil, SupprimerCompte } from './Compte';
import { Inscription } from './Inscription';
import { AvisModeration } from './Moderation';
import { marquerParcoursVu } from './parcours';
import { Titre } from '../commun/titre';

function Decouvrir() {
  const c = useCoquille();
  return (
    <div class="ecran-decouvrir">
      <Parcours
        fin={() => {
          marquerParcoursVu();
          c.retour();
        }}
      />
    </div>
  );
}

function Aide() {
  const c = useCoquille();
  return (
    <div class="liste aide">
      <header class="entete">
        <button class="lien" onClick={c.retour}>
          Retour
        </button>
        <Titre>Aide</Titre>
      </header>
      <button class="ligne" onClick={() => c.ouvrir('decouvrirTarvenn')}>
        <span class="titre-ligne">Découvrir Tarvenn</span> <span class="detail-ligne">Revoir la visite</span>
      </button>
    </div>
  );
}

/** The welcome as a screen of its own (the door shows the same one over an empty stack). */
function AccueilEcran() {
  const c = useCoquille();
  const [etape, setEtape] = useState<EtapeAccueil>('bienvenue');
  return <Accueil ouvrir={(nom, p) => c.ouvrir(nom, p ?? {})} etape={etape} setEtape={setEtape} />;
}

enregistrerEcran('accueilNouveauVenu', () => ({ cle: 'acces:accueil', rendu: () => <AccueilEcran />, pleinEcran: true }));
enregistrerEcran('decouvrirTarvenn', () => ({ cle: 'ouverture:decouvrir', rendu: () => <Decouvrir />, pleinEcran: true }));
enregistrerEcran('aide', () => ({ cle: 'ouverture:aide', rendu: () => <Aide /> }));

/** The sign-in pops itself in the shell; over the lock it ends through the given `fin`. */
function EcranInscription({ mode, fin }: { mode: 'creer' | 'connexion'; fin?: () => void }) {
  const c = useContext(ContexteCoquille);
  return <Inscription mode={mode} fin={fin ?? c?.retour ?? (() => {})} />;
}

enregistrerEcran('inscription', (p) => ({
  cle: 'acces:inscription',
  pleinEcran: true,
  rendu: () => <EcranInscription mode={p.mode === 'creer' ? 'creer' : 'connexion'} fin={typeof p.fin === 'function' ? (p.fin as () => void) : undefined} />,
}));
enregistrerEcran('monProfil', () => ({ cle: 'acces:profil', rendu: () => <MonProfil /> }));
enregistrerEcran('supprimerCompte', () => ({ cle: 'acces:compte', rendu: () => <SupprimerCompte />, pleinEcran: true }));
enregistrerEcran('rejoindreCabinet', () => ({ cle: 'acces:rejoindre', rendu: () => <RejoindreCabinet />, pleinEcran: true }));
enregistrerEcran('essayerQor', () => ({ cle: 'acces:essayer-qor', rendu: () => <EssayerQor />, pleinEcran: true }));
enregistrerEcran('minutesQor', () => ({ cle: 'acces:minutes-qor', rendu: () => <MinutesQor />, pleinEcran: true }));
enregistrerEcran('biometrie', () => ({ cle: 'reglages:biometrie', rendu: () => <Appareils /> }));
enregistrerEcran('activation', () => ({ cle: 'acces:activation', rendu: () => <Activation />, pleinEcran: true }));
enregistrerEcran('suiviActivation', () => ({ cle: 'acces:suivi', rendu: () => <SuiviActivation />, pleinEcran: true }));
enregistrerEcran('avisModeration', () => ({ cle: 'acces:moderation', rendu: () => <AvisModeration /> }));
