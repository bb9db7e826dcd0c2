// The shell's call history: read at start, then only what changed (the program's own lines on a new history
// revision, the switch's when a call leaves the snapshot), named, marked seen while the page is shown, and its count to see told to the host (`pastille_appels`).
// The program's own lines are read again only while a screen shows them (`utiliser`, `LecteursLocales`).
import { createContext } from 'preact';
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Instantane, Invoquer } from '../pont/types';
import { aRelire, LecteursLocales, lireSuite, marquerVus, nommer, numerosANommer, Relecture, relireHistorique, type Historique, type LigneHisto, type Reperes } from './historique';
import type { AnnuaireInstantane } from '../pont/instantane';

export interface EtatHistorique {
  historique: Historique | null;
  lignes: LigneHisto[];
  aVoir: number;
  suite: boolean;
  chargerSuite(): void;
  marquerVus(): void;
  /** Marks a screen that shows the lines, until the returned function is called; a change of the program's
   * lines met while none is shown is read when the first one comes. */
  utiliser(): () => void;
}

/** The history the shell reads, given to the calls screens under it. */
export const ContexteHistorique = createContext<EtatHistorique | null>(null);

export function useHistoriqueAppels(): EtatHistorique {
  const h = useContext(ContexteHistorique);
  if (!h) throw new Error('historique absent');
  return h;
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
  const contexte = useRef({ apparie, cabinets });
  contexte.current = { apparie, cabinets };

  const reperes = useRef<Reperes | null>(null);
  // Reads what changed, one reading at a time; the names of the numbers shown are asked after each.
  const relecture = useRef<Relecture | null>(null);
  useEffect(() => {
    let actif = true;
    const r = new Relecture(
      (avant, besoin) => relireHistorique(invoquer, avant, besoin, contexte.current.apparie, contexte.current.cabinets, manquesRef.current),
      () => courant.current,
      (h) => {
        courant.current = h;
        setHistorique(h);
        const numeros = numerosANommer(h.lignes);
        if (numeros.length)
          invoquer('noms_numeros', { numeros }).then(
            // A record keyed by number, which the table of the commands leaves undescribed.
            (n) => actif && n && typeof n === 'object' && setNoms(n as Record<string, { nom?: string | null }>),
            () => {},
          );
      },
    );
    relecture.current = r;
    return () => {
      actif = false;
      r.arreter();
      relecture.current = null;
      reperes.current = null;
    };
  }, [invoquer]);

  const [lecteurs] = useState(() => new LecteursLocales());
  useEffect(() => {
    const apres: Reperes = { apparie, cabinets: cleCabinets, appels: nombreAppels, revision };
    const avant = reperes.current;
    reperes.current = apres;
    const remise = !!avant && (avant.apparie !== apparie || avant.cabinets !== cleCabinets);
    const besoin = lecteurs.filtrer(aRelire(avant, apres), remise, !!courant.current);
    if (besoin.locales || besoin.standard) relecture.current?.demander(besoin, remise);
  }, [invoquer, apparie, cleCabinets, nombreAppels, revision]);

  const utiliser = useCallback(() => lecteurs.venir(() => relecture.current?.demander({ locales: true, standard: false })), [lecteurs]);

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

  // Each snapshot brings a new directory object: the lines are named again only when its names changed, so
  // the calls tab's derived lists are not rebuilt on every snapshot.
  const annuaire = instantane.annuaire;
  const cleAnnuaire = cleNoms(annuaire);
  const lignes = useMemo(() => (historique ? nommer(historique.lignes, annuaire, noms) : []), [historique, cleAnnuaire, noms]);
  return {
    historique,
    lignes,
    aVoir,
    suite: !!historique?.lots.some((l) => l.suite),
    chargerSuite,
    marquerVus: marquer,
    utiliser,
  };
}

function cleNoms(annuaire: AnnuaireInstantane | null | undefined): string {
  if (!annuaire) return '';
  return JSON.stringify([(annuaire.membres ?? []).map((m) => [m.numero, m.nom]), (annuaire.destinataires ?? []).map((d) => [d.numero, d.nom])]);
}
