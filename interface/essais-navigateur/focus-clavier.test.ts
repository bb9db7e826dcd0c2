// The window for a keyboard and a screen reader: a ringing call answers from the calls tab, the keyboard
// follows what the user did (a screen that opens takes it, one that closes gives it back), the calls'
// changes are told politely, the in-call keypad types from the keyboard, and every state has one main
// region and one first-level heading. Every state reached is checked by axe at both widths.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { aLeClavier as focus, commandes, defautsAxe, deplierOutils, navigateur, origine, ouvrir, preparerBanc, suivreClavier } from './banc';

preparerBanc();

type Sim = { simulerEntrant(numero: string, nom: string): string };
const sim = (page: Page) => page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerEntrant('+33611223344', 'Soizic Tanguy'));
const entrant = (page: Page) => page.getByRole('dialog', { name: 'Appel entrant' });
const onglet = (page: Page, nom: string) => page.getByRole('navigation', { name: 'Onglets' }).first().getByRole('button', { name: nom });
const poli = (page: Page) => page.locator('[aria-live="polite"].lecteur-ecran');


/** Waits until the keyboard is on something other than the body, and tells what. */
async function focusPose(page: Page): Promise<string> {
  await expect.poll(() => focus(page)).not.toBe('body');
  return focus(page);
}

async function axeVide(page: Page, etat: string): Promise<void> {
  expect((await defautsAxe(page)).map((d) => `${etat}: ${d.cible} ${d.texte} — ${d.detail}`)).toEqual([]);
}

async function auRepos(page: Page, scene = 'repos'): Promise<void> {
  await page.goto(`${origine}/?scene=${scene}`);
  await onglet(page, 'Appels').waitFor();
}

describe('a ringing call from the desktop calls tab', () => {
  test.each(['repos', 'compte-sip'])('(%s) with the pad empty, the card takes the keyboard: Enter answers once and the call screen has it', async (scene) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await auRepos(page, scene);
    await onglet(page, 'Appels').click();
    await page.getByRole('form', { name: 'Clavier' }).waitFor();
    const id = await sim(page);
    await entrant(page).getByText('Soizic Tanguy').waitFor();
    expect(await page.locator('[aria-live="assertive"]').textContent()).toBe('Appel entrant de Soizic Tanguy. Entrée pour décrocher, Échap pour refuser.');
    await axeVide(page, 'sonnerie');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'decrocher')).map((x) => x.args)).toEqual([{ id }]);
    await page.locator('.ecran-appel').getByRole('heading', { level: 1, name: 'Appel de Soizic Tanguy' }).waitFor();
    expect(await focusPose(page)).toBe('h1:Appel de Soizic Tanguy');
    await expect.poll(() => poli(page).textContent()).toContain('En ligne avec Soizic Tanguy.');
    expect(await commandes(page, 'appeler')).toEqual([]);
    await axeVide(page, 'en appel');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('Escape refuses only from the card, which then gives the keyboard back to what had it', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await auRepos(page);
    await onglet(page, 'Appels').click();
    const champ = page.getByRole('form', { name: 'Clavier' }).getByRole('textbox', { name: 'Numéro, poste ou nom' });
    await champ.waitFor();
    // A number typed: the keyboard stays on the pad, where Escape refuses nothing.
    await page.keyboard.type('0298');
    const id = await sim(page);
    await entrant(page).getByText('Soizic Tanguy').waitFor();
    const avant = await focus(page);
    await page.keyboard.press('Escape');
    await page.waitForTimeout(300);
    expect(await commandes(page, 'raccrocher')).toEqual([]);
    expect(await champ.inputValue()).toBe('0298');
    // On the card (F6), Escape refuses, the refusal is told, and the keyboard returns where it was.
    await page.keyboard.press('F6');
    await page.keyboard.press('Escape');
    await expect.poll(async () => (await commandes(page, 'raccrocher')).map((x) => x.args)).toEqual([{ id }]);
    await entrant(page).waitFor({ state: 'detached' });
    expect(await focusPose(page)).toBe(avant);
    await expect.poll(() => poli(page).textContent()).toContain('Appel de Soizic Tanguy refusé.');
    await axeVide(page, 'après le refus');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('the keyboard follows the screens', () => {
  test.each([1100, 360])('at %i px: a call answered, transferred, conferenced and hung up by keyboard never leaves the keyboard on the body', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await auRepos(page);
    const tabAppels = onglet(page, 'Appels');
    await tabAppels.focus();
    await page.keyboard.press('Enter');
    // The ring while the keyboard is on the tab: refused from the card, the tab has it again.
    await sim(page);
    await expect.poll(() => focus(page)).toMatch(/^dialog:/);
    await page.keyboard.press('Escape');
    await entrant(page).waitFor({ state: 'detached' });
    expect(await focusPose(page)).toBe('button:Appels');

    // Answered with Enter: the call screen has the keyboard, on its title.
    await sim(page);
    await expect.poll(() => focus(page)).toMatch(/^dialog:/);
    await page.keyboard.press('Enter');
    const ecran = page.locator('.ecran-appel');
    await ecran.getByRole('heading', { level: 1 }).waitFor();
    expect(await focusPose(page)).toBe('h1:Appel de Soizic Tanguy');

    // "Transférer" opens its screen with the keyboard in its search field; "Retour" gives it back.
    for (const [bouton, titre] of largeur > 520
      ? [
          ['Transférer', "Transférer l'appel"],
          ['Conférence', "Ajouter à l'appel"],
        ]
      : [['Transférer', "Transférer l'appel"]]) {
      await ecran.getByRole('button', { name: bouton, exact: true }).focus();
      await page.keyboard.press('Enter');
      await page.getByRole('heading', { level: 1, name: titre }).waitFor();
      expect(await focusPose(page)).toBe('input:Collègue, poste ou numéro');
      await axeVide(page, titre);
      await page.getByRole('button', { name: 'Retour' }).focus();
      await page.keyboard.press('Enter');
      await ecran.waitFor();
      expect(await focusPose(page)).toBe(`button:${bouton}`);
    }

    // Hung up with Enter on "Raccrocher": the keyboard goes to the screen shown now.
    await ecran.getByRole('button', { name: 'Raccrocher' }).focus();
    await page.keyboard.press('Enter');
    await ecran.waitFor({ state: 'detached' });
    expect(await focusPose(page)).not.toBe('body');
    await expect.poll(() => poli(page).textContent()).toContain('Appel avec Soizic Tanguy terminé.');
    await axeVide(page, 'après l’appel');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px: a thread and a settings screen opened with Enter give the keyboard back to their row on "Retour"', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await auRepos(page);
    await onglet(page, 'Discussions').click();
    const ligne = page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ });
    await ligne.focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => focus(page)).toBe('combobox:Message');
    await page.locator('.ecran-fil').getByRole('button', { name: 'Retour' }).focus();
    await page.keyboard.press('Enter');
    // The row, read since (its unread count gone).
    await expect.poll(() => focus(page)).toMatch(/^button:ÉQÉquipe Quimper/);

    await page.keyboard.press('Control+,');
    await page.getByRole('heading', { level: 1, name: 'Paramètres' }).waitFor();
    expect(await focusPose(page)).toBe('h1:Paramètres');
    await page.getByRole('button', { name: /^Poste et standard/ }).focus();
    const rangee = await focus(page);
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { level: 1, name: 'Poste et standard' }).waitFor();
    expect(await focusPose(page)).toBe('h1:Poste et standard');
    await axeVide(page, 'Poste et standard');
    await page.getByRole('button', { name: 'Retour' }).first().focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { level: 1, name: 'Paramètres' }).waitFor();
    expect(await focusPose(page)).toBe(rangee);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('at 360 px the pad sheet closed by Escape gives the keyboard back to "Clavier"', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 360, 700);
    await auRepos(page);
    await page.getByRole('toolbar', { name: 'Actions rapides' }).getByRole('button', { name: 'Clavier' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => focus(page)).toBe('input:');
    await axeVide(page, 'feuille du clavier');
    await page.keyboard.press('Escape');
    await page.getByRole('form', { name: 'Clavier' }).waitFor({ state: 'detached' });
    expect(await focusPose(page)).toBe('button:Clavier');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px the welcome: "Suivant" keeps the keyboard through the tour, a door puts it in its field and "Retour" on the door', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=non-configure`);
    await page.getByRole('heading', { name: 'Bienvenue sur Tarvenn Phone' }).waitFor();
    expect(await focusPose(page)).toBe('button:Suivant');
    await page.keyboard.press('Enter');
    await page.getByText('Écran 1 sur 3').waitFor();
    expect(await focusPose(page)).toBe('button:Suivant');
    await page.keyboard.press('Enter');
    await page.getByText('Écran 2 sur 3').waitFor();
    await page.keyboard.press('Enter');
    await page.getByText('Écran 3 sur 3').waitFor();
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Se connecter' }).waitFor();
    await axeVide(page, 'portes');
    await page.getByRole('button', { name: 'Se connecter' }).focus();
    await page.keyboard.press('Enter');
    const mobile = page.locator('#mobile-acces');
    await mobile.waitFor();
    await expect.poll(() => mobile.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('0612345678');
    expect(await mobile.inputValue()).toContain('0612345678');
    await axeVide(page, 'connexion');
    await page.getByRole('button', { name: 'Retour' }).focus();
    await page.keyboard.press('Enter');
    expect(await focusPose(page)).toBe('button:Se connecter');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('what closes inside a screen gives the keyboard back', () => {
  test.each([1100, 360])('at %i px a poll form cancelled leaves the keyboard on "Sondage"; a row archived from its menu, on the list', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await auRepos(page);
    await onglet(page, 'Discussions').click();
    const liste = page.getByRole('list', { name: 'Conversations du service' });
    await liste.getByRole('button', { name: /Équipe Quimper/ }).focus();
    await page.keyboard.press('Enter');
    const fil = page.locator('.ecran-fil');
    await deplierOutils(fil);
    await fil.getByRole('button', { name: 'Sondage' }).focus();
    await page.keyboard.press('Enter');
    const formulaire = page.getByRole('form', { name: 'Nouveau sondage' });
    await formulaire.waitFor();
    await axeVide(page, 'nouveau sondage');
    await formulaire.getByRole('button', { name: 'Annuler' }).focus();
    await page.keyboard.press('Enter');
    await formulaire.waitFor({ state: 'detached' });
    expect(await focusPose(page)).toBe('button:Sondage');
    await fil.getByRole('button', { name: 'Retour' }).focus();
    await page.keyboard.press('Enter');

    // The row archived goes under "Archivées": the keyboard stays on the list, on another row.
    const ligne = liste.getByRole('button', { name: /Équipe Quimper/ });
    await ligne.focus();
    await page.keyboard.press('F10');
    await page.getByRole('menu').waitFor();
    await axeVide(page, 'menu de la ligne');
    await page.keyboard.press('ArrowUp');
    expect(await focus(page)).toBe('menuitem:Archiver');
    await page.keyboard.press('Enter');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await ligne.waitFor({ state: 'detached' });
    await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest('[aria-label="Conversations du service"]'))).toBe(true);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('a call by keyboard, told as it goes', () => {
  test.each([1100, 360])('at %i px: m, h, the keypad typed into and Escape; each change is told politely', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=en-cours`);
    const ecran = page.locator('.ecran-appel');
    await ecran.getByText('En appel', { exact: true }).waitFor();
    const muet = ecran.getByRole('button', { name: 'Muet' });
    expect(await muet.getAttribute('aria-keyshortcuts')).toBe('m');
    expect(await ecran.getByRole('button', { name: 'Attente' }).getAttribute('aria-keyshortcuts')).toBe('h');
    expect(await ecran.getByRole('button', { name: 'À Qor' }).getAttribute('aria-keyshortcuts')).toBe('l');
    // The call's keys act when no control has the keyboard: a click on the caller's name.
    await ecran.locator('.appelant').click();
    for (const [touche, texte] of [
      ['m', 'Micro coupé.'],
      ['m', 'Micro rétabli.'],
      ['h', 'en attente.'],
      ['h', 'repris.'],
    ] as const) {
      await page.keyboard.press(touche);
      await expect.poll(() => poli(page).textContent()).toContain(texte);
    }

    // The keypad: typed digits, * and # go into the call in order; Escape closes it onto "Clavier".
    await ecran.getByRole('button', { name: 'Clavier' }).focus();
    await page.keyboard.press('Enter');
    const pave = page.locator('.clavier-dtmf');
    await pave.waitFor();
    expect(await focusPose(page)).not.toBe('body');
    await axeVide(page, 'clavier de l’appel');
    await page.keyboard.type('12*#');
    await expect.poll(async () => (await commandes(page, 'dtmf')).map((x) => x.args.touches)).toEqual(['1', '2', '*', '#']);
    await pave.getByText('12*#').waitFor();
    await page.keyboard.press('Escape');
    await pave.waitFor({ state: 'detached' });
    expect(await focusPose(page)).toBe('button:Clavier');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('landmarks and headings', () => {
  /** The main regions and first-level headings a screen reader finds (outside what is inert). */
  const reperes = (page: Page) =>
    page.evaluate(() => {
      const lus = (sel: string) => [...document.querySelectorAll(sel)].filter((e) => !e.closest('[inert], [aria-hidden="true"]') && (e as HTMLElement).getClientRects().length + (getComputedStyle(e).display === 'contents' ? 1 : 0) > 0);
      return { main: lus('main, [role="main"]').length, h1: lus('h1, [role="heading"][aria-level="1"]').map((h) => (h.textContent ?? '').trim()) };
    });

  test.each([1100, 360])('at %i px every tab, a thread, the settings and a call have one main region and one first-level heading', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    const fautes: string[] = [];
    const verifier = async (etat: string, titre?: string | RegExp) => {
      // The tab's module may still be loading: its title comes with it.
      if (titre) await page.getByRole('heading', { level: 1, name: titre }).waitFor({ timeout: 5000 }).catch(() => {});
      const r = await reperes(page);
      if (r.main !== 1 || r.h1.length !== 1 || (titre && !r.h1[0]?.match(titre))) fautes.push(`${etat}: ${r.main} main, h1 ${JSON.stringify(r.h1)}`);
      for (const d of await defautsAxe(page, 'html', ['landmark-one-main', 'page-has-heading-one', 'landmark-no-duplicate-main', 'landmark-main-is-top-level'])) fautes.push(`${etat}: ${d.cible}`);
    };
    await auRepos(page);
    for (const nom of ['Discussions', 'Appels', 'Communautés', 'Contacts', 'Menu']) {
      await onglet(page, nom).click();
      await verifier(nom, nom);
    }
    await onglet(page, 'Discussions').click();
    await page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    await page.locator('.ecran-fil').waitFor();
    await verifier('fil', /Équipe Quimper/);
    await page.keyboard.press('Control+,');
    await page.getByRole('heading', { name: 'Paramètres' }).waitFor();
    await verifier('paramètres', 'Paramètres');
    await page.goto(`${origine}/?scene=en-cours`);
    await page.locator('.ecran-appel').waitFor();
    await verifier('appel', /^Appel (de|vers) /);
    expect(fautes).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('where the keyboard goes after a transfer and in the settings', () => {
  test.each([1100, 360])('at %i px: a call transferred by keyboard leaves the keyboard on its screen’s title while it goes', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=en-cours`);
    const ecran = page.locator('.ecran-appel');
    await ecran.getByRole('heading', { level: 1, name: 'Appel de Annaïg Cornec' }).waitFor();
    await ecran.getByRole('button', { name: 'Transférer', exact: true }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { level: 1, name: "Transférer l'appel" }).waitFor();
    await page.getByRole('button', { name: /^Morgane Le Goff/ }).focus();
    await page.keyboard.press('Enter');
    await page.locator('.ecran-transfert').getByRole('button', { name: 'Transférer', exact: true }).focus();
    // The call goes a moment after the transfer: each place the keyboard takes is kept, for a loaded machine
    // that would look too late.
    const clavierVu = await suivreClavier(page);
    await page.keyboard.press('Enter');
    // The call's screen says the transfer is on its way, its title has the keyboard; once the call has gone,
    // the keyboard is on the screen shown then.
    await expect.poll(clavierVu).toContain('h1:Appel de Annaïg Cornec');
    await ecran.waitFor({ state: 'detached' });
    expect(await focusPose(page)).not.toMatch(/^button:Transférer/);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px: "Ne pas déranger" and "Message d’absence" open with the keyboard on their title', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await auRepos(page);
    await page.keyboard.press('Control+,');
    await page.getByRole('heading', { level: 1, name: 'Paramètres' }).waitFor();
    for (const [rangee, titre] of [
      [/^Ne pas déranger/, 'Ne pas déranger'],
      [/^Message d'absence/, "Message d'absence"],
    ] as const) {
      await page.getByRole('button', { name: rangee }).focus();
      await page.keyboard.press('Enter');
      await page.getByRole('heading', { level: 1, name: titre }).waitFor();
      // Once the screen has its content, the keyboard is still on its title.
      await page.locator('.reglages:not([aria-busy])').waitFor();
      expect(await focusPose(page)).toBe(`h1:${titre}`);
      await axeVide(page, titre);
      await page.getByRole('button', { name: 'Retour' }).first().focus();
      await page.keyboard.press('Enter');
      await page.getByRole('heading', { level: 1, name: 'Paramètres' }).waitFor();
    }
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([1100, 360])('at %i px: in a composer every Tab stop is a visible control showing its focus', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await auRepos(page);
    await onglet(page, 'Discussions').click();
    await page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    const composeur = page.locator('.ecran-fil').getByRole('form', { name: 'Composer un message' });
    await deplierOutils(composeur);
    await composeur.getByLabel('Message', { exact: true }).focus();
    // From the field round the composer and its tools, both ways: what has the keyboard is on sight with a
    // ring, itself or the visible control that stands for it (the label of a file chooser).
    const vus: string[] = [];
    const fautes: string[] = [];
    for (const touche of ['Tab', 'Shift+Tab']) {
      await composeur.getByLabel('Message', { exact: true }).focus();
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press(touche);
        const r = await page.evaluate(() => {
          const el = document.activeElement as HTMLElement;
          if (!el.closest('.ecran-fil')) return null;
          // Drawn: a box of some size, not hidden, not clipped away (as a text kept for screen readers is).
          const visible = (e: Element) => {
            const b = e.getBoundingClientRect();
            const s = getComputedStyle(e);
            return b.width > 2 && b.height > 2 && s.visibility !== 'hidden' && (s.clip === 'auto' || s.position !== 'absolute');
          };
          const montre = visible(el) ? el : el.closest('label');
          const s = montre ? getComputedStyle(montre) : null;
          const anneau = !!s && s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0;
          return { nom: (el.getAttribute('aria-label') ?? el.textContent ?? '').trim(), visible: !!montre && visible(montre), anneau };
        });
        if (!r) break;
        vus.push(r.nom);
        if (!r.visible || !r.anneau) fautes.push(`${touche} ${r.nom}: ${r.visible ? 'sans anneau' : 'invisible'}`);
      }
    }
    expect(vus).toContain('Joindre des fichiers');
    expect(vus).toContain('Choisir une photo à vue unique');
    expect(fautes).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
