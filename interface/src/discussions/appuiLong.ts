// A message's actions stay out of sight until the pointer is over its bubble or the keyboard is in it; on
// a touch screen a long press on the bubble shows them (and another hides them). The class is set on the
// bubble itself, so a bubble drawn once is not drawn again for it.

/** How long a finger rests on a bubble before its actions show. */
const dureeAppuiLong = 500;
/** A finger that moves further than this scrolls the thread: no long press. */
const deplacementMax = 10;

let attente: { minuterie: ReturnType<typeof setTimeout>; x: number; y: number } | null = null;

function annuler(): void {
  if (attente) clearTimeout(attente.minuterie);
  attente = null;
}

/** The handlers to spread on a bubble. */
export const appuiLong = {
  onPointerDown(e: PointerEvent): void {
    annuler();
    if (e.pointerType !== 'touch') return;
    const bulle = e.currentTarget as HTMLElement;
    attente = {
      x: e.clientX,
      y: e.clientY,
      minuterie: setTimeout(() => {
        attente = null;
        bulle.classList.toggle('actions-montrees');
      }, dureeAppuiLong),
    };
  },
  onPointerMove(e: PointerEvent): void {
    if (attente && Math.hypot(e.clientX - attente.x, e.clientY - attente.y) > deplacementMax) annuler();
  },
  onPointerUp: annuler,
  onPointerCancel: annuler,
};
