// A running duration refreshed every second, from a start time in ms (null: nothing).
import { useEffect, useState } from 'preact/hooks';
import { dureeAppel } from '../commun/format';

export function useDuree(debut: number | null): string {
  const [maintenant, setMaintenant] = useState(Date.now());
  useEffect(() => {
    if (debut === null) return;
    const m = setInterval(() => setMaintenant(Date.now()), 1000);
    return () => clearInterval(m);
  }, [debut]);
  return debut === null || Number.isNaN(debut) ? '' : dureeAppel(maintenant - debut);
}
