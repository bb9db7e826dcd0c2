// The page at the widths a zoomed window gives, in CSS pixels: a 1100×760 window at 200 % (550×380) and the
// narrowest desktop layout (520), both on the compact desktop, the narrowest width the page must hold without
// sideways scrolling (320), and 360 with the program's own large text. On every screen the layout is the one
// for the width, nothing scrolls sideways, and each control the user can reach lies inside the window
// horizontally, uncut by what holds it or by its own box, and is the one found at its centre (nothing drawn
// over it).
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { scenes } from '../src/simulateur/donnees';
import { navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc();

type Sim = { executer(nom: string, args: Record<string, unknown>): Promise<unknown> };

/** The faults of the screen as shown: the page wider than the window, then each reachable control that lies
 * past a side of the window, is cut sideways by a box that clips it, or is covered at its centre. */
function defautsReflux(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const fautes: string[] = [];
    const racine = document.documentElement;
    if (racine.scrollWidth > racine.clientWidth) fautes.push(`page ${racine.scrollWidth} px pour ${racine.clientWidth}`);
    const nom = (el: Element) => `${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? `.${el.className.trim().split(/\s+/).join('.')}` : ''} «${(el.getAttribute('aria-label') ?? el.textContent ?? '').replace(/\s+/g, ' ').trim().slice(0, 40)}»`;
    const controles = document.querySelectorAll<HTMLElement>(
      'a[href], button, input:not([type="hidden"]), select, textarea, summary, [tabindex]:not([tabindex="-1"]), [contenteditable="true"], [role="button"], [role="link"], [role="menuitem"], [role="option"], [role="tab"], [role="switch"], [role="checkbox"], [role="radio"]',
    );
    for (const el of Array.from(controles)) {
      if ((el as HTMLButtonElement).disabled || el.closest('[inert], [aria-hidden="true"]')) continue;
      if (!el.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
      const r = el.getBoundingClientRect();
      // An input read by screen readers only is drawn by its label, checked as its own control when it is one.
      if (el.classList.contains('lecteur-ecran') || r.width <= 1 || r.height <= 1) continue;
      if (r.left < -0.5 || r.right > window.innerWidth + 0.5) {
        fautes.push(`${nom(el)} hors de la fenêtre ${Math.round(r.left)}–${Math.round(r.right)}`);
        continue;
      }
      // What the boxes that clip it leave of it; a box fixed to the window escapes those above it.
      let [g, d, h, b] = [r.left, r.right, Math.max(r.top, 0), Math.min(r.bottom, window.innerHeight)];
      for (let a: HTMLElement | null = el; a && a !== document.body; a = a.parentElement) {
        if (a !== el) {
          const s = getComputedStyle(a);
          const ra = a.getBoundingClientRect();
          if (s.overflowX !== 'visible') [g, d] = [Math.max(g, ra.left + a.clientLeft), Math.min(d, ra.left + a.clientLeft + a.clientWidth)];
          if (s.overflowY !== 'visible') [h, b] = [Math.max(h, ra.top + a.clientTop), Math.min(b, ra.top + a.clientTop + a.clientHeight)];
        }
        if (getComputedStyle(a).position === 'fixed') break;
      }
      // Scrolled out of sight upward or downward: the keyboard or the wheel brings it in.
      if (b - h < 1) continue;
      if (d - g < r.width - 1) {
        fautes.push(`${nom(el)} coupé ${Math.round(r.left)}–${Math.round(r.right)}, visible ${Math.round(g)}–${Math.round(d)}`);
        continue;
      }
      // Its own box too narrow for what it shows: its name cut short (a search field down to its first letter).
      if (getComputedStyle(el).overflowX !== 'visible' && el.scrollWidth > el.clientWidth + 1 && el.tagName !== 'TEXTAREA' && el.tagName !== 'INPUT') {
        fautes.push(`${nom(el)} coupé dans sa boîte, ${el.clientWidth} px pour ${el.scrollWidth}`);
        continue;
      }
      // A dialog over the screen (a ringing call's card, a sheet) covers it on purpose, at any width.
      const dessus = document.elementFromPoint((g + d) / 2, (h + b) / 2);
      const fenetre = dessus?.closest('[role="dialog"], [role="alertdialog"]');
      if (fenetre && !fenetre.contains(el)) continue;
      if (!dessus || !el.contains(dessus)) fautes.push(`${nom(el)} couvert par ${dessus ? nom(dessus) : 'rien'}`);
    }
    return fautes;
  });
}

const attendreCoquille = (page: Page) => page.locator('.coquille, .porte, .page-verrou, .ligne-mini, .panneau-echec').first().waitFor();
const onglet = (page: Page, nom: string) => page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: new RegExp(`^${nom}`) }).click();

/** Every screen: each scene as it opens, then screens reached from one: the tabs, threads, the dial pad, the
 * search, the settings, the account's doors with and without its service, the call's live transcription. */
const ecrans: [string, string, ((page: Page) => Promise<void>)?][] = [
  ...scenes.map((s) => [`scène ${s}`, s] as [string, string]),
  ['onglet Appels', 'messagerie', async (page) => {
    await onglet(page, 'Appels');
    await page.getByRole('button', { name: /^Rappeler/ }).first().waitFor();
  }],
  ['onglet Contacts', 'messagerie', async (page) => {
    await onglet(page, 'Contacts');
    await page.getByRole('heading', { name: 'Contacts' }).first().waitFor();
  }],
  ['onglet Communautés', 'messagerie', async (page) => {
    await onglet(page, 'Communautés');
    await page.getByRole('heading', { name: 'Communautés' }).first().waitFor();
  }],
  ['onglet Menu', 'messagerie', async (page) => {
    await onglet(page, 'Menu');
    await page.getByRole('heading', { name: 'Menu' }).first().waitFor();
  }],
  ['fil personnel', 'messagerie', async (page) => {
    await page.getByRole('button', { name: /Morgane Le Goff/ }).first().click();
    await page.locator('.ecran-fil .bulle').first().waitFor();
  }],
  ['fil du service', 'repos', async (page) => {
    await onglet(page, 'Discussions');
    await page.getByRole('list', { name: 'Conversations du service' }).getByRole('button', { name: /Équipe Quimper/ }).click();
    await page.locator('.ecran-fil').getByText('Le planning de la semaine').waitFor();
  }],
  ['clavier', 'repos', async (page) => {
    await page.keyboard.press('Control+d');
    await page.locator('.touches button').first().waitFor();
  }],
  ['recherche', 'messagerie', async (page) => {
    await page.keyboard.press('Control+k');
    await page.getByRole('combobox', { name: 'Rechercher ou taper une commande' }).fill('Le');
    await page.getByRole('option').first().waitFor();
  }],
  ['réglages', 'repos', async (page) => {
    await page.keyboard.press('Control+,');
    await page.getByRole('heading', { name: 'Paramètres' }).waitFor();
  }],
  ['création de compte', 'non-configure', async (page) => {
    await passerAccueil(page);
    await page.getByRole('dialog', { name: 'Tarvenn Phone' }).getByRole('button', { name: 'Créer un compte' }).click();
    await page.locator('.ecran-acces').getByRole('button', { name: 'Recevoir le code' }).waitFor();
  }],
  ['création de compte hors ligne', 'non-configure&capacites=injoignable', async (page) => {
    await passerAccueil(page);
    await page.getByRole('dialog', { name: 'Tarvenn Phone' }).getByRole('button', { name: 'Rejoindre un cabinet' }).click();
    await page.locator('.ecran-acces').getByText('Le service ne répond pas. Réessayez dans un instant.').first().waitFor();
  }],
  ['transcription en direct', 'en-cours', async (page) => {
    await page.getByRole('heading', { name: 'Qor écoute · transcription en direct' }).waitFor();
  }],
];

/** From the welcome's first step to its actions. */
async function passerAccueil(page: Page) {
  const accueil = page.getByRole('dialog', { name: 'Tarvenn Phone' });
  await accueil.getByRole('button', { name: 'Suivant' }).click();
  await accueil.getByText('Écran 1 sur 3').waitFor();
  await accueil.getByRole('button', { name: 'Passer' }).click();
}

describe('every screen at the widths of a zoomed window', () => {
  test.each(ecrans)('%s', async (_nom, scene, aller) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 550, 380);
    const fautes: string[] = [];
    for (const [largeur, hauteur, grand] of [
      [550, 380, false],
      [520, 640, false],
      [320, 640, false],
      [360, 700, true],
    ] as const) {
      await page.setViewportSize({ width: largeur, height: hauteur });
      await page.goto(`${origine}/?scene=${scene}`);
      await attendreCoquille(page);
      if (grand) {
        await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.executer('modifier_reglages', { reglages: { grandTexte: true } }));
        await page.locator('html.texte-grand').waitFor({ state: 'attached' });
      }
      await aller?.(page);
      await page.evaluate(async () => {
        await document.fonts.ready;
        await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined)));
      });
      const ici = `${largeur}${grand ? ' texte agrandi' : ''}`;
      // From 520 px the desktop layout (title bar, rail, columns), drawn compact below its full width.
      const attendue = largeur >= 520 ? 'bureau' : 'mobile';
      const disposition = await page.evaluate(() => {
        const c = document.querySelector('.coquille');
        return c ? (c.classList.contains('bureau') ? 'bureau' : 'mobile') : null;
      });
      if (disposition && disposition !== attendue) fautes.push(`${ici} : disposition ${disposition}`);
      for (const f of await defautsReflux(page)) fautes.push(`${ici} : ${f}`);
    }
    expect(fautes).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
