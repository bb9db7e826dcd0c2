// The one breakpoint of the page: the desktop layout (title bar, rail, columns) from this width, the mobile
// layout (bottom bar, full-width screens) below it.
import { useEffect, useState } from 'preact/hooks';

export const largeurBureau = 520;

/** Whether the window is wide enough for the desktop layout, followed as the window is resized. */
export function useBureau(): boolean {
  const [bureau, setBureau] = useState(() => window.innerWidth >= largeurBureau);
  useEffect(() => {
    const f = () => setBureau(window.innerWidth >= largeurBureau);
    window.addEventListener('resize', f);
    return () => window.removeEventListener('resize', f);
  }, []);
  return bureau;
}
