// The preferences record of the current space's service: read once when a screen opens, and written one
// key at a time with the feature of the same name. A refused write keeps the previous value.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { requeteV2 } from '../services/requetes';
import type { NomFonction } from '../services/fonctions';
import { lirePreferences, type Preferences } from '../commun/preferences';

export type ClePreference = 'reponsesRapides' | 'etiquettes' | 'absence' | 'nePasDeranger' | 'confidentialite';

export function usePreferences() {
  const c = useCoquille();
  const base = c.transport === 'poste' ? '/postes/v2' : '/comptes/v2';
  const [valeur, setValeur] = useState<Preferences | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);
  useEffect(() => {
    let vivant = true;
    requeteV2(c.executerSilencieux, c.capacites, c.transport, 'GET', `${base}/preferences`).then((r) => {
      if (!vivant) return;
      if (r.etat === 'ok') setValeur(lirePreferences(r.v));
      else {
        setValeur(lirePreferences({}));
        if (r.etat !== 'indisponible') setErreur(r.message);
      }
    });
    return () => {
      vivant = false;
    };
  }, [base]);
  /** Writes one key; the refusal text, or null once the service took it. */
  const ecrire = useCallback(
    async (cle: ClePreference, v: unknown): Promise<string | null> => {
      const r = await requeteV2(c.executerSilencieux, c.capacites, c.transport, 'POST', `${base}/preferences`, { corps: { cle, valeur: v }, fonction: cle as NomFonction });
      if (r.etat === 'ok') {
        setValeur((avant) => (r.v && typeof r.v === 'object' && 'preferences' in (r.v as object) ? lirePreferences(r.v) : avant ? { ...avant, [cle]: v } : avant));
        return null;
      }
      if (r.etat === 'indisponible') return 'Cette préférence n’est pas encore disponible sur votre service.';
      return r.message;
    },
    [base, c.capacites, c.transport],
  );
  return { valeur, erreur, ecrire };
}
