// "Mon entreprise" in the space chooser: the assistant Qor offered to the user's business, with the entries
// its service serves (the trial call, the activation and its follow-up, the month's minutes).
import { Entete } from '../commun/champs';
import { useCoquille } from '../contexte/contexte';
import type { NomFonction } from '../services/fonctions';
import type { NomEcran } from '../contexte/registre';

const entrees: { ecran: NomEcran; fonction: NomFonction; titre: string; detail: string }[] = [
  { ecran: 'essayerQor', fonction: 'essayerQor', titre: 'La démo de Qor', detail: 'Qor vous appelle sur votre mobile' },
  { ecran: 'activation', fonction: 'activation', titre: 'Activer pour mon entreprise', detail: 'Avec le SIREN de votre entreprise' },
  { ecran: 'suiviActivation', fonction: 'activation', titre: 'Suivi de votre demande', detail: "Où en est l'activation" },
  { ecran: 'minutesQor', fonction: 'forfaitQor', titre: 'Minutes Qor', detail: 'Le mois en cours' },
];

export function Entreprise() {
  const c = useCoquille();
  const servies = entrees.filter((e) => !c.capacites || c.capacites.fonctions.has(e.fonction));
  return (
    <div class="liste espaces">
      <Entete titre="Mon entreprise" retour={c.retour} />
      <p class="aide-acces">Qor répond quand vous ne pouvez pas</p>
      {servies.length ? (
        servies.map((e) => (
          <button key={e.ecran} class="ligne" onClick={() => c.ouvrir(e.ecran)}>
            <span class="titre-ligne">{e.titre}</span> <span class="detail-ligne">{e.detail}</span>
          </button>
        ))
      ) : (
        <p>L'offre pour les entreprises n'est pas encore disponible sur votre service.</p>
      )}
    </div>
  );
}
