// The feature gate: a screen whose feature the service lacks shows only its header and the notice.
import type { ComponentChildren } from 'preact';
import type { NomFonction } from '../services/fonctions';
import { useCoquille } from './contexte';
import { Entete } from '../commun/champs';

/** The gender and number of what is missing ("Le carnet" ms, "La démo" fs, "Les sujets" mp, "Les
 * communautés" fp), which the notice's verb, adjective and pronoun agree with. */
export type Accord = 'ms' | 'fs' | 'mp' | 'fp';

export function texteNonDisponible(quoi: string, accord: Accord): [string, string] {
  const pluriel = accord.endsWith('p');
  const pronom = { ms: 'Il', fs: 'Elle', mp: 'Ils', fp: 'Elles' }[accord];
  return [
    pluriel ? `${quoi} ne sont pas encore disponibles sur votre service.` : `${quoi} n'est pas encore disponible sur votre service.`,
    `${pronom} ${pluriel ? 'arriveront' : 'arrivera'} avec une prochaine mise à jour du service, sans réinstaller l'app.`,
  ];
}

/** What a screen says while the service it needs does not answer: its features are unknown, not absent. */
export const texteServiceInjoignable = 'Le service ne répond pas. Réessayez dans un instant.';

export function PorteFonction({
  fonction,
  quoi,
  accord = 'fs',
  titre,
  children,
}: {
  fonction: NomFonction;
  quoi: string;
  accord?: Accord;
  titre: string;
  children: ComponentChildren;
}) {
  const c = useCoquille();
  // The gate passes while the capabilities are not yet known.
  if (!c.capacites || c.capacites.fonctions.has(fonction)) return <>{children}</>;
  const pile = c.nav.piles[c.nav.onglet];
  const [ligne, suite] = c.capacites.injoignable ? [texteServiceInjoignable, null] : texteNonDisponible(quoi, accord);
  return (
    <div class="porte-fonction">
      <Entete titre={titre} retour={pile.length ? c.retour : undefined} />
      <p>{ligne}</p>
      {suite ? <p>{suite}</p> : null}
    </div>
  );
}
