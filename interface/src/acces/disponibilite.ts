// The live availability check of a public identifier: once the typed identifier has a valid form and the
// typing pauses, the account service says whether it is free; without an answer the form alone is shown.
import { useEffect, useState } from 'preact/hooks';
import { useRequete } from './requete';
import { etatIdentifiant, type EtatIdentifiant } from './regles';

/** Pause after the last key before asking. */
export const pauseVerification = 400;

/** The state to show for `id`; `actuel` (the account's own identifier) is not checked. */
export function useEtatIdentifiant(id: string, actuel: string | null = null): EtatIdentifiant {
  const requete = useRequete();
  const forme = etatIdentifiant(id);
  const aVerifier = forme === 'inconnu' && id !== actuel;
  const [reponse, setReponse] = useState<{ id: string; etat: EtatIdentifiant } | null>(null);
  useEffect(() => {
    if (!aVerifier) return;
    let actif = true;
    const minuteur = setTimeout(() => {
      void requete<{ disponible?: unknown }>('POST', '/comptes/v2/identite/disponible', { identifiant: id }, 'identite').then((r) => {
        if (!actif) return;
        const disponible = r.etat === 'ok' ? r.v?.disponible : undefined;
        setReponse({ id, etat: disponible === true ? 'libre' : disponible === false ? 'pris' : 'inconnu' });
      });
    }, pauseVerification);
    return () => {
      actif = false;
      clearTimeout(minuteur);
    };
  }, [id, aVerifier]);
  if (!aVerifier) return forme;
  return reponse?.id === id ? reponse.etat : 'verification';
}
