// A call for a screen reader: a hold or a resume is told as asked and again once the engine confirms it, a
// refused one by the program's message alone, in a region that was on the page before its text; a call
// presented to a colleague goes from its hold to the consultation with nothing resumed in between; taking a
// held call back or a swap puts the keyboard on the title of the call now live, the end of the call above a
// held one on the held call's "Reprendre", and a held entry's button says whom it takes back.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { aLeClavier as focus, commandes, defautsAxe, navigateur, origine, ouvrir, preparerBanc, suivreClavier } from './banc';

preparerBanc();

type Sim = { simulerEntrant(numero: string, nom: string): string; refuserProchaineBascule(statut: string): void; simulerFinDistante(id: string): void };
const sonner = (page: Page, nom: string) => page.evaluate((n) => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerEntrant('0298000000', n), nom);
/** The other side hangs up that call. */
const finDistante = (page: Page, id: string) => page.evaluate((x) => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerFinDistante(x), id);
/** The engine refuses the next hold or resume. */
const refuserBascule = (page: Page) => page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.refuserProchaineBascule('488 Not Acceptable Here'));
const refus = "Mise en attente refusée par l'autre téléphone (488 Not Acceptable Here) : Annaïg Cornec vous entend toujours.";

const tenirDit = "Mise en attente de l'appel avec Annaïg Cornec…";
const reprendreDit = "Reprise de l'appel avec Annaïg Cornec…";

const ecran = (page: Page) => page.locator('.ecran-appel');
const titre = (page: Page) => ecran(page).getByRole('heading', { level: 1 });


type Lu = [annonce: string, etat: string, paragraphe: number];

/** From now on, each change of the page's call announcements or of the call's status line, in order, as
 * [announcement, status line, which announcement paragraph]: each announcement is a paragraph of its own,
 * counted from 1, so that a sentence said twice in a row counts twice; the function handed back reads them. */
async function suivreAnnonces(page: Page): Promise<() => Promise<Lu[]>> {
  await page.evaluate(() => {
    const vus: Lu[] = [];
    (window as unknown as { __annonces: Lu[] }).__annonces = vus;
    let paragraphe: Element | null = null;
    let rang = 0;
    const noter = () => {
      const p = document.querySelector('.lecteur-ecran[aria-live="polite"] > p');
      if (p && p !== paragraphe) rang += 1;
      paragraphe = p;
      const annonce = p?.textContent ?? '';
      const etat = document.querySelector('.ecran-appel .etat-appel')?.textContent ?? '';
      const dernier = vus[vus.length - 1];
      if (!dernier || dernier[2] !== rang || dernier[1] !== etat) vus.push([annonce, etat, rang]);
    };
    noter();
    new MutationObserver(noter).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  return () => page.evaluate(() => (window as unknown as { __annonces: Lu[] }).__annonces);
}

/** The announcements made since the `depuis`-th reading, each once, as told. */
const ditsDepuis = (lus: Lu[], depuis: number): string[] => {
  const dits: string[] = [];
  let avant = depuis > 0 ? lus[depuis - 1][2] : 0;
  for (const [a, , rang] of lus.slice(depuis)) {
    if (rang !== avant && a.trim()) dits.push(a.trim());
    avant = rang;
  }
  return dits;
};

/** The live regions (polite, assertive, status) whose text holds `texte`. */
const regionsDisant = (page: Page, texte: string) =>
  page.evaluate(
    (t) => [...document.querySelectorAll('[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"]')].filter((e) => !e.parentElement?.closest('[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"]') && (e.textContent ?? '').includes(t)).length,
    texte,
  );

describe('a hold as the wire has it', () => {
  test.each([1100, 360])('at %i px: told as asked and again once the engine confirms it; refused, told by the message alone in a region that was waiting', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecran(page).getByText('En appel', { exact: true }).waitFor();
    const lus = await suivreAnnonces(page);
    const attente = ecran(page).getByRole('button', { name: 'Attente' });

    // Held: told as asked while the status line shows it on its way, then "en attente" once the status line
    // says the engine confirmed it, not at the press.
    await attente.click();
    await expect.poll(async () => (await lus()).some(([a]) => a.includes('Appel avec Annaïg Cornec en attente.'))).toBe(true);
    const suite = await lus();
    const demande = suite.findIndex(([a]) => a.includes(tenirDit));
    const dit = suite.findIndex(([a]) => a.includes('en attente.'));
    const confirme = suite.findIndex(([, e]) => e === 'En attente');
    expect(suite[demande]?.[1]).toBe('Mise en attente…');
    expect(confirme).toBeGreaterThanOrEqual(0);
    expect(dit).toBeGreaterThanOrEqual(confirme);
    // Taken back: told as asked, then once the engine confirms it.
    const avantReprise = suite.length;
    await attente.click();
    await expect.poll(async () => (await lus()).some(([a]) => a.includes('Appel avec Annaïg Cornec repris.'))).toBe(true);
    await ecran(page).getByText('En appel', { exact: true }).waitFor();
    expect(ditsDepuis(await lus(), avantReprise)).toEqual([reprendreDit, 'Appel avec Annaïg Cornec repris.']);
    expect((await lus()).find(([a]) => a.includes(reprendreDit))?.[1]).toBe('Reprise…');

    // The engine refuses the next hold: the program's message says so, in the passing message's region that
    // was on the page before it, once; the announcements say neither "en attente" nor "repris".
    await page.evaluate(() => document.querySelectorAll('[role="status"], [aria-live]').forEach((e) => e.setAttribute('data-deja-la', '')));
    const avant = (await lus()).length;
    await refuserBascule(page);
    await attente.click();
    const region = page.getByRole('status').filter({ hasText: refus });
    await region.waitFor();
    expect(await region.getAttribute('data-deja-la')).toBe('');
    expect(await region.isVisible()).toBe(true);
    await ecran(page).getByText('En appel', { exact: true }).waitFor();
    expect(await regionsDisant(page, refus)).toBe(1);
    // The announcements tell the hold as asked, once, and nothing done: neither "en attente" nor "repris".
    expect(ditsDepuis(await lus(), avant)).toEqual([tenirDit]);
    expect(await defautsAxe(page)).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([
    ['confirmed', false, 'true'],
    ['refused', true, 'false'],
  ])('a hold %s: "Attente" is pressed only once the engine confirmed it, and two "h" 80 ms apart send one hold', async (_, refuse, presseALaFin) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecran(page).getByText('En appel', { exact: true }).waitFor();
    // Each change of the button's pressed state or of the status line, in order, as [pressed, status line].
    await page.evaluate(() => {
      const vus: [string, string][] = [];
      (window as unknown as { __presse: [string, string][] }).__presse = vus;
      const noter = () => {
        const presse = document.querySelector('.ecran-appel button[aria-keyshortcuts="h"]')?.getAttribute('aria-pressed') ?? '';
        const etat = document.querySelector('.ecran-appel .etat-appel')?.textContent ?? '';
        const dernier = vus[vus.length - 1];
        if (!dernier || dernier[0] !== presse || dernier[1] !== etat) vus.push([presse, etat]);
      };
      noter();
      new MutationObserver(noter).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['aria-pressed'] });
    });
    if (refuse) await refuserBascule(page);
    // The engine answers well after the second "h", however slow the machine running the test.
    await page.evaluate(() => (window as unknown as { __tarvenn: { ralentirBascules(ms: number): void } }).__tarvenn.ralentirBascules(2000));
    await ecran(page).locator('.appelant').click();
    await page.keyboard.press('h');
    await page.waitForTimeout(80);
    await page.keyboard.press('h');
    if (refuse) await page.getByRole('status').filter({ hasText: 'Mise en attente refusée' }).waitFor();
    await ecran(page).getByText(refuse ? 'En appel' : 'En attente', { exact: true }).waitFor();
    const vus = await page.evaluate(() => (window as unknown as { __presse: [string, string][] }).__presse);
    expect(vus).toContainEqual(['false', 'Mise en attente…']);
    expect(vus.filter(([p, e]) => p === 'true' && e !== 'En attente')).toEqual([]);
    expect(vus.at(-1)?.[0]).toBe(presseALaFin);
    expect((await commandes(page, 'attente')).map((x) => x.args.active)).toEqual([true]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px: "Présenter d’abord" goes from the transfer screen’s hold to the consultation with nothing resumed, told or shown', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecran(page).getByText('En appel', { exact: true }).waitFor();
    const lus = await suivreAnnonces(page);
    // From now on, whether any text of the page said a resume, however briefly.
    await page.evaluate(() => {
      const w = window as unknown as { __reprise: string[] };
      w.__reprise = [];
      const noter = () => {
        const m = /Reprise[^\n]*|[^\n]*repris\b[^\n]*/.exec(document.body.innerText);
        if (m) w.__reprise.push(m[0]);
      };
      new MutationObserver(noter).observe(document.body, { childList: true, subtree: true, characterData: true });
    });

    // The transfer screen holds the call as it opens: told as asked, then done.
    await ecran(page).getByRole('button', { name: 'Transférer', exact: true }).click();
    await page.getByRole('heading', { level: 1, name: "Transférer l'appel" }).waitFor();
    await expect.poll(async () => ditsDepuis(await lus(), 0)).toEqual([tenirDit, 'Appel avec Annaïg Cornec en attente.']);
    const avant = (await lus()).length;
    await page.getByRole('button', { name: /^Accueil/ }).click();
    await page.getByRole('button', { name: "Présenter d'abord" }).click();
    await page.getByRole('group', { name: 'Transfert' }).getByText("Vous présentez l'appel à Accueil").waitFor();
    // The consultation answered (after the engine's answer to any hold or resume sent before it): the
    // customer's call was held all along.
    await titre(page).getByText('Accueil').waitFor();
    await ecran(page).getByText('En appel', { exact: true }).waitFor();
    expect(ditsDepuis(await lus(), avant).filter((d) => /repris|Reprise/.test(d))).toEqual([]);
    expect(await page.evaluate(() => (window as unknown as { __reprise: string[] }).__reprise)).toEqual([]);
    // The one hold is the transfer screen's; the consultation keeps it.
    expect((await commandes(page, 'attente')).map((c) => c.args.active)).toEqual([true]);
    expect(await defautsAxe(page)).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('the same message twice is a new element each time, so that it is told twice', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecran(page).getByText('En appel', { exact: true }).waitFor();
    // The second comes while the first is still shown.
    const nouveau = page.getByRole('status').locator('p:not([data-vu])', { hasText: refus });
    for (let i = 0; i < 2; i++) {
      await refuserBascule(page);
      await ecran(page).getByRole('button', { name: 'Attente' }).click();
      await nouveau.waitFor();
      await nouveau.evaluate((e) => e.setAttribute('data-vu', ''));
      await ecran(page).getByText('En appel', { exact: true }).waitFor();
    }
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('the keyboard on the call now live', () => {
  test.each([1100, 360])('at %i px: after "Reprendre" and a swap it is on the live call’s title; once the call above a held one ends, on the held call’s "Reprendre"', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=en-cours`);
    await titre(page).getByText('Annaïg Cornec').waitFor();
    await sonner(page, 'Yann Kerbrat');
    await page.getByRole('region', { name: 'Second appel' }).getByRole('button', { name: 'Répondre' }).click();
    await titre(page).getByText('Yann Kerbrat').waitFor();

    // The held entry's button names whom it takes back; pressed, the keyboard lands on that call's title.
    const reprendre = ecran(page).getByRole('group', { name: 'Appel en attente' }).getByRole('button', { name: "Reprendre l'appel avec Annaïg Cornec", exact: true });
    await reprendre.focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => focus(page)).toBe('h1:Appel de Annaïg Cornec');
    await ecran(page).getByRole('button', { name: "Reprendre l'appel avec Yann Kerbrat", exact: true }).waitFor();
    expect(await defautsAxe(page)).toEqual([]);

    // Annaïg's call transferred away: Yann's call, held, is the one left; the keyboard is on its "Reprendre".
    await ecran(page).getByRole('button', { name: 'Transférer', exact: true }).click();
    await page.getByRole('heading', { level: 1, name: "Transférer l'appel" }).waitFor();
    await page.getByRole('button', { name: /^Morgane Le Goff/ }).click();
    await page.locator('.ecran-transfert').getByRole('button', { name: 'Transférer', exact: true }).click();
    await expect.poll(() => focus(page)).toBe("button:Reprendre l'appel avec Yann Kerbrat");
    await titre(page).getByText('Yann Kerbrat').waitFor();
    // Away from its screen, the call bar's region says the call is held.
    await page.getByRole('navigation', { name: 'Onglets' }).first().getByRole('button', { name: 'Contacts' }).click();
    await page.getByRole('region', { name: 'Appel en attente' }).getByRole('button', { name: /Yann Kerbrat/ }).waitFor();
    expect(await page.getByRole('region', { name: 'Appel en cours' }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px: the caller answered over a held customer hangs up: the user is told who waits on hold, the keyboard is on "Reprendre l’appel avec" the customer, and Enter takes the customer back', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=en-cours`);
    await titre(page).getByText('Annaïg Cornec').waitFor();
    const second = await sonner(page, 'Yann Kerbrat');
    await page.getByRole('region', { name: 'Second appel' }).getByRole('button', { name: 'Répondre' }).click();
    await titre(page).getByText('Yann Kerbrat').waitFor();
    await ecran(page).getByText('En appel', { exact: true }).waitFor();
    await ecran(page).getByRole('button', { name: 'Muet' }).focus();

    await finDistante(page, second);
    await expect.poll(() => focus(page)).toBe("button:Reprendre l'appel avec Annaïg Cornec");
    await titre(page).getByText('Annaïg Cornec').waitFor();
    await ecran(page).getByText('En attente', { exact: true }).waitFor();
    await page.getByText("Appel avec Yann Kerbrat terminé : l'appel avec Annaïg Cornec est toujours en attente.").first().waitFor();
    expect(await defautsAxe(page)).toEqual([]);

    await page.keyboard.press('Enter');
    await ecran(page).getByText('En appel', { exact: true }).waitFor();
    const reprises = await commandes(page, 'attente');
    expect(reprises[reprises.length - 1]?.args).toMatchObject({ active: false });
    expect(await ecran(page).getByRole('group', { name: 'Appel en attente' }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px: "h" swaps the two legs of a transfer being presented; the keyboard follows the live one', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=transfert`);
    await titre(page).getByText('Morgane Le Goff').waitFor();
    await titre(page).click();
    for (const vivant of ['Appel de Annaïg Cornec', 'Appel vers Morgane Le Goff']) {
      await page.keyboard.press('h');
      await expect.poll(() => focus(page)).toBe(`h1:${vivant}`);
    }
    expect(await defautsAxe(page)).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px: a held conference’s button names its members and moves the keyboard once, to the call taken back', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=transfert`);
    await ecran(page).getByRole('button', { name: 'Conférence à trois' }).click();
    await sonner(page, 'Yann Kerbrat');
    await page.getByRole('region', { name: 'Second appel' }).getByRole('button', { name: 'Répondre' }).click();
    await titre(page).getByText('Yann Kerbrat').waitFor();
    const reprendre = ecran(page).getByRole('button', { name: 'Reprendre la conférence avec Annaïg Cornec et Morgane Le Goff', exact: true });
    await reprendre.focus();
    const clavierVu = await suivreClavier(page);
    await page.keyboard.press('Enter');
    await expect.poll(() => focus(page)).toMatch(/^h1:Appel (de Annaïg Cornec|vers Morgane Le Goff)$/);
    await ecran(page).getByRole('button', { name: "Reprendre l'appel avec Yann Kerbrat", exact: true }).waitFor();
    // Once the hold and the resume are confirmed, the keyboard has moved once: never through the title of the
    // caller just put on hold.
    await expect.poll(() => page.evaluate(() => (window as unknown as { __tarvenn: { instantane(): { appels: { basculeEnCours?: boolean }[] } } }).__tarvenn.instantane().appels.some((a) => a.basculeEnCours))).toBe(false);
    expect(await clavierVu()).toEqual([await focus(page)]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
