// The window for every kind of user: a phone with only an outside SIP account is a set-up phone, a call that
// rings while the user types leaves the keys to the text, every screen fits its window with its notices.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, defautsAxe, type Journal, navigateur, origine, ouvrir, preparerBanc, requetes } from './banc';

preparerBanc();

type Sim = { journal: Journal; simulerEntrant(numero: string, nom: string): string };
const sim = (page: Page, numero: string, nom: string) => page.evaluate(([n, x]) => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerEntrant(n, x), [numero, nom]);
const accueil = (page: Page) => page.getByRole('dialog', { name: 'Tarvenn Phone' });
const entrant = (page: Page) => page.getByRole('dialog', { name: 'Appel entrant' });

describe('a phone with only an outside SIP account', () => {
  test.each([
    [1180, 'Appels', 'Discussions', 'Contacts', 'Communautés', 'Menu'],
    [360, 'Appels', 'Discussions', 'Contacts', 'Communautés', 'Menu'],
  ])('at %i px: no welcome on any tab, after a restart, or when a call is answered by Enter', async (largeur, ...onglets) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=compte-sip`);
    const barre = page.getByRole('navigation', { name: 'Onglets' });
    await barre.waitFor();
    for (const o of onglets) {
      await barre.getByRole('button', { name: o }).click();
      await page.waitForTimeout(150);
      expect(await accueil(page).count(), o).toBe(0);
    }
    // Settings and back to the calls: still the phone.
    await page.keyboard.press('Control+,');
    await page.getByRole('heading', { name: 'Paramètres' }).waitFor();
    expect(await accueil(page).count()).toBe(0);
    await barre.getByRole('button', { name: 'Appels' }).click();
    await page.waitForTimeout(150);
    expect(await accueil(page).count()).toBe(0);

    await page.reload();
    await barre.waitFor();
    await page.waitForTimeout(300);
    expect(await accueil(page).count()).toBe(0);

    const id = await sim(page, '+33611223344', 'Soizic Tanguy');
    await entrant(page).getByText('Soizic Tanguy').waitFor();
    await page.keyboard.press('Enter');
    await entrant(page).waitFor({ state: 'detached' });
    await page.waitForTimeout(300);
    expect((await commandes(page, 'decrocher')).map((x) => x.args)).toEqual([{ id }]);
    expect(await accueil(page).count()).toBe(0);
    expect(await page.getByRole('heading', { name: /Créer un compte/ }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('the welcome of a new user: Enter on its own button is handled once, and reaches no pad behind it', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=non-configure`);
    const a = accueil(page);
    await a.getByRole('button', { name: 'Suivant' }).click();
    await a.getByRole('button', { name: 'Passer' }).click();
    await a.getByRole('button', { name: 'Se connecter' }).focus();
    await page.keyboard.type('0298');
    await page.keyboard.press('Enter');
    // The focused button signs in; the step's own Enter (creating an account) and the pad stay out of it.
    await page.getByRole('button', { name: 'Recevoir le code' }).waitFor();
    await page.waitForTimeout(300);
    expect(await page.locator('.ecran-acces').getByRole('heading').allTextContents()).toEqual(['Se connecter']);
    // One screen was opened: its "Retour" leads back to the welcome, not to a second sign-up screen under it.
    await page.locator('.ecran-acces').getByRole('button', { name: 'Retour' }).click();
    await a.getByRole('button', { name: 'Créer un compte' }).waitFor();
    expect(await page.locator('.ecran-acces').count()).toBe(0);
    expect(await commandes(page, 'appeler')).toEqual([]);
    await contexte.close();
  });
});

describe('a call that rings while the user types', () => {
  test.each([1180, 360])('at %i px the text gets every key; the card is one key away and answers on Enter only', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=messagerie`);
    const barre = page.getByRole('navigation', { name: 'Onglets' });
    await barre.getByRole('button', { name: 'Discussions' }).click();
    await page.getByRole('button', { name: /Morgane Le Goff/ }).first().click();
    const champ = page.locator('.ecran-fil').getByLabel('Message', { exact: true });
    await champ.focus();
    await page.keyboard.type('Bonjour ');
    await sim(page, '+33611223344', 'Soizic Tanguy');
    await entrant(page).waitFor();
    await page.keyboard.type('à tous, je vous rappelle');
    expect(await champ.inputValue()).toBe('Bonjour à tous, je vous rappelle');
    expect(await commandes(page, 'decrocher')).toEqual([]);
    expect(await commandes(page, 'raccrocher')).toEqual([]);

    // F6 takes the keyboard to the card; Space there presses nothing, Enter answers once.
    await page.keyboard.press('F6');
    expect(await entrant(page).evaluate((el) => el.contains(document.activeElement))).toBe(true);
    await page.keyboard.press(' ');
    await page.waitForTimeout(200);
    expect(await commandes(page, 'decrocher')).toEqual([]);
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'decrocher')).length).toBe(1);
    await page.waitForTimeout(300);
    expect((await commandes(page, 'decrocher')).length).toBe(1);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a call that rings with no text being typed takes the keyboard; Tab stays inside the card', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    await sim(page, '+33611223344', 'Soizic Tanguy');
    await entrant(page).getByText('Soizic Tanguy').waitFor();
    await expect.poll(() => entrant(page).evaluate((el) => el.contains(document.activeElement))).toBe(true);
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      expect(await entrant(page).evaluate((el) => el.contains(document.activeElement))).toBe(true);
    }
    await contexte.close();
  });
});

/** How far the page itself scrolls, and where an element's bottom lies against the window's. */
const defilementPage = (page: Page) => page.evaluate(() => document.documentElement.scrollHeight - document.documentElement.clientHeight);
const sousLeBord = (page: Page, selecteur: string) =>
  page.evaluate((s) => [...document.querySelectorAll(s)].filter((e) => e.getClientRects().length > 0).map((e) => Math.round(e.getBoundingClientRect().bottom - window.innerHeight)), selecteur);

describe('every screen fits its window with its notices', () => {
  test.each([
    [1100, 'the personal space notice', '&e2e=pret', true],
    [360, 'the personal space notice', '&e2e=pret', true],
    [1100, 'the plan notice', '&capacites=forfait-atteint', false],
    [360, 'the plan notice', '&capacites=forfait-atteint', false],
  ])('at %i px with %s: the thread, its composer, the tabs and the pad stay inside the window', async (largeur, _notice, parametres, personnel) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=messagerie${parametres}`);
    const barre = page.getByRole('navigation', { name: 'Onglets' });
    await barre.waitFor();
    if (personnel) {
      await page.keyboard.press('Control+2');
      await page.getByRole('status').getByText(/Vous êtes dans votre espace Personnel/).waitFor();
    } else {
      await page.getByRole('status', { name: 'Forfait Qor' }).waitFor();
      await page.waitForTimeout(300);
      // The narrow window opens the plan's sheet at once; it is closed before the screens are measured.
      if (await page.locator('.feuille').count()) await page.locator('.feuille > .lien', { hasText: 'Fermer' }).click();
    }
    // The calls tab with its pad, the discussions list, then a thread with its composer.
    await barre.getByRole('button', { name: 'Appels' }).click();
    await page.waitForTimeout(200);
    expect(await defilementPage(page)).toBeLessThanOrEqual(0);
    expect((await sousLeBord(page, '.barre-basse, .dock, .rail')).every((d) => d <= 0)).toBe(true);
    await barre.getByRole('button', { name: 'Discussions' }).click();
    await page.waitForTimeout(200);
    expect(await defilementPage(page)).toBeLessThanOrEqual(0);
    const fil = personnel ? /^Gwen Le Bihan/ : /Morgane Le Goff/;
    await page.getByRole('button', { name: fil }).first().click();
    const champ = page.getByLabel('Message', { exact: true });
    await champ.waitFor();
    await page.waitForTimeout(300);
    expect(await defilementPage(page)).toBeLessThanOrEqual(0);
    const envoyer = await page.getByRole('button', { name: 'Envoyer' }).or(page.getByRole('button', { name: /Note vocale|Enregistrer/ })).first().boundingBox();
    const zone = await champ.boundingBox();
    expect(zone!.y + zone!.height).toBeLessThanOrEqual(700);
    if (envoyer) expect(envoyer.y + envoyer.height).toBeLessThanOrEqual(700);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('a call without a firm or a service says only true things', () => {
  test.each([1180, 360])('at %i px: no live transcription, no video, no card; each says why', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=compte-sip`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    await sim(page, '+33611223344', 'Soizic Tanguy');
    const carte = entrant(page);
    await carte.getByText('Soizic Tanguy').waitFor();
    await page.waitForTimeout(2500);
    expect(await carte.getByText(/Fiche indisponible/).count()).toBe(0);
    await carte.getByRole('button', { name: largeur > 520 ? 'Décrocher' : 'Répondre' }).click();
    const ecran = page.locator('.ecran-appel');
    await ecran.getByText('En appel', { exact: true }).waitFor();
    const raisons = ecran.getByRole('list', { name: 'Indisponible pour cet appel' });
    expect(await raisons.getByRole('listitem').allTextContents()).toEqual([
      "La vidéo passe par le standard du cabinet : ce poste n'y est pas relié.",
      "Pas de fiche client : ce poste n'est relié ni au standard d'un cabinet ni à Dorsaline.",
      "Qor n'est pas joignable en transfert depuis ce poste.",
    ]);
    // "À Qor" is disabled, as a screen reader says it, and a press does nothing.
    expect(await ecran.getByRole('button', { name: 'À Qor' }).isDisabled()).toBe(true);
    await page.waitForTimeout(500);
    expect(await ecran.getByRole('button', { name: 'Vidéo' }).count()).toBe(0);
    expect(await ecran.getByRole('button', { name: 'Fiche' }).count()).toBe(0);
    expect(await page.getByText(/Qor écoute/).count()).toBe(0);
    expect(await page.locator('.fiche-client, .tiroir-fiche').count()).toBe(0);
    const lectures = (await commandes(page, 'api_poste')).map((x) => JSON.stringify(x.args));
    expect(lectures.filter((l) => l.includes('/postes/transcription'))).toEqual([]);
    await ecran.getByRole('button', { name: 'Raccrocher' }).click();
    await ecran.waitFor({ state: 'detached' });
    expect(await page.locator('.fiche-client').count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a call through the switch still offers video, the card and the transcription', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    const ecran = page.locator('.ecran-appel');
    await ecran.getByRole('button', { name: 'Vidéo' }).waitFor();
    await ecran.getByRole('button', { name: 'Fiche' }).waitFor();
    await page.getByRole('heading', { name: 'Qor écoute · transcription en direct' }).waitFor();
    // Only Qor, which this station has no number for, is unavailable.
    expect(await ecran.getByRole('list', { name: 'Indisponible pour cet appel' }).getByRole('listitem').allTextContents()).toEqual(["Qor n'est pas joignable en transfert depuis ce poste."]);
    await contexte.close();
  });
});

describe('an invitation can be taken back', () => {
  test('"Annuler" within its seconds keeps it from leaving: "Invitation annulée"; otherwise it leaves', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
    const onglet = page.locator('.colonne-liste');
    await onglet.getByRole('button', { name: 'Inviter Loïc Guillou' }).click();
    const ecran = page.locator('.ecran-acces');
    await ecran.getByLabel('Numéro').fill('06 98 76 54 32');
    await ecran.getByRole('button', { name: "Envoyer l'invitation" }).click();
    await ecran.getByText('Invitation envoyée').waitFor();
    await ecran.getByRole('button', { name: 'Annuler' }).click();
    await ecran.getByText('Invitation annulée').waitFor();
    await page.waitForTimeout(5500);
    expect(await requetes(page, '/postes/v2/inviter')).toEqual([]);

    await ecran.getByRole('button', { name: 'Retour' }).click();
    await onglet.getByRole('button', { name: 'Inviter Loïc Guillou' }).click();
    await ecran.getByLabel('Numéro').fill('06 98 76 54 32');
    await ecran.getByRole('button', { name: "Envoyer l'invitation" }).click();
    await expect.poll(async () => (await requetes(page, '/postes/v2/inviter')).length, { timeout: 10_000 }).toBe(1);
    expect(await ecran.getByRole('button', { name: 'Annuler' }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('smaller texts', () => {
  test('"Rejoindre par" names the group of its field', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=non-configure`);
    const a = accueil(page);
    await a.getByRole('button', { name: 'Suivant' }).click();
    await a.getByRole('button', { name: 'Passer' }).click();
    await a.getByRole('button', { name: 'Rejoindre un cabinet' }).click();
    await page.getByRole('group', { name: 'Rejoindre par' }).getByRole('textbox', { name: "Code d'invitation" }).waitFor();
    await contexte.close();
  });
});

describe('the keypad tip', () => {
  test('the desktop calls tab shows the pad and no tip pointing at it', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 1180, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Appels' }).click();
    await page.getByRole('form', { name: 'Clavier' }).waitFor();
    await page.waitForTimeout(500);
    expect(await page.getByText('Le clavier est ici, à côté de Favoris.').count()).toBe(0);
    await contexte.close();
  });
});

describe('the pad of the narrow window', () => {
  test('opened from the dock it takes the keyboard: the digits typed land in its number; no tip points at it meanwhile', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 360, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Appels' }).click();
    await page.getByRole('toolbar', { name: 'Actions rapides' }).getByRole('button', { name: 'Clavier' }).click();
    const numero = page.getByRole('form', { name: 'Clavier' }).getByRole('textbox', { name: 'Numéro, poste ou nom' });
    await expect.poll(() => numero.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('0298');
    expect(await numero.inputValue()).toBe('0298');
    expect(await page.getByText('Le clavier est ici, à côté de Favoris.').count()).toBe(0);
    // A long refusal over the pad takes the window's width in a few lines, not a narrow column.
    const refus = "L'appel n'a pas pu partir : le standard du cabinet a refusé ce numéro, vérifiez-le ou réessayez dans un instant.";
    await page.evaluate((t) => (window as unknown as { __tarvenn: { refuserProchain(n: string, t: string): void } }).__tarvenn.refuserProchain('appeler', t), refus);
    await page.keyboard.press('Enter');
    const message = page.locator('.message-passant', { hasText: refus });
    await message.waitFor();
    const boite = (await message.boundingBox())!;
    expect(boite.width).toBeGreaterThanOrEqual(300);
    expect(boite.height).toBeLessThan(120);
    expect(boite.x).toBeGreaterThanOrEqual(0);
    expect(boite.x + boite.width).toBeLessThanOrEqual(360);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('the discussions of a firm with a personal space', () => {
  test('the "Personnel" heading stands over the personal conversations alone; the firm\'s have their own', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await page.goto(`${origine}/?scene=messagerie&e2e=pret`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
    const liste = page.locator('.colonne-liste .discussions');
    await liste.getByRole('heading', { name: 'Personnel', level: 3 }).waitFor();
    await liste.getByRole('list', { name: 'Conversations du service' }).waitFor();
    expect(await liste.getByRole('heading', { level: 3 }).allTextContents()).toEqual(['Personnel', 'Cabinet']);
    // In the page's order: the personal section, then the firm's heading, then the firm's conversations.
    const ordre = await liste.evaluate((el) => {
      const cabinet = [...el.querySelectorAll('h3')].find((h) => h.textContent === 'Cabinet')!;
      const perso = el.querySelector('.liste-personnelle')!;
      const groupes = el.querySelector('[aria-label="Conversations du service"]')!;
      return [perso.compareDocumentPosition(cabinet) & Node.DOCUMENT_POSITION_FOLLOWING, cabinet.compareDocumentPosition(groupes) & Node.DOCUMENT_POSITION_FOLLOWING, perso.contains(groupes)];
    });
    // 4: the second node follows the first.
    expect(ordre).toEqual([4, 4, false]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('a phone with only an outside SIP account, smaller things', () => {
  test.each([1180, 360])('at %i px: "Écoute en direct" is not offered; the calls it places go through no switch', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=compte-sip`);
    const barre = page.getByRole('navigation', { name: 'Onglets' });
    await barre.getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: /Réglages/ }).first().waitFor();
    expect(await page.getByRole('button', { name: /Écoute en direct/ }).count()).toBe(0);
    expect(await defautsAxe(page)).toEqual([]);
    await page.evaluate(() => (window as unknown as { __tarvenn: { executer(n: string, a: unknown): Promise<unknown> } }).__tarvenn.executer('appeler', { numero: '0298123456' }));
    const ecran = page.locator('.ecran-appel');
    await ecran.waitFor();
    const { appels } = (await page.evaluate(() => (window as unknown as { __tarvenn: { executer(n: string): Promise<unknown> } }).__tarvenn.executer('etat'))) as { appels: { viaStandard: unknown }[] };
    expect(appels.map((a) => a.viaStandard)).toEqual([false]);
    expect(await ecran.getByRole('list', { name: 'Indisponible pour cet appel' }).getByRole('listitem').count()).toBe(3);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a station with its switch still offers "Écoute en direct"', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: /Écoute en direct/ }).waitFor();
    await contexte.close();
  });
});
