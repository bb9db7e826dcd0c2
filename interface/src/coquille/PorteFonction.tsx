// The feature gate: a screen whose feature the service lacks shows only its header and the notice.
import type { ComponentChildren } from 'preact';
import type { NomFonction } from '../services/fonctions';
import { useCoquille } from './contexte';

export function PorteFonction({ fonction, quoi, titre, children }: { fonction: NomFonction; quoi: string; titre: string; children: ComponentChildren }) {
  const c = useCoquille();
  // The gate passes while the capabilities are not yet known.
  if (!c.capacites || c.capacites.fonctions.has(fonction)) return <>{children}</>;
  const pile = c.nav.piles[c.nav.onglet];
  return (
    <div class="porte-fonction">
      <header class="entete">
        {pile.length ? (
          <button class="lien" onClick={c.retour}>
            Retour
          </button>
        ) : null}
        <h2>{titre}</h2>
      </header>
      <p>{quoi} n'est pas encore disponible sur votre service.</p>
      <p>Elle arrivera avec une prochaine mise à jour du service, sans réinstaller l'app.</p>
    </div>
  );
}
