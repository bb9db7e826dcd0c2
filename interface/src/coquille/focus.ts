// Keeping the keyboard inside a layer that stands for the whole page (the welcome, the incoming call).

const focalisables = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

/** Tab and Shift+Tab go round the enabled controls of `conteneur` instead of leaving it. */
export function cyclerFocus(e: KeyboardEvent, conteneur: HTMLElement | null): void {
  if (e.key !== 'Tab' || !conteneur) return;
  const f = [...conteneur.querySelectorAll<HTMLElement>(focalisables)].filter((x) => !(x as HTMLButtonElement).disabled && x.getClientRects().length > 0);
  if (!f.length) return;
  const i = f.indexOf(document.activeElement as HTMLElement);
  const j = e.shiftKey ? (i <= 0 ? f.length - 1 : i - 1) : i === f.length - 1 || i < 0 ? 0 : i + 1;
  f[j].focus();
  e.preventDefault();
}
