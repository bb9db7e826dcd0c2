// The line's state in the title bar, the controls' visible states, the narrow window, per-thread
// composers, contacts, the caller's card, the icons, and every tab's contrast and pictures.
import type { Locator } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, commandes, debordements, defautsAxe, defautsContraste, type Journal, journal, navigateur, origine, ouvrir, pointsPeuVisibles, preparerBanc } from './banc';

preparerBanc();

type Sim = { journal: Journal; couperReseau(c: boolean): void; executer(nom: string, args?: Record<string, unknown>): Promise<unknown> };

async function fond(l: Locator): Promise<string> {
  return l.evaluate((el) => getComputedStyle(el).backgroundColor);
}

describe('the line in the title bar', () => {
  test.each([
    ['a registered switch', '', null, 'Disponible', 'dispo'],
    ['a switch still registering', '&standard=injoignable', null, 'Connexion au standard…', 'connexion'],
    ['a switch that fails', '', 'coupure', 'Déconnecté du standard', 'deconnecte'],
    ['an outside account registering', '', 'compte', 'Connexion de la ligne directe…', 'connexion'],
  ])('%s', async (_cas, parametres, geste, statut, point) => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos${parametres}`);
    const bouton = page.locator('.barre-titre .utilisateur');
    await bouton.getByText('Disponible').or(bouton.getByText(/Connexion/)).waitFor();
    // Every state the button shows is noted inside the page as it happens: the outside account's
    // "connecting" state lasts under a second, too short to be read back reliably from the test.
    await page.evaluate(() => {
      const barre = document.querySelector('.barre-titre')!;
      const vus: string[] = [];
      const noter = () => {
        const b = barre.querySelector('.utilisateur');
        vus.push(`${b?.textContent ?? ''}|${b?.querySelector('.point')?.getAttribute('class') ?? ''}`);
      };
      noter();
      new MutationObserver(noter).observe(barre, { subtree: true, childList: true, characterData: true, attributes: true });
      (window as unknown as { __etatsLigne: string[] }).__etatsLigne = vus;
    });
    if (geste === 'coupure') await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.couperReseau(true));
    if (geste === 'compte')
      await page.evaluate(() => void (window as unknown as { __tarvenn: Sim }).__tarvenn.executer('enregistrer_compte_sip', { compte: { utilisateur: 'u', domaine: 'sip.example', motDePasse: 'secret' } }));
    const attendu = `${statut} · Poste 204 · Cabinet Lemaout|point ${point}`;
    const vu = await page
      .waitForFunction((a) => (window as unknown as { __etatsLigne: string[] }).__etatsLigne.includes(a), attendu, { timeout: 15_000 })
      .then(() => true, () => false);
    expect(vu ? attendu : await page.evaluate(() => (window as unknown as { __etatsLigne: string[] }).__etatsLigne)).toBe(attendu);
    if (geste === 'coupure') expect(await bouton.getAttribute('title')).toBe('Le standard ne répond pas.');
    // The outside account registers a moment later: the line is up again.
    if (geste === 'compte') await bouton.getByText('Disponible').waitFor();
    await contexte.close();
  });
});

describe('the line in the title bar of a new station', () => {
  test('neither paired nor given an outside account: "Non relié" with a hollow dot, never "Disponible"', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=non-configure`);
    const bouton = page.locator('.barre-titre .utilisateur');
    await bouton.waitFor({ state: 'attached' });
    await page.waitForFunction(() => !!document.querySelector('.barre-titre .utilisateur')?.textContent);
    expect(await bouton.textContent()).toBe('Non relié');
    expect(await bouton.locator('.point').getAttribute('class')).toBe('point non_relie');
    expect(await bouton.getAttribute('title')).toBe('Pas encore relié au standard d’un cabinet');
    await contexte.close();
  });
});

describe('words and sizes of the desktop', () => {
  test('each tab names what to choose in its empty centre; the keypad of a call keeps a keypad size', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 1180, 760);
    await page.goto(`${origine}/?scene=en-cours`);
    const onglets = page.getByRole('navigation', { name: 'Onglets' });
    await onglets.waitFor();
    // The call screen opens on the current tab once the call shows: wait for it, or it opens over the tab
    // clicked first. The empty centres are read on the others.
    await page.locator('.ecran-appel').waitFor();
    for (const [onglet, texte] of [
      ['Contacts', 'Choisissez un contact'],
      ['Communautés', 'Choisissez une communauté ou un groupe'],
    ]) {
      await onglets.getByRole('button', { name: new RegExp(`^${onglet}`) }).click();
      await page.locator('.colonne-centre .vide').getByText(texte, { exact: true }).waitFor();
    }
    await onglets.getByRole('button', { name: /^Discussions/ }).click();
    await page.locator('.colonne-centre').getByRole('button', { name: 'Clavier', exact: true }).click();
    const feuille = page.locator('.feuille').filter({ has: page.locator('.clavier-dtmf') });
    await feuille.waitFor();
    expect(await feuille.evaluate((el) => el.getBoundingClientRect().width)).toBeLessThanOrEqual(360);
    await contexte.close();
  });
});

describe('a ringing call', () => {
  test.each([
    [1180, 'Décrocher'],
    [400, 'Répondre'],
  ])('at %i px takes the keyboard on the card: Space presses nothing, Enter answers, Tab reaches "%s"', async (largeur, nom) => {
    const { page, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=entrant`);
    const carte = page.getByRole('dialog', { name: 'Appel entrant' });
    await carte.waitFor();
    await expect.poll(() => carte.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press(' ');
    await page.waitForTimeout(200);
    expect(await commandes(page, 'decrocher')).toEqual([]);
    let vu = false;
    for (let i = 0; i < 5 && !vu; i++) {
      await page.keyboard.press('Tab');
      vu = (await page.evaluate(() => document.activeElement?.textContent?.trim() ?? '')) === nom;
    }
    expect(vu).toBe(true);
    await page.keyboard.press('Shift+Tab');
    await carte.focus();
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await commandes(page, 'decrocher')).length).toBe(1);
    await contexte.close();
  });
});

describe('the call controls', () => {
  test('mute and hold show their pressed state; the call bar stays readable once muted', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    const ecran = page.locator('.ecran-appel');
    for (const nom of ['Muet', 'Attente']) {
      const b = ecran.getByRole('button', { name: nom, exact: true });
      await b.and(page.locator('[aria-pressed="false"]')).waitFor();
      const avant = await fond(b);
      await b.click();
      await b.and(page.locator('[aria-pressed="true"]')).waitFor();
      await page.mouse.move(0, 0);
      expect(await fond(b), nom).not.toBe(avant);
    }
    await capturer(page, 'appel-muet-attente');

    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
    // The call is held: the bar's region says so.
    const barre = page.getByRole('region', { name: 'Appel en attente' });
    // On the desktop the call card beside the list holds mute; the bar only brings the call back.
    await page.getByRole('region', { name: 'Appel', exact: true }).getByRole('button', { name: 'Muet' }).and(page.locator('[aria-pressed="true"]')).waitFor();
    expect(await defautsContraste(page, '.barre-appel')).toEqual([]);
    // At the window's minimum width the bar holds the two buttons.
    await page.setViewportSize({ width: 360, height: 700 });
    await page.locator('.coquille.mobile').waitFor();
    await barre.getByRole('button', { name: 'Réactiver le micro' }).and(page.locator('[aria-pressed="true"]')).waitFor();
    await barre.getByRole('button', { name: 'Raccrocher' }).waitFor();
    expect(await debordements(page)).toEqual([]);
    await capturer(page, 'barre-appel-360');
    await contexte.close();
  });
});

describe('the narrow window', () => {
  test('at 360 px the dial pad keeps its three columns and "Appeler" inside the window', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 360, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('toolbar', { name: 'Actions rapides' }).getByRole('button', { name: 'Clavier' }).click();
    const appeler = page.locator('.feuille').getByRole('button', { name: 'Appeler', exact: true });
    await appeler.waitFor();
    const bord = await appeler.evaluate((el) => el.getBoundingClientRect().right);
    expect(bord).toBeLessThanOrEqual(360);
    const colonne = await page.locator('.feuille .touche').nth(2).evaluate((el) => el.getBoundingClientRect().right);
    expect(colonne).toBeLessThanOrEqual(360);
    expect(await debordements(page)).toEqual([]);
    await capturer(page, 'clavier-360');
    await contexte.close();
  });
});

describe('threads, contacts and cards', () => {
  test('each thread keeps its own draft and edit; "Envoyer" acts on the thread shown', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=messagerie`);
    const liste = page.locator('.colonne-liste .discussions');
    const fil = page.locator('.ecran-fil');
    const champ = fil.getByLabel('Message', { exact: true });
    await liste.getByRole('button', { name: /Morgane Le Goff/ }).click();
    await fil.locator('.bulle[data-id="m5"]').hover();
    await fil.locator('.bulle[data-id="m5"]').getByRole('button', { name: 'Modifier' }).click();
    await champ.fill('Oui, dans dix minutes.');

    await liste.getByRole('button', { name: /Secrétariat Quimper/ }).click();
    await fil.getByRole('heading', { name: /Secrétariat/ }).waitFor();
    expect(await champ.inputValue()).toBe('');
    expect(await fil.getByText('Modification du message').count()).toBe(0);
    await champ.fill('Merci pour le courrier');
    await fil.getByRole('button', { name: 'Envoyer' }).click();
    await fil.locator('.bulle.moi').getByText('Merci pour le courrier').waitFor();
    expect(await commandes(page, 'modifier_message')).toEqual([]);
    expect((await commandes(page, 'envoyer_message')).map((j) => [j.args.destinataire, j.args.texte])).toEqual([
      [{ type: 'secretariat', etablissement: 'Quimper' }, 'Merci pour le courrier'],
    ]);

    await liste.getByRole('button', { name: /Morgane Le Goff/ }).click();
    await fil.getByRole('heading', { name: 'Morgane Le Goff' }).waitFor();
    expect(await champ.inputValue()).toBe('Oui, dans dix minutes.');
    await fil.getByText('Modification du message').waitFor();
    await fil.getByRole('button', { name: 'Envoyer' }).click();
    await fil.locator('.bulle[data-id="m5"]').getByText('Oui, dans dix minutes.').waitFor();
    expect((await commandes(page, 'modifier_message')).map((j) => j.args)).toEqual([{ id: 'm5', texte: 'Oui, dans dix minutes.' }]);
    await contexte.close();
  });

  test('a click on a contact shows its actions and dials nothing; "Appeler" dials', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
    await page.getByRole('button', { name: 'Morgane Le Goff' }).click();
    const actions = page.getByRole('group', { name: 'Actions pour Morgane Le Goff' });
    await actions.getByRole('button', { name: 'Écrire à Morgane Le Goff' }).waitFor();
    expect(await commandes(page, 'appeler')).toEqual([]);
    await actions.getByRole('button', { name: 'Appeler', exact: true }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.some((j) => j.cmd === 'appeler'));
    expect((await commandes(page, 'appeler')).map((j) => j.args)).toEqual([{ numero: '201' }]);
    await contexte.close();
  });

  test("an identified caller's card falls back to the number when the client id gives nothing", async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=entrant-identifie`);
    await page.getByRole('dialog', { name: 'Appel entrant' }).getByRole('button', { name: 'Décrocher' }).click();
    await page.locator('.ecran-appel').getByRole('button', { name: 'Fiche' }).click();
    const fiche = page.locator('.fiche-client');
    await fiche.getByRole('button', { name: 'Appeler', exact: true }).waitFor();
    expect(await fiche.getByText('Fiche indisponible pour cet appel.').count()).toBe(0);
    expect((await journal(page)).filter((j) => j.cmd === 'fiche_client' || j.cmd === 'fiche').map((j) => [j.cmd, j.args])).toEqual([
      ['fiche_client', { clientId: 'c1', numero: '+33612345678' }],
      ['fiche', { numero: '+33612345678' }],
    ]);
    await capturer(page, 'fiche-appelant');
    await contexte.close();
  });

  test('reactions draw with the colour emoji font; the voice-note and media buttons are drawn icons', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=messagerie`);
    await page.locator('.colonne-liste .discussions').getByRole('button', { name: /Morgane Le Goff/ }).click();
    const reaction = page.locator('.bulle[data-id="m5"] .reactions button').first();
    await reaction.waitFor();
    expect(await reaction.evaluate((el) => getComputedStyle(el).fontFamily)).toContain('Noto Color Emoji');
    expect(await page.evaluate(() => document.fonts.check('16px "Noto Color Emoji"', '👍'))).toBe(true);
    const micro = page.getByRole('button', { name: 'Enregistrer un message vocal' });
    expect(await micro.locator('svg').count()).toBe(1);
    expect((await micro.textContent())?.trim()).toBe('');
    await contexte.close();
  });
});

describe('every tab', () => {
  // The tabs' own screens (history and dial pad, contacts, menu, a thread), the search with its results, the
  // settings a new station goes through and the welcome, in both themes and both sizes, each pair its own
  // case: axe-core's WCAG A and AA rules, the primary button also under the pointer, and the presence dots,
  // the only sign of their state, against what is behind them.
  test.each([
    ['clair', 1280, 800, 'bureau'],
    ['clair', 380, 700, 'etroit'],
    ['sombre', 1280, 800, 'bureau'],
    ['sombre', 380, 700, 'etroit'],
  ] as const)('%s, %i px', async (theme, largeur, hauteur, taille) => {
    const fautes: string[] = [];
    const verifier = async (ecran: string) => {
      await capturer(page, `${ecran}-${taille}-${theme}`);
      for (const d of await defautsAxe(page)) fautes.push(`${taille} ${ecran} ${d.cible} ${d.texte} — ${d.detail}`);
      for (const d of await pointsPeuVisibles(page)) fautes.push(`${taille} ${ecran} point ${d}`);
    };
    const { page, contexte } = await ouvrir(navigateur, origine, largeur, hauteur);
    await page.goto(`${origine}/?scene=messagerie&theme=${theme}`);
    const onglets = page.getByRole('navigation', { name: 'Onglets' });
    await onglets.waitFor();
    for (const onglet of ['Appels', 'Contacts', 'Menu', 'Discussions']) {
      await onglets.getByRole('button', { name: new RegExp(`^${onglet}`) }).click();
      await page.getByRole('heading', { name: onglet }).first().waitFor();
      if (onglet === 'Appels') await page.getByRole('button', { name: /^Rappeler/ }).first().waitFor();
      await verifier(`onglet-${onglet.toLowerCase()}`);
    }
    await page.getByRole('button', { name: /Morgane Le Goff/ }).first().click();
    await page.locator('.ecran-fil .bulle').first().waitFor();
    await verifier('fil');

    // The dial pad (a sheet on the narrow layout), then the search with its results.
    await page.keyboard.press('Control+d');
    await page.locator('.touches button').first().waitFor();
    await verifier('clavier');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+k');
    const recherche = page.getByRole('combobox', { name: 'Rechercher ou taper une commande' });
    await recherche.fill('Le');
    await page.getByRole('option').first().waitFor();
    await verifier('recherche');
    await page.keyboard.press('Escape');

    // The settings a new station goes through, with the primary button at rest and under the pointer.
    await page.goto(`${origine}/?scene=non-configure&theme=${theme}`);
    await page.getByRole('dialog', { name: 'Tarvenn Phone' }).waitFor();
    await verifier('accueil');
    await page.keyboard.press('Control+,');
    await page.getByRole('button', { name: /^Poste et standard/ }).click();
    await page.getByRole('heading', { name: 'Réception des appels' }).waitFor();
    await page.getByLabel('Code du standard (commence par QOR-)').fill('QOR-AB12-CD34');
    await verifier('reception');
    const principal = page.locator('.formulaire-reglage').getByRole('button', { name: 'Appairer ce poste' });
    await principal.hover();
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
    for (const d of await defautsAxe(page, '.formulaire-reglage', ['color-contrast'])) fautes.push(`${taille} survol ${d.cible} ${d.texte} — ${d.detail}`);
    await page.getByRole('button', { name: 'Retour' }).first().click();
    await page.getByRole('heading', { name: 'Poste et standard' }).waitFor();
    await verifier('poste-et-standard');
    await page.getByRole('button', { name: 'Retour' }).first().click();
    await page.getByRole('heading', { name: 'Paramètres' }).waitFor();
    await verifier('parametres');
    expect(fautes).toEqual([]);
    await contexte.close();
    // Some thirty screens checked by axe in one case: the slowest case of the suite on a loaded machine.
  }, 300_000);
});
