// The one breakpoint of the page: the desktop layout (title bar, rail, columns) from this width, the mobile
// layout (bottom bar, full-width screens) below it. Widths are CSS pixels, so a zoomed window, whose CSS width
// shrinks as the zoom grows, changes layout as a narrower window does.
import { useEffect, useState } from 'preact/hooks';

/** The rail (84 px) and the list column at its widest (320 px) beside a centre as wide as the narrow layout's
 * phone-sized screens (360 px): below this the centre would be narrower than any screen is drawn for. */
export const largeurBureau = 84 + 320 + 360;

const requete = `(min-width: ${largeurBureau}px)`;
const large = () => (window.matchMedia ? window.matchMedia(requete).matches : window.innerWidth >= largeurBureau);

/** Whether the window is wide enough for the desktop layout, followed as the window is resized or zoomed. */
export function useBureau(): boolean {
  const [bureau, setBureau] = useState(large);
  useEffect(() => {
    const f = () => setBureau(large());
    const m = window.matchMedia?.(requete);
    m?.addEventListener('change', f);
    window.addEventListener('resize', f);
    f();
    return () => {
      m?.removeEventListener('change', f);
      window.removeEventListener('resize', f);
    };
  }, []);
  return bureau;
}
