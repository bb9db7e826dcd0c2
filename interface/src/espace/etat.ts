// The page-wide state of the personal space: the space reading (once per page, forgotten after a failure,
// a link, a restore or an erase), the key alerts fed by the synchronisation, and the one loop that keeps
// the space current while a screen listens.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useCoquille } from '../contexte/contexte';
import { texteErreurChiffrement } from '../pont/lectures';
import type { Invoquer } from '../pont/types';
import type { Capacites } from '../services/requetes';
import { alertesVides, appliquerEvenements, retirerAlerte, type Alertes } from './regles';
import { BoucleSynchro } from './synchro';

export type EtatEspace =
  | { genre: 'lecture' }
  | { genre: 'indisponible' }
  | { genre: 'erreur'; message: string }
  | { genre: 'a_relier'; appareilId: string | null }
  | { genre: 'pret'; compteId: string | null; appareilId: string | null };

let lecture: Promise<EtatEspace> | null = null;
let connu: EtatEspace | null = null;
const abonnesEspace = new Set<(e: EtatEspace) => void>();

function publierEspace(e: EtatEspace): void {
  connu = e;
  for (const a of Array.from(abonnesEspace)) a(e);
}

/** Reads the space once for the page; a failed reading is forgotten so that the next screen tries again. */
export function lireEspace(executer: Invoquer): Promise<EtatEspace> {
  if (lecture) return lecture;
  const lire = async (): Promise<EtatEspace> => {
    try {
      // Without the account session the space cannot open; the command would say the same.
      const session = await executer('v2_session_etat', {}).catch(() => null);
      if (session?.ouverte !== true) throw 'Connectez-vous d\'abord avec votre numéro.';
      const r = await executer('e2e_ouvrir_session', {});
      const appareilId = typeof r?.appareilId === 'string' ? r.appareilId : null;
      if (r?.etat === 'a_relier') return { genre: 'a_relier', appareilId };
      if (r?.etat === 'pret') return { genre: 'pret', compteId: typeof session?.compteId === 'string' ? session.compteId : null, appareilId };
      throw '';
    } catch (e) {
      if (lecture === p) lecture = null;
      return { genre: 'erreur', message: texteErreurChiffrement(e) };
    }
  };
  const p: Promise<EtatEspace> = lire();
  lecture = p;
  void p.then(publierEspace);
  return p;
}

/** Forgets the reading: the next screen reads the space again. */
export function oublierEspace(): void {
  lecture = null;
  connu = null;
  for (const a of Array.from(abonnesEspace)) a({ genre: 'lecture' });
}

// Signing in or out changes whose space this is: read it again.
if (typeof window !== 'undefined') window.addEventListener('tarvenn:session-v2', () => oublierEspace());

/** The space state for a screen: absent without the feature, else the page's reading. */
export function useEspace(): EtatEspace {
  const c = useCoquille();
  const absent = !!c.capacites && !c.capacites.fonctions.has('e2e');
  const [e, setE] = useState<EtatEspace>(connu ?? { genre: 'lecture' });
  const [tour, setTour] = useState(0);
  useEffect(() => {
    const a = (x: EtatEspace) => (x.genre === 'lecture' ? setTour((t) => t + 1) : setE(x));
    abonnesEspace.add(a);
    return () => void abonnesEspace.delete(a);
  }, []);
  useEffect(() => {
    if (absent) return;
    let actif = true;
    setE(connu ?? { genre: 'lecture' });
    lireEspace(c.executerSilencieux).then((x) => actif && setE(x));
    return () => {
      actif = false;
    };
  }, [absent, tour]);
  return absent ? { genre: 'indisponible' } : e;
}

// --- Key alerts ---------------------------------------------------------------------------------------

let alertes: Alertes = alertesVides();
const abonnesAlertes = new Set<(a: Alertes) => void>();

function publierAlertes(a: Alertes): void {
  alertes = a;
  for (const x of Array.from(abonnesAlertes)) x(a);
}

export function recevoirEvenements(evenements: unknown[]): void {
  const a = appliquerEvenements(alertes, evenements);
  if (a !== alertes) publierAlertes(a);
}

export function oublierAlerte(compteId: string): void {
  publierAlertes(retirerAlerte(alertes, compteId));
}

export function oublierRemplacement(): void {
  publierAlertes({ ...alertes, remplacementMoi: false });
}

export function useAlertes(): Alertes {
  const [a, setA] = useState(alertes);
  useEffect(() => {
    abonnesAlertes.add(setA);
    setA(alertes);
    return () => void abonnesAlertes.delete(setA);
  }, []);
  return a;
}

// --- Synchronisation -----------------------------------------------------------------------------------

let boucle: BoucleSynchro | null = null;
let capacitesCourantes: Capacites | null = null;

function boucleDeLaPage(executer: Invoquer): BoucleSynchro {
  if (boucle) return boucle;
  const b = new BoucleSynchro({
    executer,
    longue: () => !!capacitesCourantes?.fonctions.has('e2eSyncLongue'),
    visible: () => typeof document === 'undefined' || document.visibilityState !== 'hidden',
    surLot: recevoirEvenements,
  });
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', () => b.visibiliteChangee());
  boucle = b;
  return b;
}

/** Listens to the synchronisation while the screen is shown and the space is ready. */
export function useSynchro(ecouteur: (evenements: unknown[]) => void, actif: boolean): void {
  const c = useCoquille();
  capacitesCourantes = c.capacites;
  const dernier = useRef(ecouteur);
  dernier.current = ecouteur;
  useEffect(() => {
    if (!actif) return;
    return boucleDeLaPage(c.executerSilencieux).ecouter((e) => dernier.current(e));
  }, [actif]);
}
