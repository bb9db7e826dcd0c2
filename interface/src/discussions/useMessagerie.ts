// The station messaging view read for the discussions screens: read at once, again on every new revision
// of the snapshot's messaging, and after each change the screen makes.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { lireMessagesFil, type MessageFil } from './fils';

export interface VueMessagerie {
  disponible: boolean;
  messages: MessageFil[];
  erreur: string | null;
}

export function useMessagerie(): [VueMessagerie | null, () => void] {
  const c = useCoquille();
  const [vue, setVue] = useState<VueMessagerie | null>(null);
  const [n, setN] = useState(0);
  const revision = c.instantane.poste?.messagerie?.revision;
  useEffect(() => {
    let actif = true;
    c.executerSilencieux('messagerie', {}).then(
      (r) => actif && setVue({ disponible: r?.disponible !== false, messages: lireMessagesFil(r?.messages), erreur: typeof r?.erreur === 'string' ? r.erreur : null }),
      () => actif && setVue((v) => v ?? { disponible: false, messages: [], erreur: null }),
    );
    return () => {
      actif = false;
    };
  }, [revision, n]);
  return [vue, useCallback(() => setN((x) => x + 1), [])];
}
