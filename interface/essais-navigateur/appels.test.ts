import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, commandes, debordements, defautsAxe, type Journal, journal, navigateur, origine, ouvrir, preparerBanc, suivreTextes } from './banc';

preparerBanc();

const rail = (page: Page) => page.getByRole('navigation', { name: 'Onglets' });
const ecranAppel = (page: Page) => page.locator('.ecran-appel');

describe('calls on the simulator', () => {
  test.each([
    ['accordee', true],
    ['a_demander', false],
  ])("the pad reads the computer's address book only once allowed (%s)", async (autorisation, lu) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?contacts=${autorisation}`);
    await rail(page).getByRole('button', { name: 'Appels' }).click();
    await page.getByRole('form', { name: 'Clavier' }).waitFor();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => j.cmd === 'contacts_etat'));
    if (lu) await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => j.cmd === 'contacts_telephone'));
    // The answer to contacts_etat has been handled once the page's pending tasks ran.
    else await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    expect((await commandes(page, 'contacts_telephone')).length > 0).toBe(lu);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('dialling a number shows the call screen; hanging up adds the history line', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/`);
    await rail(page).getByRole('button', { name: 'Appels' }).click();
    const pave = page.getByRole('form', { name: 'Clavier' });
    // Typed from the keyboard with no field focused, once the pad is shown (the tab's code may still be
    // loading on a busy machine); characters the pad does not accept are ignored.
    await pave.locator('input[name="numero"]').waitFor();
    await page.locator('body').click({ position: { x: 5, y: 300 } });
    await page.keyboard.type('0269;1%2345?6');
    await expect(pave.locator('input[name="numero"]').inputValue()).resolves.toBe('0269123456');
    expect(await pave.locator('.numero-groupe').textContent()).toBe('0269 12 34 56');
    await capturer(page, 'clavier-bureau');
    // The dialling state lasts under half a second on the simulator: it is noted inside the page as the
    // call screen changes, so a slow machine that paints late does not miss it.
    await page.evaluate(() => {
      const vus: string[] = [];
      (window as unknown as { __textesAppel: string[] }).__textesAppel = vus;
      new MutationObserver(() => {
        const texte = document.querySelector('.ecran-appel')?.textContent;
        if (texte && vus.at(-1) !== texte) vus.push(texte);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await pave.getByRole('button', { name: 'Appeler', exact: true }).click();
    await ecranAppel(page).getByText('En appel', { exact: true }).waitFor();
    const textes = await page.evaluate(() => (window as unknown as { __textesAppel: string[] }).__textesAppel);
    expect(textes.some((t) => t.includes('Appel en cours…'))).toBe(true);
    expect(await commandes(page, 'appeler')).toEqual([{ cmd: 'appeler', args: { numero: '0269123456' } }]);
    await capturer(page, 'appel-sortant');
    await ecranAppel(page).getByRole('button', { name: 'Raccrocher' }).click();
    await ecranAppel(page).waitFor({ state: 'detached' });
    await page.locator('.lignes-appels').getByRole('button', { name: /0269 12 34 56/ }).first().waitFor();
    expect(await page.getByRole('button', { name: 'Rappeler 0269 12 34 56' }).count()).toBeGreaterThan(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a refusal of the command shows its text unchanged', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=sortants-fermes`);
    await rail(page).getByRole('button', { name: 'Appels' }).click();
    await page.locator('input[name="numero"]').fill('0298000000');
    await page.getByRole('button', { name: 'Appeler', exact: true }).click();
    const message = page.locator('.message-passant.rouge p');
    await message.waitFor();
    expect(await message.textContent()).toBe('Appels sortants fermés par le cabinet.');
    // The pad keeps what was typed.
    expect(await page.locator('input[name="numero"]').inputValue()).toBe('0298000000');
    await contexte.close();
  });

  test.each([1100, 360])('at %i px a call that fails on the wire leaves its number in the pad for a retry; the retry that connects takes it out', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos`);
    const champ = page.getByRole('form', { name: 'Clavier' }).getByRole('textbox', { name: 'Numéro, poste ou nom' });
    const ouvrirPave = async () => {
      await rail(page).getByRole('button', { name: 'Appels' }).click();
      if (largeur < 600) await page.getByRole('toolbar', { name: 'Actions rapides' }).getByRole('button', { name: 'Clavier' }).click();
      await champ.waitFor();
    };
    await ouvrirPave();
    await page.evaluate(() => (window as unknown as { __tarvenn: { echouerProchainAppel(r: string): void } }).__tarvenn.echouerProchainAppel('numéro inconnu.'));
    await champ.fill('0298000000');
    await page.getByRole('form', { name: 'Clavier' }).getByRole('button', { name: 'Appeler', exact: true }).click();
    await page.locator('.message-passant', { hasText: 'Appel vers 0298000000 non abouti : numéro inconnu.' }).waitFor();
    await expect.poll(() => ecranAppel(page).count()).toBe(0);
    // The pad is back by itself (on the narrow layout its sheet opens again).
    await champ.waitFor();
    expect(await champ.inputValue()).toBe('0298000000');

    // The retry goes through: once connected, what was dialled leaves the pad, as it always did.
    await page.getByRole('form', { name: 'Clavier' }).getByRole('button', { name: 'Appeler', exact: true }).click();
    await ecranAppel(page).getByText('En appel', { exact: true }).waitFor();
    await ecranAppel(page).getByRole('button', { name: 'Raccrocher' }).click();
    await expect.poll(() => ecranAppel(page).count()).toBe(0);
    await ouvrirPave();
    expect(await champ.inputValue()).toBe('');
    expect((await commandes(page, 'appeler')).map((x) => x.args)).toEqual([{ numero: '0298000000' }, { numero: '0298000000' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([
    [1100, 'typed on the page, Enter'],
    [1100, 'typed in the field, "Appeler"'],
    [360, 'typed in the sheet, "Appeler"'],
  ])('at %i px (%s): after a call that fails on the wire the keyboard is in the number field, the number kept; only Enter there calls again', async (largeur, voie) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos`);
    const pave = page.getByRole('form', { name: 'Clavier' });
    const champ = pave.getByRole('textbox', { name: 'Numéro, poste ou nom' });
    await rail(page).getByRole('button', { name: 'Appels' }).click();
    if (largeur < 600) await page.getByRole('toolbar', { name: 'Actions rapides' }).getByRole('button', { name: 'Clavier' }).click();
    await champ.waitFor();
    await page.evaluate(() => (window as unknown as { __tarvenn: { echouerProchainAppel(r: string): void } }).__tarvenn.echouerProchainAppel('numéro inconnu.'));
    if (voie.startsWith('typed on the page')) {
      await page.locator('body').click({ position: { x: 5, y: 300 } });
      await page.keyboard.type('0298000000');
      await page.keyboard.press('Enter');
    } else {
      await champ.fill('0298000000');
      await pave.getByRole('button', { name: 'Appeler', exact: true }).click();
    }
    await page.locator('.message-passant', { hasText: 'Appel vers 0298000000 non abouti : numéro inconnu.' }).waitFor();
    await expect.poll(() => ecranAppel(page).count()).toBe(0);
    await expect.poll(() => champ.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await champ.inputValue()).toBe('0298000000');
    expect(await commandes(page, 'appeler')).toHaveLength(1);
    // Enter in the field is the retry asked on purpose.
    await page.keyboard.press('Enter');
    await ecranAppel(page).getByText('En appel', { exact: true }).waitFor();
    expect((await commandes(page, 'appeler')).map((x) => x.args)).toEqual([{ numero: '0298000000' }, { numero: '0298000000' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([
    ['the switch cut', 'repos', true, "Le standard du cabinet n'est pas joint pour l'instant : l'appel est impossible (voir la barre d'état)."],
    ['the switch still registering', 'repos&standard=injoignable', false, "Le standard du cabinet n'est pas joint pour l'instant : l'appel est impossible (voir la barre d'état)."],
  ])('with %s a call is refused as the program refuses it, and none starts', async (_cas, scene, couper, texte) => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=${scene}`);
    await page.locator('.coquille').waitFor();
    if (couper) await page.evaluate(() => (window as unknown as { __tarvenn: { couperReseau(c: boolean): void } }).__tarvenn.couperReseau(true));
    await page.keyboard.press('Control+d');
    await page.locator('input[name="numero"]').fill('0298000000');
    await page.getByRole('button', { name: 'Appeler', exact: true }).click();
    const message = page.locator('.message-passant.rouge p');
    await message.waitFor();
    expect(await message.textContent()).toBe(texte);
    expect(await page.evaluate(() => (window as unknown as { __tarvenn: { instantane(): { appels: unknown[] } } }).__tarvenn.instantane().appels)).toEqual([]);
    expect(await page.locator('.ecran-appel').count()).toBe(0);
    await contexte.close();
  });

  test('a last key and Enter handled before the pad is drawn again: the number dialled has every key', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await rail(page).getByRole('button', { name: 'Appels' }).click();
    await page.locator('.touches button').first().waitFor();
    // The keys one task each, as a typist's; then the last one and Enter in one task, as a busy page may
    // handle two queued keys before it draws again.
    await page.evaluate(async () => {
      const taper = (key: string) => window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      for (const k of '029812345') {
        taper(k);
        await new Promise((r) => setTimeout(r, 0));
      }
      taper('6');
      taper('Enter');
    });
    await page.locator('.ecran-appel').waitFor();
    expect((await journal(page)).filter((j) => j.cmd === 'appeler').map((j) => j.args)).toEqual([{ numero: '0298123456' }]);
    await contexte.close();
  });

  test('a simulated call is answered, held and resumed, transferred at once', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=bureau-equipe`);
    await rail(page).waitFor();
    const id = await page.evaluate(() => (window as unknown as { __tarvenn: { simulerEntrant(n: string, nom: string): string } }).__tarvenn.simulerEntrant('+33611223344', 'Soizic Tanguy'));
    const surcouche = page.getByRole('dialog', { name: 'Appel entrant' });
    await surcouche.getByText('Sonne depuis').waitFor();
    expect(await surcouche.getByText('sur le standard du cabinet').count()).toBe(1);
    // "Connexion" lasts until the simulator answers: on a loaded machine it may come and go between two looks.
    const textesSurcouche = await suivreTextes(surcouche);
    await surcouche.getByRole('button', { name: 'Décrocher' }).click();
    await textesSurcouche('Connexion');
    await ecranAppel(page).getByText('En appel', { exact: true }).waitFor();
    await surcouche.waitFor({ state: 'detached' });

    await ecranAppel(page).getByRole('button', { name: 'Attente' }).click();
    await ecranAppel(page).getByText('En attente', { exact: true }).waitFor();
    await ecranAppel(page).getByRole('button', { name: 'Attente' }).click();
    await ecranAppel(page).getByText('En appel', { exact: true }).waitFor();

    await ecranAppel(page).getByRole('button', { name: 'Transférer' }).click();
    await page.getByRole('heading', { name: "Transférer l'appel" }).waitFor();
    await page.getByText('Soizic Tanguy · en attente pour vous').waitFor();
    await page.getByLabel('Collègue, poste ou numéro').fill('morg');
    await page.getByRole('button', { name: /Morgane Le Goff/ }).click();
    await capturer(page, 'transfert');
    await page.locator('.ecran-transfert').getByRole('button', { name: 'Transférer', exact: true }).click();
    await page.locator('.ecran-transfert').waitFor({ state: 'detached' });
    await ecranAppel(page).waitFor({ state: 'detached' });

    const j = await journal(page);
    const suite = j.filter((x) => ['decrocher', 'attente', 'transfert_aveugle'].includes(x.cmd));
    expect(suite).toEqual([
      { cmd: 'decrocher', args: { id } },
      { cmd: 'attente', args: { id, active: true } },
      { cmd: 'attente', args: { id, active: false } },
      { cmd: 'attente', args: { id, active: true } },
      { cmd: 'transfert_aveugle', args: { id, cible: '201' } },
    ]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('leaving the transfer screen resumes the call it held; an attended transfer is presented then completed', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecranAppel(page).getByText('Annaïg Cornec').waitFor();
    await ecranAppel(page).getByRole('button', { name: 'Transférer' }).click();
    await page.locator('.ecran-transfert').getByRole('button', { name: 'Retour' }).click();
    await ecranAppel(page).getByText('En appel', { exact: true }).waitFor();
    expect((await commandes(page, 'attente')).map((x) => x.args.active)).toEqual([true, false]);

    await ecranAppel(page).getByRole('button', { name: 'Transférer' }).click();
    await page.getByRole('button', { name: /Accueil/ }).click();
    await page.getByRole('button', { name: "Présenter d'abord" }).click();
    const carte = page.getByRole('group', { name: 'Transfert' });
    await carte.getByText("Vous présentez l'appel à Accueil").waitFor();
    await capturer(page, 'transfert-presente');
    await carte.getByRole('button', { name: 'Transférer' }).click();
    await ecranAppel(page).waitFor({ state: 'detached' });
    const j = await journal(page);
    expect(j.find((x) => x.cmd === 'transfert_assiste_debut')?.args).toEqual({ id: 'a1', cible: '200' });
    expect(j.find((x) => x.cmd === 'transfert_assiste_finir')).toBeTruthy();
    await contexte.close();
  });

  test('the keypad of a call sends its tones; a second ringing call waits for the first to end', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecranAppel(page).getByRole('button', { name: 'Clavier' }).click();
    const feuille = page.getByRole('dialog');
    await feuille.getByText("Les touches partent dans l'appel").waitFor();
    await feuille.getByRole('button', { name: '4', exact: true }).click();
    await feuille.getByRole('button', { name: '#', exact: true }).click();
    await feuille.locator('.sous-titre').getByText('4#').waitFor();
    expect((await commandes(page, 'dtmf')).map((x) => x.args)).toEqual([
      { id: 'a1', touches: '4' },
      { id: 'a1', touches: '#' },
    ]);
    await feuille.getByRole('button', { name: 'Fermer' }).click();

    await page.evaluate(() => (window as unknown as { __tarvenn: { simulerEntrant(n: string, nom: string): string } }).__tarvenn.simulerEntrant('0298000000', 'Yann Kerbrat'));
    await page.waitForTimeout(300);
    expect(await page.getByRole('dialog', { name: 'Appel entrant' }).count()).toBe(0);
    await ecranAppel(page).getByRole('button', { name: 'Raccrocher' }).click();
    await page.getByRole('dialog', { name: 'Appel entrant' }).getByText('Yann Kerbrat').waitFor();
    await contexte.close();
  });

  test('a call off the switch is sent on before answering; Escape in the chooser does not refuse it', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=appel-chiffre`);
    const surcouche = page.getByRole('dialog', { name: 'Appel entrant' });
    await surcouche.getByText('sur votre ligne directe').waitFor();
    await surcouche.getByRole('button', { name: 'Transférer' }).click();
    await surcouche.getByText('Vers qui envoyer l’appel ? Sans réponse, il vous revient.').waitFor();
    await page.keyboard.press('Escape');
    await surcouche.getByRole('button', { name: 'Décrocher' }).waitFor();
    expect(await commandes(page, 'raccrocher')).toEqual([]);
    await surcouche.getByRole('button', { name: 'Transférer' }).click();
    await surcouche.getByRole('button', { name: /Accueil/ }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => j.cmd === 'transfert_avant_reponse'));
    expect((await commandes(page, 'transfert_avant_reponse'))[0].args).toEqual({ id: 'a1', cible: '200' });
    await contexte.close();
  });

  test('the history: "Maintenant", missed filter, dock count and the voicemail line', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/`);
    await rail(page).getByRole('button', { name: 'Appels' }).click();
    const liste = page.locator('.onglet-appels');
    await liste.getByText('1 à traiter').waitFor();
    await liste.getByRole('button', { name: /Vocal · 0:42 · transcrit/ }).waitFor();
    await liste.getByRole('button', { name: /Manqué · mobile/ }).waitFor();
    await capturer(page, 'historique');
    await liste.getByRole('tab', { name: 'Manqués' }).click();
    expect(await liste.getByRole('button', { name: /Plomberie Tanguy/ }).count()).toBe(0);
    await liste.getByRole('tab', { name: 'Vocaux' }).click();
    await liste.getByRole('button', { name: /Vocal · 0:42/ }).waitFor();
    // The switch's lines to see were marked seen while the page was shown: the dock count went back to 0.
    await page.waitForFunction(() =>
      (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => j.cmd === 'pastille_appels' && j.args.nombre === 0),
    );
    const pastilles = (await commandes(page, 'pastille_appels')).map((x) => x.args.nombre);
    expect(pastilles[0]).toBe(2);
    const vus = (await commandes(page, 'api_poste')).find((x) => x.args.chemin === '/postes/historique/vus');
    expect(vus?.args.corps).toEqual({ ids: ['s0', 's2'] });
    await contexte.close();
  });

  test('with three firms and one failing, the history is the program’s own', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=standard-021`);
    await rail(page).getByRole('button', { name: 'Appels' }).click();
    await page.locator('.onglet-appels').getByRole('button', { name: 'Rappeler Plomberie Tanguy' }).waitFor();
    const lectures = (await commandes(page, 'api_poste')).filter((x) => x.args.chemin === '/postes/historique');
    expect(lectures.map((x) => (x.args.requete as string[][]).find(([k]) => k === 'organisation')?.[1])).toEqual(['Cabinet Lemaout', 'Agence Sud', 'Agence Nord']);
    // No voicemail line: the switch's history was dropped for the round.
    expect(await page.getByRole('button', { name: /Vocal/ }).count()).toBe(0);
    await contexte.close();
  });

  test('the lock engages on return after its delay and opens with the code', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(() => localStorage.setItem('tarvenn.v2.reglages-appareil', JSON.stringify({ verrou: { actif: true, delai: 0 } })));
    await page.goto(`${origine}/`);
    await rail(page).waitFor();
    await page.evaluate(async () => {
      await (window as unknown as { __tarvenn: { executer(n: string, a: unknown): Promise<unknown> } }).__tarvenn.executer('code_app_definir', { code: '2468' });
      const cacher = (etat: string) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => etat });
        document.dispatchEvent(new Event('visibilitychange'));
      };
      cacher('hidden');
      await new Promise((r) => setTimeout(r, 50));
      cacher('visible');
    });
    await page.getByRole('heading', { name: 'Déverrouiller Tarvenn' }).waitFor();
    expect(await rail(page).count()).toBe(0);
    const champ = page.getByLabel('Code à 4 chiffres');
    await champ.pressSequentially('12a3');
    expect(await champ.inputValue()).toBe('123');
    await champ.press('4');
    await page.getByText('Code incorrect').waitFor();
    expect(await page.getByText('4 essais restants').count()).toBe(1);
    await capturer(page, 'verrou-code');
    await champ.fill('2468');
    await rail(page).waitFor();
    const verifs = await commandes(page, 'code_app_verifier');
    expect(verifs.map((x) => x.args)).toEqual(['[masqué]', '[masqué]']);
    await contexte.close();
  });
});

describe('the welcome and the design bench', () => {
  test('the welcome shows with no session and no station; its tour marks the device flag', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=non-configure`);
    const accueil = page.getByRole('dialog', { name: 'Tarvenn Phone' });
    await accueil.getByRole('button', { name: 'Suivant' }).click();
    await accueil.getByText('Écran 1 sur 3').waitFor();
    await page.keyboard.press('ArrowRight');
    await accueil.getByText('Qor répond quand vous ne pouvez pas').waitFor();
    await accueil.getByRole('button', { name: 'Passer' }).click();
    await accueil.getByRole('button', { name: 'Créer un compte' }).waitFor();
    await page.waitForFunction(() => Object.keys(localStorage).some((k) => /^tarvenn\.v2\.ouverture\.[0-9a-f]{32}\.linux\.parcours$/.test(k)));
    await contexte.close();
  });

  test('the help opens the tour alone; leaving it marks the device flag and goes back', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=bureau-equipe`);
    await rail(page).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: 'Aide' }).click();
    await page.getByRole('button', { name: /Découvrir Tarvenn/ }).click();
    const tour = page.getByRole('region', { name: 'Découvrir Tarvenn' });
    await tour.getByText('Écran 1 sur 3').waitFor();
    await tour.getByText('Une personne, un fil').waitFor();
    await capturer(page, 'decouvrir');
    await tour.getByRole('button', { name: 'Suivant' }).click();
    await tour.getByText('Écran 2 sur 3').waitFor();
    await tour.getByRole('button', { name: 'Passer' }).click();
    await tour.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Aide' }).waitFor();
    await page.waitForFunction(() => Object.keys(localStorage).some((k) => /^tarvenn\.v2\.ouverture\.[0-9a-f]{32}\.linux\.parcours$/.test(k)));
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('the design bench loads apart, in a plain browser only, without the simulator', async () => {
    const { page, erreurs, console, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?v2scene=entrant`);
    await page.getByRole('region', { name: 'entrant' }).getByText('Annaïg Cornec').waitFor();
    expect(await page.evaluate(() => typeof (window as unknown as { __tarvenn?: unknown }).__tarvenn)).toBe('undefined');
    await capturer(page, 'banc-entrant');
    expect(erreurs).toEqual([]);
    expect(console.filter((c) => /Content Security Policy|Refused to/i.test(c))).toEqual([]);
    await contexte.close();
  });
});

describe('live listening', () => {
  test('a manager lists the team calls, listens, whispers, and stops', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=bureau-equipe`);
    await rail(page).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: /Écoute en direct/ }).click();
    const liste = page.getByRole('region', { name: 'En direct' });
    await liste.getByText('2 appels').waitFor();
    await liste.getByText("Appel émis : il ne s'écoute pas").waitFor();
    await capturer(page, 'en-direct');
    await liste.getByRole('button', { name: 'Écouter' }).click();
    await page.getByRole('heading', { name: 'Écoute en cours' }).waitFor();
    await page.getByText('Personne ne vous entend. Morgane voit « Morgane écoute ».').waitFor();
    await page.getByRole('radio', { name: 'Souffler' }).click();
    await page.getByText("Seul Morgane vous entend. Le client n'entend rien.").waitFor();
    await page.getByRole('button', { name: "Arrêter l'écoute" }).click();
    await page.getByRole('heading', { name: 'Écoute en cours' }).waitFor({ state: 'detached' });
    const corps = (await commandes(page, 'v2_requete')).filter((x) => x.args.chemin === '/postes/v2/supervision').map((x) => (x.args.corps as { action: string }).action);
    expect(corps.filter((a) => a !== 'etat')).toEqual(['demarrer', 'mode', 'arreter']);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test.each([
    ['desktop', 1180, 'Transcription de Qor'],
    ['narrow', 360, 'Transcription de Qor · en direct'],
  ])('the listening screen shows the listened call’s live transcription (%s layout)', async (_, largeur, titre) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=bureau-equipe`);
    await rail(page).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: /Écoute en direct/ }).click();
    const ecouter = page.getByRole('region', { name: 'En direct' }).getByRole('button', { name: 'Écouter' });
    await ecouter.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Écoute en cours' }).waitFor();
    const boite = page.getByRole('region', { name: titre, exact: true });
    await boite.getByRole('heading', { name: titre, exact: true }).waitFor();
    await boite.getByText('Le client : Bonjour, je rappelle au sujet de mon contrat.').waitFor();
    await boite.getByText('Morgane : Je vous écoute, quel est votre numéro de dossier ?').waitFor();
    // The service names who is speaking now: the adviser, not the client of the latest segment.
    const enCours = boite.locator('.en-cours');
    await enCours.getByText('Morgane parle…').waitFor();
    expect(await enCours.textContent()).toBe('Morgane parle… Je retrouve votre contrat');
    expect(await debordements(page)).toEqual([]);
    expect(await defautsAxe(page)).toEqual([]);
    await capturer(page, `ecoute-transcription-${largeur}`);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('without the feature, the notice', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=bureau-equipe&capacites=aucune`);
    await rail(page).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: /Écoute en direct/ }).click();
    await page.getByText("L'écoute des appels en direct n'est pas encore disponible sur votre service.").waitFor();
    await contexte.close();
  });
});

type Simulateur = { simulerMessage(fil: string, texte: string, nom?: string, vocal?: boolean): string };
const simuler = (page: Page, fil: string, texte: string, vocal = false) =>
  page.evaluate(([f, t, v]) => (window as unknown as { __tarvenn: Simulateur }).__tarvenn.simulerMessage(f as string, t as string, 'Annaïg Cornec', v as boolean), [fil, texte, vocal] as const);

describe('returning to a call and talking beside it', () => {
  test('the desktop call card holds, resumes, hands over and brings the call screen back', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecranAppel(page).waitFor();
    await rail(page).getByRole('button', { name: 'Appels' }).click();
    const carte = page.getByRole('region', { name: 'Appel', exact: true });
    await carte.getByText('en appel').waitFor();
    await carte.getByRole('button', { name: 'Mettre en attente' }).click();
    await carte.getByText('en attente').waitFor();
    await carte.getByRole('button', { name: 'Reprendre' }).click();
    await carte.getByText('en appel').waitFor();
    await capturer(page, 'carte-appel');
    await carte.getByRole('button', { name: 'Passer à Qor' }).click();
    expect(await page.locator('.message-passant.rouge p').textContent()).toBe("Qor n'est pas joignable en transfert depuis ce poste.");
    expect((await commandes(page, 'attente')).map((x) => x.args)).toEqual([
      { id: 'a1', active: true },
      { id: 'a1', active: false },
    ]);
    expect(await commandes(page, 'transferer_a_qor')).toEqual([]);
    await carte.getByRole('button', { name: /Annaïg Cornec/ }).click();
    await ecranAppel(page).waitFor();
    expect(await carte.count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a message of the caller’s thread shows for a while, counts unread until the discussion opens beside the call', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    await ecranAppel(page).getByRole('button', { name: 'Discussion', exact: true }).waitFor();
    await simuler(page, 'tel:+33612345678', 'Vous avez reçu mon mail ?');
    await ecranAppel(page).getByRole('status').getByText('Vous avez reçu mon mail ?').waitFor();
    await ecranAppel(page).getByRole('button', { name: 'Discussion, 1 message non lu' }).click();
    const panneau = page.getByRole('region', { name: "Discussion pendant l'appel" });
    await panneau.getByText('Vous avez reçu mon mail ?').waitFor();
    await ecranAppel(page).getByRole('button', { name: 'Discussion', exact: true }).waitFor();
    await capturer(page, 'discussion-appel');
    await ecranAppel(page).getByRole('button', { name: 'Raccrocher' }).click();
    await panneau.waitFor({ state: 'detached' });
    await contexte.close();
  });

  test('an unread voicemail thread counts in "Maintenant"', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/`);
    await rail(page).getByRole('button', { name: 'Appels' }).click();
    const liste = page.locator('.onglet-appels');
    await liste.getByText('1 à traiter').waitFor();
    await simuler(page, 'direct:poste:201', '', true);
    await liste.getByText('2 à traiter').waitFor();
    expect(await liste.getByText('1 vocal à écouter').count()).toBe(1);
    await contexte.close();
  });

  test.each([
    [1180, ['Auto · en vigueur', 'Devis habitation envoyé', 'Appel · Rappel pour le devis']],
    [400, ['Dorsaline · client depuis 2019', 'Habitation · Auto', 'Dégât des eaux · en cours']],
  ])('at %i px the incoming card shows the client summary', async (largeur, lignes) => {
    const { page, contexte } = await ouvrir(navigateur, origine, largeur, 760);
    await page.goto(`${origine}/?scene=entrant-identifie`);
    const surcouche = page.getByRole('dialog', { name: 'Appel entrant' });
    await surcouche.getByText('Annaïg Cornec').waitFor();
    for (const l of lignes) expect(await surcouche.getByText(l, { exact: true }).count(), l).toBe(1);
    await capturer(page, `entrant-client-${largeur}`);
    await contexte.close();
  });

  test("the incoming card shows the caller's card from the switch, or that the switch does not answer", async () => {
    for (const [parametres, attendu] of [
      ['', 'Attestation scolaire à envoyer'],
      ['&standard=injoignable', 'Fiche indisponible : le standard ne répond pas.'],
      ['&standard=non-relie', 'Fiche indisponible : le standard ne répond pas.'],
    ] as const) {
      const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
      await page.goto(`${origine}/?scene=entrant-identifie${parametres}`);
      const surcouche = page.getByRole('dialog', { name: 'Appel entrant' });
      await surcouche.getByText(attendu).waitFor();
      // The card says itself that it is missing: no passing message over the ringing call.
      expect(await page.locator('.message-passant').count()).toBe(0);
      const [demande] = await commandes(page, 'fiche_appelant');
      expect(Object.keys(demande.args).sort()).toEqual(['id', 'organisation']);
      if (!parametres) {
        const fiche = surcouche.getByRole('region', { name: 'Fiche de l’appelant' });
        await fiche.getByRole('region', { name: 'Rendez-vous à venir' }).getByText('18 décembre 2026 · Signature de l’avenant').waitFor();
        expect(await fiche.getByRole('region', { name: 'Derniers appels' }).count()).toBe(0);
        await fiche.getByRole('button', { name: 'Ouvrir dans Dorsaline' }).click();
        await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => j.cmd === 'ouvrir_url'));
        expect((await commandes(page, 'ouvrir_url')).map((x) => x.args)).toEqual([{ url: 'https://relais.dorsaline.example/clients/c1' }]);
        await capturer(page, 'entrant-fiche-appelant');
      }
      expect(erreurs).toEqual([]);
      await contexte.close();
    }
  });

  test('the pad finds the address book and the computer contacts', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=bureau-equipe`);
    await rail(page).getByRole('button', { name: 'Appels' }).click();
    const champ = page.locator('input[name="numero"]');
    await champ.fill('loi');
    await page.getByRole('button', { name: 'Appeler Loïc Guillou' }).waitFor();
    await champ.fill('gwen');
    await page.getByRole('button', { name: 'Appeler Gwen Le Bihan' }).click();
    await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.some((j) => j.cmd === 'appeler'));
    expect((await commandes(page, 'appeler')).map((x) => x.args)).toEqual([{ numero: '+33687654321' }]);
    const carnet = (await commandes(page, 'v2_requete')).find((x) => x.args.chemin === '/postes/v2/carnet');
    expect(carnet?.args).toEqual({ espace: 'poste', methode: 'GET', chemin: '/postes/v2/carnet', requete: [] });
    await contexte.close();
  });
});
