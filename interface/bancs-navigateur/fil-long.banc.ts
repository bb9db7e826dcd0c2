// Opening a long personal conversation: the time from the click on it in the list to the first frame that
// shows its latest message, for 3 and 2,000 messages, each the median of fresh pages (the compiled scripts
// kept, as in the program after its first thread).
import { test } from 'vitest';
import { navigateur, origine, ouvrir, preparerBanc } from '../essais-navigateur/banc';
import { listeAvecGwen } from '../essais-navigateur/personnel';

preparerBanc();

const tours = Number(process.env.TARVENN_BANC_TOURS) || 7;

const mediane = (l: number[]) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];

/** Milliseconds from the click to the end of the first frame drawn with message `dernier` in the document. */
async function ouverture(n: number): Promise<number> {
  const { page, contexte } = await ouvrir(navigateur, origine);
  const bouton = await listeAvecGwen(page, origine, n);
  await bouton.waitFor();
  // The list settled (its conversations read) before the click.
  await page.waitForTimeout(500);
  const ms = await bouton.evaluate(
    (b: HTMLElement, dernier) =>
      new Promise<number>((fini) => {
        const t0 = performance.now();
        b.click();
        const voir = () => {
          if (document.querySelector(`.fil-personnel .bulle[data-id="${dernier}"]`))
            // The frame drawn with it: the next task after its animation frame runs once it is painted.
            requestAnimationFrame(() => setTimeout(() => fini(performance.now() - t0)));
          else requestAnimationFrame(voir);
        };
        requestAnimationFrame(voir);
      }),
    `m${String(n - 1).padStart(4, '0')}`,
  );
  await contexte.close();
  return ms;
}

test('opening a personal conversation: click to first frame', async () => {
  for (const n of [3, 2000]) {
    await ouverture(n);
    const l: number[] = [];
    for (let i = 0; i < tours; i++) l.push(await ouverture(n));
    console.log(`ouverture ${n} messages : médiane ${mediane(l).toFixed(0)} ms (min ${Math.min(...l).toFixed(0)}, max ${Math.max(...l).toFixed(0)}, ${tours} pages)`);
  }
});
