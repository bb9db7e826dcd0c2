// A long personal conversation. Opening it: the time from the click on it in the list to the first frame
// that shows its latest message, for 3 and 2,000 messages, each the median of fresh pages (the compiled
// scripts kept, as in the program after its first thread). Scrolling it: the intervals between frames while
// the wheel goes up through the earlier pages and back down (16.7 ms is a frame on time).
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

/** Frame intervals (ms) while the wheel scrolls the 2,000-message thread up through pages read on the way,
 * then back down: `pas` wheel steps of 240 px, one every 50 ms. With `fige`, the same wheel on a still copy of
 * the thread's page with its 2,000 bubbles all in the document and no script left to run: what the browser
 * itself takes to scroll them, the floor under the page's figure. */
async function defilement(pas: number, fige = false): Promise<number[]> {
  const { page, contexte } = await ouvrir(navigateur, origine);
  const bouton = await listeAvecGwen(page, origine, 2000);
  await bouton.click();
  await page.locator('.fil-personnel .bulle[data-id="m1999"]').waitFor();
  await page.waitForTimeout(1000);
  if (fige)
    await page.evaluate(() => {
      // The body's copy carries no listener and no component: the page's scripts act on the old one.
      const copie = document.body.cloneNode(true) as HTMLElement;
      document.body.replaceWith(copie);
      const liste = copie.querySelector('.fil-personnel .fil-messages')!;
      const modeles = [...liste.children];
      while (liste.children.length < 2000) liste.prepend(modeles[liste.children.length % modeles.length].cloneNode(true));
      liste.scrollTop = liste.scrollHeight;
    });
  const boite = (await page.locator('.fil-personnel .fil-messages').boundingBox())!;
  await page.mouse.move(boite.x + boite.width / 2, boite.y + boite.height / 2);
  await page.evaluate(() => {
    const w = window as unknown as { __intervalles: number[]; __suivre: boolean };
    w.__intervalles = [];
    w.__suivre = true;
    let avant = performance.now();
    const image = (t: number) => {
      w.__intervalles.push(t - avant);
      avant = t;
      if (w.__suivre) requestAnimationFrame(image);
    };
    requestAnimationFrame((t) => {
      avant = t;
      requestAnimationFrame(image);
    });
  });
  for (let i = 0; i < pas; i++) {
    await page.mouse.wheel(0, i < pas / 2 ? -240 : 240);
    await page.waitForTimeout(50);
  }
  const l = await page.evaluate(() => {
    const w = window as unknown as { __intervalles: number[]; __suivre: boolean };
    w.__suivre = false;
    return w.__intervalles;
  });
  await contexte.close();
  return l;
}

test('scrolling a 2,000-message thread: frame intervals, the page then its still copy', async () => {
  for (const [fige, nom] of [
    [false, 'défilement 2000 messages'],
    [true, 'copie figée, 2000 bulles'],
  ] as const) {
    const l = await defilement(160, fige);
    const tries = [...l].sort((a, b) => a - b);
    const q = (p: number) => tries[Math.min(tries.length - 1, Math.floor(p * tries.length))];
    const lents = l.filter((x) => x > 16.7 * 1.5).length;
    console.log(
      `${nom} : ${l.length} images, médiane ${q(0.5).toFixed(1)} ms, p95 ${q(0.95).toFixed(1)} ms, p99 ${q(0.99).toFixed(1)} ms, max ${tries.at(-1)?.toFixed(1)} ms, ${lents} au-delà de 25 ms`,
    );
  }
});
