// The reminder of the personal space when the firm's station is on this computer: in full until read, then
// one line that names the space and unfolds it, "Revenir au cabinet" beside it either way.
import { useAvisRepliable } from '../contexte/avisRepliables';
import { rappelPersonnel } from './espaces';
import { Avis } from '../commun/annonces';

export function RappelPersonnel({ ecran, revenir }: { ecran: string; revenir: () => void }) {
  const { replie, basculer } = useAvisRepliable('espacePersonnel', ecran);
  return (
    <Avis texte={replie ? null : rappelPersonnel} role="status" balise="div" classe={replie ? 'banniere repliee' : 'banniere'}>
      {replie ? (
        <button class="lien" aria-expanded="false" onClick={basculer}>
          Espace Personnel
        </button>
      ) : (
        <>
          <span>{rappelPersonnel}</span>
          <button class="lien" aria-expanded="true" onClick={basculer}>
            Replier
          </button>
        </>
      )}
      <button class="lien" onClick={revenir}>
        Revenir au cabinet
      </button>
    </Avis>
  );
}
