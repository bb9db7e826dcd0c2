// The place a passing message takes at the bottom of the window. On the narrow layout the shell gives that
// place up while a message is up (its height shrinks by the message's), so that the message covers neither
// the tab bar nor any other control; the shell takes it back once the message is gone.
import { useEffect, useMemo } from 'preact/hooks';

const hauteurs = new Map<Element, number>();

function publier(): void {
  const h = Math.max(0, ...hauteurs.values());
  // The message's own height and a margin on each side of it.
  document.documentElement.style.setProperty('--place-message', h > 0 ? `calc(${Math.ceil(h)}px + 2 * var(--esp-2))` : '0px');
}

/** A ref for a passing message's zone: its height (empty, it has none) is followed into the place kept for it
 * while the zone is on the page. */
export function usePlaceMessage(): (el: HTMLElement | null) => void {
  const suivi = useMemo(() => {
    let vu: HTMLElement | null = null;
    const observateur = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => mesurer());
    const mesurer = () => {
      if (vu) hauteurs.set(vu, vu.getBoundingClientRect().height);
      publier();
    };
    const lacher = () => {
      if (!vu) return;
      observateur?.unobserve(vu);
      hauteurs.delete(vu);
      vu = null;
      publier();
    };
    const ref = (el: HTMLElement | null) => {
      if (el === vu) return;
      lacher();
      if (!el || !observateur) return;
      vu = el;
      observateur.observe(el);
      mesurer();
    };
    return { ref, lacher };
  }, []);
  useEffect(() => suivi.lacher, []);
  return suivi.ref;
}
