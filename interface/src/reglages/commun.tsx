// The pieces every settings screen uses: its header with the way back, a switch row, a section's own
// message line, the runner that shows a command's refusal inside the section, and a list whose rows each
// have their "Retirer" link.
import type { ComponentChildren } from 'preact';
import { useCallback, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { texteErreur } from '../pont/lectures';
import { invoquerLibre, type ArgumentsLibres, type CorrectifReglages, type NomCommande, type ResultatPage } from '../pont/types';
import { Entete as EnteteEcran } from '../commun/champs';
import { Avis } from '../commun/annonces';

export { Bascule } from '../commun/champs';

export function Entete({ titre, fermer }: { titre: string; fermer?: { texte: string; action: () => void } }) {
  const c = useCoquille();
  const pile = c.nav.piles[c.nav.onglet];
  return (
    <EnteteEcran titre={titre} retour={pile.length ? c.retour : undefined}>
      {fermer ? (
        <button class="lien" onClick={fermer.action}>
          {fermer.texte}
        </button>
      ) : null}
    </EnteteEcran>
  );
}

/** The value of the text field or list an input event came from. */
export const valeurInput = (e: Event) => (e.target as HTMLInputElement).value;

export interface Retour {
  texte: string;
  ton: 'neutre' | 'rouge';
}

export function Message({ retour }: { retour: Retour | null }) {
  if (!retour) return null;
  return retour.ton === 'rouge' ? (
    <Avis texte={retour.texte} role="alert" classe="message-reglage rouge" />
  ) : (
    <Avis texte={retour.texte} role="status" classe="message-reglage" />
  );
}

/** A section's runner: the command's result, or null after showing its French text in red. */
export function useCommande() {
  const c = useCoquille();
  const [retour, setRetour] = useState<Retour | null>(null);
  const [enCours, setEnCours] = useState(false);
  const lancer = useCallback(
    async <N extends NomCommande>(nom: N, args: ArgumentsLibres = {}, reussite?: string): Promise<{ ok: true; v: ResultatPage<N> } | { ok: false; erreur: string }> => {
      setEnCours(true);
      setRetour(null);
      try {
        const v = await invoquerLibre(c.executerSilencieux, nom, args);
        if (reussite) setRetour({ texte: reussite, ton: 'neutre' });
        return { ok: true, v };
      } catch (e) {
        const erreur = texteErreur(e) || 'La demande n’a pas abouti.';
        setRetour({ texte: erreur, ton: 'rouge' });
        return { ok: false, erreur };
      } finally {
        setEnCours(false);
      }
    },
    [c],
  );
  return { lancer, retour, setRetour, enCours };
}

/** Writes some settings fields; the screen shows the snapshot's values, which come back with the next `etat`. */
export function useModifier() {
  const cmd = useCommande();
  const modifier = (reglages: CorrectifReglages) => cmd.lancer('modifier_reglages', { reglages });
  return { ...cmd, modifier };
}

export function Propriete({ nom, valeur }: { nom: string; valeur: ComponentChildren }) {
  return (
    <div class="propriete">
      <dt>{nom}</dt>
      <dd>{valeur}</dd>
    </div>
  );
}

/** A list whose rows each end with a "Retirer" link: `ligne` gives a row's content, `classe` the rows'
 *  class, `libelle` the link's accessible name when the row's text alone does not say what goes, and
 *  `retirer` gets the row's index. */
export function ListeRetirable<T>({
  elements,
  cle,
  classe,
  ligne,
  libelle,
  retirer,
}: {
  elements: readonly T[];
  cle: (e: T, k: number) => string;
  classe: string;
  ligne: (e: T) => ComponentChildren;
  libelle?: (e: T) => string;
  retirer: (k: number) => void;
}) {
  return (
    <ul>
      {elements.map((e, k) => (
        <li key={cle(e, k)} class={classe}>
          {ligne(e)}
          <button class="lien" aria-label={libelle?.(e)} onClick={() => retirer(k)}>
            Retirer
          </button>
        </li>
      ))}
    </ul>
  );
}
