// The shell's call history: read at start and whenever the snapshot's calls or history revision change,
// named, marked seen while the page is shown, and its count to see told to the host (`pastille_appels`).
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { Instantane, Invoquer } from '../pont/types';
import { lireHistorique, lireSuite, marquerVus, nommer, numerosANommer, type Historique, type LigneHisto } from './historique';

export interface EtatHistorique {
  historique: Historique | null;
  lignes: LigneHisto[];
  aVoir: number;
  suite: boolean;
  chargerSuite(): void;
  marquerVus(): void;
}

export function useHistorique(invoquer: Invoquer, instantane: Instantane): EtatHistorique {
  const standard = instantane.standard;
  const apparie = standard?.configure === true;
  const cabinets = standard?.fiche?.cabinets;
  const cleCabinets = JSON.stringify(cabinets ?? null);
  const nombreAppels = (instantane.appels ?? []).length;
  const revision = instantane.revisionHistorique;
  const manques = Number(instantane.manquesNonVus ?? 0) || 0;
  const [historique, setHistorique] = useState<Historique | null>(null);
  const [noms, setNoms] = useState<Record<string, { nom?: string | null }>>({});
  const courant = useRef<Historique | null>(null);
  courant.current = historique;
  const manquesRef = useRef(manques);
  manquesRef.current = manques;

  useEffect(() => {
    let actif = true;
    lireHistorique(invoquer, apparie, cabinets, manquesRef.current, courant.current?.locales ?? []).then((h) => {
      if (!actif) return;
      setHistorique(h);
      const numeros = numerosANommer(h.lignes);
      if (numeros.length)
        invoquer<Record<string, { nom?: string | null }>>('noms_numeros', { numeros }).then(
          (r) => actif && r && typeof r === 'object' && setNoms(r),
          () => {},
        );
    });
    return () => {
      actif = false;
    };
  }, [invoquer, apparie, cleCabinets, nombreAppels, revision]);

  const aVoir = historique ? (historique.depuisStandard ? historique.aVoir : manques) : 0;
  const dernierePastille = useRef<number | null>(null);
  useEffect(() => {
    if (!historique || dernierePastille.current === aVoir) return;
    dernierePastille.current = aVoir;
    invoquer('pastille_appels', { nombre: aVoir }).catch(() => {});
  }, [invoquer, historique, aVoir]);

  const marquer = useCallback(() => {
    const h = courant.current;
    if (!h || !h.depuisStandard || h.aVoir === 0) return;
    marquerVus(invoquer, h).then((n) => setHistorique((avant) => (avant === h ? n : avant)));
  }, [invoquer]);

  // Shown and focused: the switch's lines to see are marked seen, at start, on focus and on visibility.
  useEffect(() => {
    const montre = () => {
      if (document.visibilityState === 'visible' && document.hasFocus()) marquer();
    };
    montre();
    window.addEventListener('focus', montre);
    document.addEventListener('visibilitychange', montre);
    return () => {
      window.removeEventListener('focus', montre);
      document.removeEventListener('visibilitychange', montre);
    };
  }, [marquer, historique?.aVoir]);

  const chargerSuite = useCallback(() => {
    const h = courant.current;
    if (h) lireSuite(invoquer, h, manquesRef.current).then(setHistorique);
  }, [invoquer]);

  const annuaire = instantane.annuaire;
  const lignes = historique ? nommer(historique.lignes, annuaire, noms) : [];
  return {
    historique,
    lignes,
    aVoir,
    suite: !!historique?.lots.some((l) => l.suite),
    chargerSuite,
    marquerVus: marquer,
  };
}
