// The members of a personal conversation, shown under its header on demand: each can be removed from the
// conversation after a confirmation on its row; a refusal stays under the list.
import { useState, type Dispatch, type StateUpdater } from 'preact/hooks';
import { ErreurEtat } from '../commun/champs';
import type { Coquille } from '../contexte/contexte';
import { erreurE2e } from '../espace/commun';

export interface MembrePersonnel {
  compteId: string;
  nom: string;
}

/** The list's state: whether it is open, the member whose removal waits for a yes, the last refusal. It
 * lives with the thread, so a list closed and opened again finds them as they were. */
export function useMembresPersonnels(c: Coquille, conversation: string, setAutres: Dispatch<StateUpdater<MembrePersonnel[]>>) {
  const [ouverts, setOuverts] = useState(false);
  const [aRetirer, setARetirer] = useState<MembrePersonnel | null>(null);
  const [refusRetrait, setRefusRetrait] = useState<string | null>(null);

  const retirer = async (x: MembrePersonnel) => {
    try {
      await c.executerSilencieux('e2e_retirer', { conversationId: conversation, compteId: x.compteId });
    } catch (e) {
      setARetirer(null);
      return setRefusRetrait(erreurE2e(e));
    }
    setARetirer(null);
    setRefusRetrait(null);
    setAutres((l) => l.filter((y) => y.compteId !== x.compteId));
    c.message(`${x.nom} ne fait plus partie de la conversation.`);
  };
  return { ouverts, setOuverts, aRetirer, setARetirer, refusRetrait, retirer };
}

export function MembresPersonnels({ autres, etat }: { autres: MembrePersonnel[]; etat: ReturnType<typeof useMembresPersonnels> }) {
  const { aRetirer, setARetirer, refusRetrait, retirer } = etat;
  return (
    <section class="membres-personnels" aria-label="Membres">
      <ul>
        {autres.map((x) => (
          <li key={x.compteId}>
            {x.nom}{' '}
            {aRetirer?.compteId === x.compteId ? (
              <>
                <span>{`Retirer ${x.nom} de la conversation ?`}</span>{' '}
                <button class="lien rouge" onClick={() => void retirer(x)}>
                  Retirer
                </button>{' '}
                <button class="lien" onClick={() => setARetirer(null)}>
                  Annuler
                </button>
              </>
            ) : (
              <button class="lien" aria-label={`Retirer ${x.nom}`} onClick={() => setARetirer(x)}>
                Retirer
              </button>
            )}
          </li>
        ))}
      </ul>
      <ErreurEtat texte={refusRetrait} />
    </section>
  );
}
