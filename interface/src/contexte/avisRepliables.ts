// Notices that fold once read: a notice shows in full until the user has read it, then as one line that says
// it is there and unfolds it. It counts as read once the user moves on from the screen where it showed in
// full (another screen, another conversation, the notice's screen left), or folds it by hand. Kept for the
// device (flag "avis:{nom}" of the owner "appareil") like the tour and the permission cards.
import { useEffect, useRef, useState } from 'preact/hooks';
import { drapeauVu, marquerDrapeau } from './drapeaux';
import { lirePlateforme } from './plateforme';

function stockage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const plateforme = lirePlateforme(typeof navigator === 'undefined' ? '' : navigator.userAgent);

// What the page already knows, so that a notice shown again does not wait for the flag to be read.
const lusDansLaPage = new Map<string, boolean>();

function marquerLu(nom: string): void {
  lusDansLaPage.set(nom, true);
  const s = stockage();
  if (s) void marquerDrapeau(s, 'appareil', plateforme, `avis:${nom}`);
}

export interface AvisRepliable {
  /** The notice shows as its one line. */
  replie: boolean;
  /** Folds the notice shown in full (it is then read), or unfolds the line for this showing. */
  basculer: () => void;
}

/** The notice `nom` as shown on the screen `ecran`. Until its flag is read it shows as its line: a notice
 * read already stays still, one not read unfolds once that is known. */
export function useAvisRepliable(nom: string, ecran: string): AvisRepliable {
  const [lu, setLu] = useState<boolean | null>(lusDansLaPage.get(nom) ?? null);
  const [deplie, setDeplie] = useState(false);
  // The screen where the notice showed in full while not read yet.
  const vuSur = useRef<string | null>(null);

  useEffect(() => {
    if (lu !== null) return;
    let actif = true;
    const s = stockage();
    (s ? drapeauVu(s, 'appareil', plateforme, `avis:${nom}`) : Promise.resolve(true)).then((vu) => {
      lusDansLaPage.set(nom, lusDansLaPage.get(nom) || vu);
      if (actif) setLu(lusDansLaPage.get(nom) ?? vu);
    });
    return () => {
      actif = false;
    };
  }, [nom]);

  // A line unfolded by hand folds again on the next screen.
  const ecranAvant = useRef(ecran);
  useEffect(() => {
    if (ecranAvant.current === ecran) return;
    ecranAvant.current = ecran;
    setDeplie(false);
  }, [ecran]);

  useEffect(() => {
    if (lu !== false) return;
    if (vuSur.current === null) vuSur.current = ecran;
    else if (vuSur.current !== ecran) {
      marquerLu(nom);
      setLu(true);
    }
  }, [lu, ecran]);

  // Left while shown in full: read.
  useEffect(
    () => () => {
      if (vuSur.current !== null && lusDansLaPage.get(nom) !== true) marquerLu(nom);
    },
    [nom],
  );

  const basculer = () => {
    if (lu === false) {
      marquerLu(nom);
      setLu(true);
      setDeplie(false);
    } else setDeplie((d) => !d);
  };
  return { replie: lu !== false && !deplie, basculer };
}
