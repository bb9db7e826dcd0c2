// The one breakpoint of the page: the desktop layout (title bar, rail, columns) from this width, the mobile
// layout (bottom bar, full-width screens) below it. Widths are CSS pixels, so a zoomed window, whose CSS width
// shrinks as the zoom grows, changes layout as a narrower window does.
import { useEffect, useState } from 'preact/hooks';

/** From this width the desktop layout, drawn compact below 764 px (app.css). */
export const largeurBureau = 520;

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
