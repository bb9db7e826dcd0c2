// The calls' effects the root runs: the snapshot as the screens get it (listening sessions with the mode the
// switch reports, a ringing listening session answered by itself when the device setting says so), missed
// calls marked seen, and the entries of calls gone from the snapshot forgotten.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { corpsLu, estSucces } from '../pont/lectures';
import type { Backend, Instantane, InvoquerLibre } from '../pont/types';
import { modesSupervision, reecrireEcoutes, type ModeEcoute } from './ecoute';

declare global {
  interface Window {
    __tarvennAppelVu?: number;
  }
}

/** Forgets the entries of the calls gone from the snapshot: a call id never comes back, so a set or map
 * keyed by call id would otherwise grow by one entry per call for the whole session. */
export function oublierAppelsPartis(parAppel: { keys(): Iterable<string>; delete(id: string): boolean }, appels: readonly { id: string }[] | null | undefined): void {
  const presents = new Set((appels ?? []).map((a) => a.id));
  for (const id of [...parAppel.keys()]) if (!presents.has(id)) parAppel.delete(id);
}

/** The snapshot as kept: listening sessions are rewritten with the mode the switch reports. While one is
 * open and answered, the switch's supervision is read every 5 s; with the device setting on, a ringing
 * listening session is answered once by itself. */
export function useInstantaneEcoutes(b: Backend) {
  const [instantane, setInstantane] = useState<Instantane | null>(null);
  const brut = useRef<Instantane | null>(null);
  const modes = useRef(new Map<string, ModeEcoute>());
  const recevoir = useCallback((i: Instantane) => {
    if (i && Array.isArray(i.appels) && i.appels.length) window.__tarvennAppelVu = Date.now();
    brut.current = i;
    if (i) oublierAppelsPartis(modes.current, i.appels);
    setInstantane(i ? reecrireEcoutes(i, modes.current) : i);
  }, []);

  const ecouteOuverte = (instantane?.appels ?? []).some((a) => a.ecoute === true && a.phase !== 'sonne' && a.phase !== 'termine');
  useEffect(() => {
    if (!ecouteOuverte) return;
    const lire = () =>
      b.appeler('api_poste', { methode: 'GET', chemin: '/postes/supervision' }).then(
        (r) => {
          const mode = r && estSucces(r) ? modesSupervision[String(corpsLu<{ supervision: { mode?: string } }>(r)?.supervision?.mode)] : undefined;
          const i = brut.current;
          if (!mode || !i) return;
          for (const a of i.appels ?? []) if (typeof a.nom === 'string' && /^(Écoute|Souffle|Intervention) de /.test(a.nom)) modes.current.set(a.id, mode);
          setInstantane(reecrireEcoutes(i, modes.current));
        },
        () => {},
      );
    lire();
    const m = setInterval(lire, 5000);
    return () => clearInterval(m);
  }, [b, ecouteOuverte]);

  const decroches = useRef(new Set<string>());
  useEffect(() => {
    oublierAppelsPartis(decroches.current, instantane?.appels);
    let auto = false;
    try {
      auto = localStorage.getItem('tarvenn.ecoutes.decrocherAuto') === '1';
    } catch {
      auto = false;
    }
    if (!auto) return;
    for (const a of instantane?.appels ?? [])
      if (a.ecoute === true && a.phase === 'sonne' && !decroches.current.has(a.id)) {
        decroches.current.add(a.id);
        b.appeler('decrocher', { id: a.id }).catch(() => {});
      }
  }, [b, instantane]);

  return { instantane, recevoir };
}

/**
 * Missed calls are marked seen while the page is shown, focused and `actif` (not the mini line, not locked).
 * `executer` shows a failure (the history not saved) as the page shows command errors; the calls stay seen.
 */
export function useManquesVus(executer: InvoquerLibre, actif: boolean, manques: number): void {
  useEffect(() => {
    if (!actif) return;
    const marquer = () => {
      if (manques > 0 && document.visibilityState === 'visible' && document.hasFocus()) executer('marquer_manques_vus', {}).catch(() => {});
    };
    marquer();
    window.addEventListener('focus', marquer);
    document.addEventListener('visibilitychange', marquer);
    return () => {
      window.removeEventListener('focus', marquer);
      document.removeEventListener('visibilitychange', marquer);
    };
  }, [executer, actif, manques]);
}
