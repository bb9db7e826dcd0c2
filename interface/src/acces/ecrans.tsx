// The access screens the shell opens by name: the tour alone ("Découvrir Tarvenn") and the help that leads
// to it. Finishing or skipping the tour marks it seen for this device.
import { useCoquille } from '../coquille/contexte';
import { enregistrerEcran } from '../coquille/registre';
import { Parcours } from './Accueil';
import { marquerParcoursVu } from './parcours';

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
        <h2>Aide</h2>
      </header>
      <button class="ligne" onClick={() => c.ouvrir('decouvrirTarvenn')}>
        <span class="titre-ligne">Découvrir Tarvenn</span> <span class="detail-ligne">Revoir la visite</span>
      </button>
    </div>
  );
}

enregistrerEcran('decouvrirTarvenn', () => ({ cle: 'ouverture:decouvrir', rendu: () => <Decouvrir />, pleinEcran: true }));
enregistrerEcran('aide', () => ({ cle: 'ouverture:aide', rendu: () => <Aide /> }));
