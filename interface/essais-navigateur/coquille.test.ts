import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { scenes } from '../src/simulateur/donnees';
import { capturer, debordements, defautsAxe, type Journal, journal as lireJournal, navigateur, origine, ouvrir, ouvrirAPart, preparerBanc, lignesAffichees } from './banc';

preparerBanc();

describe('the shell on the simulator', () => {
  test('starts under the policy, and the tabs navigate', async () => {
    const { page, erreurs, console, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=bureau-equipe`);
    const rail = page.getByRole('navigation', { name: 'Onglets' });
    // The page renders once its backend is ready (in a plain browser, after the simulator's chunk loads).
    await rail.getByRole('button', { name: 'Discussions' }).waitFor();
    expect(await page.locator('.barre-titre').textContent()).toContain('Tarvenn Phone');
    await expect(page.getByText('Choisissez une conversation').isVisible()).resolves.toBe(true);
    await capturer(page, 'coquille-bureau');

    await rail.getByRole('button', { name: 'Appels' }).click();
    await page.getByRole('button', { name: 'Rappeler Annaïg Cornec' }).waitFor();
    expect(await page.getByRole('button', { name: 'Appeler', exact: true }).isVisible()).toBe(true);

    await rail.getByRole('button', { name: 'Contacts' }).click();
    await page.getByRole('button', { name: 'Morgane Le Goff' }).waitFor();
    // Shown and focused: the missed calls were marked seen, so the menu's dot is gone.
    expect(await rail.getByLabel('du nouveau').count()).toBe(0);

    await rail.getByRole('button', { name: 'Menu' }).click();
    await page.locator('.colonne-liste').getByRole('button', { name: 'Réglages' }).click();
    await page.getByRole('heading', { name: 'Paramètres' }).waitFor();
    await capturer(page, 'coquille-reglages');

    const journal = await lireJournal(page);
    expect(journal.map((j) => j.cmd)).toContain('historique');
    expect(journal.map((j) => j.cmd)).toContain('marquer_manques_vus');
    expect(erreurs).toEqual([]);
    expect(console.filter((c) => /Content Security Policy|Refused to/i.test(c))).toEqual([]);
    await contexte.close();
  });

  test.each([
    [519, 'mobile'],
    [520, 'bureau'],
  ])('%i px wide uses the %s layout', async (largeur, disposition) => {
    const { page, contexte } = await ouvrir(navigateur, origine, largeur, 800);
    await page.goto(`${origine}/`);
    await page.locator(`.coquille.${disposition}`).waitFor();
    expect(await page.locator('.barre-basse').count()).toBe(disposition === 'mobile' ? 1 : 0);
    expect(await page.locator('.rail').count()).toBe(disposition === 'bureau' ? 1 : 0);
    if (disposition === 'mobile') await capturer(page, 'coquille-mobile');
    await contexte.close();
  });

  test('a simulated incoming call appears, is answered, and its screen opens', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    const id = await page.evaluate(() =>
      (window as unknown as { __tarvenn: { simulerEntrant(n: string, nom: string): string } }).__tarvenn.simulerEntrant('+33611223344', 'Soizic Tanguy'),
    );
    const surcouche = page.getByRole('dialog', { name: 'Appel entrant' });
    await surcouche.getByText('Soizic Tanguy').waitFor();
    expect(await page.locator('[aria-live="assertive"]').textContent()).toBe('Appel entrant de Soizic Tanguy. Entrée pour décrocher, Échap pour refuser.');
    await capturer(page, 'appel-entrant');
    await surcouche.getByRole('button', { name: 'Décrocher' }).click();
    await page.locator('.ecran-appel').getByText('En appel').waitFor();
    await capturer(page, 'appel-en-cours');
    const journal = await lireJournal(page);
    expect(journal).toContainEqual({ cmd: 'decrocher', args: { id } });
    await page.keyboard.press('m');
    await page.getByRole('button', { name: 'Muet' }).and(page.locator('[aria-pressed="true"]')).waitFor();
    await page.keyboard.press('Control+Enter');
    await page.locator('.ecran-appel').waitFor({ state: 'detached' });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('the call keys', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    const journal = () => lireJournal(page);
    const touche = async (t: string, attendu: { cmd: string; args: unknown }) => {
      const avant = (await journal()).length;
      await page.keyboard.press(t);
      // Other commands may come between (the guard's own question for guarded commands, the pages' background
      // reads): the key's command is the one of its name.
      await page.waitForFunction(
        ([n, cmd]) => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.slice(n as number).some((j) => j.cmd === cmd),
        [avant, attendu.cmd] as const,
      );
      expect((await journal()).slice(avant).find((j) => j.cmd === attendu.cmd), t).toEqual(attendu);
    };
    await page.goto(`${origine}/?scene=en-cours`);
    await page.locator('.ecran-appel').waitFor();
    await touche('m', { cmd: 'muet', args: { id: 'a1', actif: true } });
    await touche('p', { cmd: 'modifier_reglages', args: { reglages: { peripheriques: { hautParleur: 'sortie-hp' } } } });
    // "l" is "À Qor"'s key: it sends once the station has a number for Qor.
    await page.evaluate(() =>
      (window as unknown as { __tarvenn: { executer(n: string, a: unknown): Promise<unknown> } }).__tarvenn.executer('modifier_reglages', { reglages: { numeroQor: '+33298000099' } }),
    );
    // The key follows the button, enabled once the new settings are drawn.
    await page.locator('button[aria-keyshortcuts="l"]:not([disabled])').waitFor();
    await touche('l', { cmd: 'transferer_a_qor', args: { id: 'a1' } });

    await page.goto(`${origine}/?scene=transfert`);
    await page.locator('.ecran-appel').waitFor();
    await touche('h', { cmd: 'basculer', args: { id: 'a1' } });
    await touche('c', { cmd: 'conference', args: { id: 'a1' } });
    await page.goto(`${origine}/?scene=transfert`);
    await page.locator('.ecran-appel').waitFor();
    await touche('Enter', { cmd: 'transfert_assiste_finir', args: { id: 'a2' } });
    await contexte.close();
  });

  test('a refusal of the guard shows its text as a red message', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=visio`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Appels' }).click();
    // The call of the scene opened its screen on top: back to the pad.
    await page.getByRole('button', { name: 'Clavier', exact: true }).click();
    await page.locator('input[name="numero"]').fill('0298000000');
    await page.getByRole('button', { name: 'Appeler', exact: true }).click();
    const message = page.locator('.message-passant.rouge');
    await message.waitFor();
    expect(await message.locator('p').textContent()).toBe("La visio continue : l'appel n'est pas lancé.");
    await capturer(page, 'refus-visio');
    await contexte.close();
  });

  test('no tab tip over the welcome at 360 px, even for an owner who never saw it', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 360, 700);
    // An owner known from an earlier sign-in, no session now: the welcome is up.
    await page.goto(`${origine}/?scene=non-configure`);
    await page.evaluate(() => localStorage.setItem('tarvenn.v2.identifiant', 'etoile.filante'));
    await page.reload();
    await page.getByRole('dialog', { name: 'Tarvenn Phone' }).waitFor();
    await page.waitForTimeout(800);
    expect(await page.getByRole('note').count()).toBe(0);
    await contexte.close();
  });

  test('a tab tip shows once per owner and "Compris" puts it away for good', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
    const astuce = page.getByRole('note');
    await astuce.getByText('Collègues, carnet et clients, avec leur origine.').waitFor();
    await astuce.getByRole('button', { name: 'Compris' }).click();
    await astuce.waitFor({ state: 'detached' });
    await page.reload();
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Contacts' }).click();
    await page.getByRole('button', { name: 'Morgane Le Goff' }).waitFor();
    expect(await page.getByRole('note').count()).toBe(0);
    const cles = await page.evaluate(() => Object.keys(localStorage));
    expect(cles.some((k) => /^tarvenn\.v2\.ouverture\.[0-9a-f]{32}\.linux\.astuce:contacts$/.test(k))).toBe(true);
    await contexte.close();
  });

  test('with the lock on and no code, the system is asked at once and its consent opens the shell', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(() => localStorage.setItem('tarvenn.v2.reglages-appareil', JSON.stringify({ verrou: { actif: true, delai: 60 } })));
    await page.goto(`${origine}/`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    const journal = await lireJournal(page);
    expect(journal).toContainEqual({ cmd: 'biometrie_confirmer', args: { raison: 'Déverrouiller Tarvenn' } });
    await contexte.close();
  });

  describe('every scene loads without a page error', () => {
    // One page for all scenes; each scene is its own case, so a slow machine spreads the time over them.
    let vue: Awaited<ReturnType<typeof ouvrir>>;
    beforeAll(async () => {
      vue = await ouvrir(navigateur, origine);
    });
    afterAll(async () => {
      await vue?.contexte.close();
    });
    test.each([...scenes])('%s', async (scene) => {
      const { page, erreurs } = vue;
      erreurs.length = 0;
      await page.goto(`${origine}/?scene=${scene}`);
      if (scene === 'mini') {
        await page.goto(`${origine}/?scene=mini&vue=mini`);
        await page.locator('.ligne-mini').waitFor({ state: 'attached' });
        const journal = await lireJournal(page);
        expect(journal).toContainEqual({ cmd: 'mini_fenetre', args: { active: false } });
      } else {
        await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
      }
      expect(erreurs, scene).toEqual([]);
    });
  });
});

// A scripted native channel in place of the program's: the page believes it is inside the window.
function canalScripte(reponses: Record<string, { ok: boolean; v?: unknown; e?: string }>) {
  return `(() => {
    const reponses = ${JSON.stringify(reponses)};
    window.__recus = [];
    window.webkit = { messageHandlers: { tarvenn: { postMessage(texte) {
      const i = texte.indexOf('\\n');
      const m = { c: texte.slice(0, i), a: JSON.parse(texte.slice(i + 2)) };
      window.__recus.push(m);
      const r = reponses[m.c] || { ok: false, e: 'Command ' + m.c + ' not found' };
      return Promise.resolve(JSON.stringify(r));
    } } } };
  })();`;
}

describe('the native bridge, scripted', () => {
  const instantane = {
    version: '0.2.12',
    appels: [],
    standard: { configure: true, etat: 'inscrit', fiche: { libelle: 'Poste 204', cabinet: 'Cabinet Lemaout · Agence Sud' } },
  };

  test("a command's French error reaches the screen unchanged; events arrive as data", async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(
      canalScripte({
        etat: { ok: true, v: instantane },
        version_appli: { ok: true, v: '0.2.12' },
        appeler: { ok: false, e: "Numéro invalide : « 12ab » n'est pas composable." },
        salle_visio_ouverte: { ok: true, v: false },
        code_app_etat: { ok: true, v: { defini: false, verrouille: false } },
      }),
    );
    await page.goto(`${origine}/`);
    await page.getByText('Poste 204 · Cabinet Lemaout +1').waitFor();
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Appels' }).click();
    await page.locator('input[name="numero"]').fill('12ab');
    await page.getByRole('button', { name: 'Appeler', exact: true }).click();
    const message = page.locator('.message-passant.rouge p');
    await message.waitFor();
    expect(await message.textContent()).toBe("Numéro invalide : « 12ab » n'est pas composable.");

    await page.evaluate(() => (window as unknown as { __tarvennNatif: { evenement(n: string, p: string): void } }).__tarvennNatif.evenement('message', JSON.stringify('Renvoi activé.')));
    await page.locator('.message-passant.neutre').getByText('Renvoi activé.').waitFor();
    // The global shortcut's event opens the dial pad as a sheet on the calls tab.
    await page.evaluate(() => (window as unknown as { __tarvennNatif: { evenement(n: string, p: string): void } }).__tarvennNatif.evenement('composer', 'null'));
    await page.getByRole('dialog').locator('input[name="numero"]').waitFor();
    const recus = (await page.evaluate(() => (window as unknown as { __recus: { c: string; a: unknown }[] }).__recus)) as { c: string; a: unknown }[];
    expect(recus).toContainEqual({ c: 'appeler', a: { numero: '12ab' } });
    expect(recus).toContainEqual({ c: 'plugin:window|set_size', a: { largeur: 1100, hauteur: 700 } });
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('while the keyring waits for its password the start says so, and without that notice the delay is a failure', async () => {
    const { page, erreurs, contexte } = await ouvrirAPart(navigateur, 360, 700);
    await page.clock.install({ time: new Date('2026-01-05T09:00:00Z') });
    // The snapshot never comes: the program's setup waits for the keyring.
    await page.addInitScript(`(() => {
      window.webkit = { messageHandlers: { tarvenn: { postMessage(texte) {
        return texte.startsWith('etat\\n') ? new Promise(() => {}) : Promise.resolve(JSON.stringify({ ok: false, e: 'absente' }));
      } } } };
    })();`);
    await page.goto(`${origine}/`);
    const evenement = (texte: string) =>
      page.evaluate((t) => (window as unknown as { __tarvennNatif: { evenement(n: string, p: string): void } }).__tarvennNatif.evenement('message', JSON.stringify(t)), texte);
    await page.getByText('Chargement du poste…').waitFor({ state: 'attached' });
    await page.clock.runFor(500);
    await evenement('Déverrouillage du trousseau en attente…');
    await page.clock.runFor(10_000);
    await page.getByRole('status').getByText('Déverrouillage du trousseau en attente…').waitFor();
    expect(await page.getByText('Le poste ne répond pas').count()).toBe(0);
    expect(await defautsAxe(page)).toEqual([]);
    expect(await debordements(page)).toEqual([]);
    await capturer(page, 'attente-trousseau-360');
    // The wait is over: past the delay, a page that still has no snapshot says the station does not answer.
    await evenement('');
    await page.clock.runFor(1000);
    await page.getByRole('heading', { name: 'Le poste ne répond pas' }).waitFor();
    expect(await lignesAffichees(page).getByText('Déverrouillage du trousseau en attente…').count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('an update found while a call is open is offered, not installed; "Plus tard" puts it away', async () => {
    const { page, contexte } = await ouvrirAPart(navigateur);
    await page.clock.install({ time: new Date('2026-01-05T09:00:00Z') });
    await page.addInitScript(
      canalScripte({
        etat: { ok: true, v: { ...instantane, reglages: { miseAJourAuto: true }, appels: [{ id: 'a1', phase: 'en_cours', numero: '201' }] } },
        code_app_etat: { ok: true, v: { defini: false } },
        'plugin:updater|check': { ok: true, v: { version: '0.2.13' } },
      }),
    );
    await page.goto(`${origine}/`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    await page.clock.runFor(3000);
    await lignesAffichees(page).getByText('Version 0.2.13 prête à s’installer.').waitFor();
    await capturer(page, 'mise-a-jour');
    await page.getByRole('button', { name: 'Plus tard' }).click();
    await lignesAffichees(page).getByText('Version 0.2.13 prête à s’installer.').waitFor({ state: 'detached' });
    const recus = (await page.evaluate(() => (window as unknown as { __recus: { c: string }[] }).__recus.map((m) => m.c))) as string[];
    expect(recus).toContain('plugin:updater|check');
    expect(recus).toContain('v2_requete');
    expect(await page.locator('.message-passant').count()).toBe(0);
    expect(recus).not.toContain('plugin:updater|download_and_install');
    await contexte.close();
  });

  test('in the program, a lock state that cannot be read locks with its notice', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(canalScripte({ etat: { ok: true, v: instantane } }));
    await page.goto(`${origine}/`);
    await page.getByText("L'application n'a pas pu vérifier sa protection. Réessayez dans un instant.").waitFor();
    expect(await page.getByRole('navigation', { name: 'Onglets' }).count()).toBe(0);
    await contexte.close();
  });

  test('the lock with a code replaces the shell; a ringing call shows over it and only Enter works', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(
      canalScripte({
        etat: { ok: true, v: { ...instantane, appels: [{ id: 'a1', phase: 'sonne', numero: '+33612345678', nom: 'Annaïg Cornec' }] } },
        code_app_etat: { ok: true, v: { defini: true, verrouille: false } },
        code_app_verifier: { ok: true, v: { ok: false, essaisRestants: 2, bloqueJusqua: null } },
        decrocher: { ok: true, v: null },
        salle_visio_ouverte: { ok: true, v: false },
      }),
    );
    await page.goto(`${origine}/`);
    await page.getByRole('heading', { name: 'Déverrouiller Tarvenn' }).waitFor();
    expect(await page.getByRole('navigation', { name: 'Onglets' }).count()).toBe(0);
    await page.getByRole('dialog', { name: 'Appel entrant' }).getByText('Annaïg Cornec').waitFor();
    await capturer(page, 'verrou-appel-entrant');
    await page.keyboard.press('m');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => (window as unknown as { __recus: { c: string }[] }).__recus.some((m) => m.c === 'decrocher'));
    await page.getByLabel('Code à 4 chiffres').fill('1234');
    await page.getByText('Code incorrect').waitFor();
    expect(await page.getByText('2 essais restants').count()).toBe(1);
    const recus = (await page.evaluate(() => (window as unknown as { __recus: { c: string; a: unknown }[] }).__recus)) as { c: string; a: unknown }[];
    expect(recus.map((m) => m.c)).not.toContain('muet');
    expect(recus).toContainEqual({ c: 'code_app_verifier', a: { code: '1234' } });
    expect(recus).toContainEqual({ c: 'decrocher', a: { id: 'a1' } });
    await contexte.close();
  });

  test('an account without a station: the use is asked once and kept', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(
      canalScripte({
        etat: { ok: true, v: { version: '0.2.12', appels: [], standard: { configure: false } } },
        code_app_etat: { ok: true, v: { defini: false } },
        v2_session_etat: { ok: true, v: { ouverte: true, compteId: 'c1' } },
        v2_requete: { ok: true, v: { statut: 200, corps: { version: 'v1', niveau: 'compte', fonctions: {} } } },
      }),
    );
    await page.goto(`${origine}/`);
    const porte = page.getByRole('dialog', { name: 'Vous utilisez Tarvenn…' });
    await porte.getByText('Messages et appels avec vos proches, chiffrés de bout en bout.').waitFor();
    await capturer(page, 'choix-usage');
    await porte.getByRole('button', { name: /Pour un usage personnel/ }).click();
    await porte.getByRole('button', { name: 'Continuer' }).click();
    await porte.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => localStorage.getItem('tarvenn.v2.usage'))).toBe('personnel');
    await page.reload();
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    expect(await page.getByRole('dialog', { name: 'Vous utilisez Tarvenn…' }).count()).toBe(0);
    await contexte.close();
  });

  test('the personal space reminds of the firm; Ctrl+digit chooses a space', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(
      canalScripte({
        etat: { ok: true, v: instantane },
        code_app_etat: { ok: true, v: { defini: false } },
        v2_session_etat: { ok: true, v: { ouverte: true, compteId: 'c1' } },
      }),
    );
    await page.goto(`${origine}/`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    const rappel = "Vous êtes dans votre espace Personnel. Les appels et « À traiter » sont dans l'espace du cabinet.";
    await page.waitForFunction(() => (window as unknown as { __recus: { c: string }[] }).__recus.some((m) => m.c === 'v2_session_etat'));
    await page.keyboard.press('Control+2');
    await lignesAffichees(page).getByText(rappel).waitFor();
    await page.getByRole('button', { name: 'Revenir au cabinet' }).click();
    await lignesAffichees(page).getByText(rappel).waitFor({ state: 'detached' });
    const recus = (await page.evaluate(() => (window as unknown as { __recus: { c: string; a: { chemin?: string } }[] }).__recus)) as { c: string; a: { chemin?: string } }[];
    const capacites = recus.filter((m) => m.c === 'v2_requete').map((m) => m.a.chemin);
    expect(capacites).toEqual(['/postes/v2/capacites', '/comptes/v2/capacites', '/postes/v2/capacites']);
    await contexte.close();
  });

  test('notifications not yet asked: the banner, the permission card, then the system request', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(
      canalScripte({
        etat: { ok: true, v: { ...instantane, reglages: { notifications: true } } },
        code_app_etat: { ok: true, v: { defini: false } },
        notifications_systeme: { ok: true, v: 'a_demander' },
        demander_notifications: { ok: true, v: null },
      }),
    );
    await page.goto(`${origine}/`);
    await lignesAffichees(page).getByText('Aucune notification ne s’affiche : Autorisez les notifications dans Paramètres › Notifications › Tarvenn Phone.').waitFor();
    const carte = page.getByRole('dialog', { name: 'Notifications' });
    await carte.getByText("Pour savoir qu'on vous appelle ou vous écrit, même l'app fermée.").waitFor();
    await carte.getByRole('button', { name: 'Autoriser' }).click();
    await page.waitForFunction(() => (window as unknown as { __recus: { c: string }[] }).__recus.some((m) => m.c === 'demander_notifications'));
    await carte.waitFor({ state: 'detached' });
    await contexte.close();
  });

  test('a session that opens uses the group link kept during the sign-in, then offers the tour', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(() => sessionStorage.setItem('tarvenn.v2.lienGroupe', 'g7'));
    await page.addInitScript(
      canalScripte({
        etat: { ok: true, v: instantane },
        code_app_etat: { ok: true, v: { defini: false } },
        v2_session_etat: { ok: true, v: { ouverte: true, compteId: 'c1' } },
        v2_requete: { ok: true, v: { statut: 200, corps: { statut: 'actif', conversationId: 'c9' } } },
      }),
    );
    await page.goto(`${origine}/`);
    await page.locator('.message-passant').getByText('Vous avez rejoint le groupe.').waitFor();
    await page.getByRole('region', { name: 'Découvrir Tarvenn' }).getByText('Écran 1 sur 3').waitFor();
    expect(await page.evaluate(() => sessionStorage.getItem('tarvenn.v2.lienGroupe'))).toBeNull();
    const recus = (await page.evaluate(() => (window as unknown as { __recus: { c: string; a: { chemin?: string; corps?: unknown } }[] }).__recus)) as {
      c: string;
      a: { chemin?: string; corps?: unknown };
    }[];
    expect(recus.filter((m) => m.a.chemin === '/comptes/v2/liens/utiliser').map((m) => m.a.corps)).toEqual([{ jeton: 'g7', espace: 'ouvert' }]);
    await contexte.close();
  });

  test('no snapshot: the failure panel after 4.5 s with the error of the first etat', async () => {
    const { page, contexte } = await ouvrirAPart(navigateur);
    await page.clock.install({ time: new Date('2026-01-05T09:00:00Z') });
    await page.clock.pauseAt(new Date('2026-01-05T09:00:01Z'));
    await page.addInitScript(canalScripte({}));
    await page.goto(`${origine}/`);
    await page.getByText('Chargement du poste…').waitFor({ state: 'attached' });
    await page.clock.runFor(4400);
    expect(await page.getByText('Le poste ne répond pas').count()).toBe(0);
    await page.clock.runFor(200);
    await page.getByText('Le poste ne répond pas').waitFor();
    expect(await page.locator('.erreur-etat').textContent()).toBe('Command etat not found');
    await capturer(page, 'poste-muet');
    await contexte.close();
  });

  test('the lock after a failed fingerprint on a computer: the code stays on the computer, said in its own word', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(
      canalScripte({
        etat: { ok: true, v: instantane },
        code_app_etat: { ok: true, v: { defini: false, verrouille: true } },
        biometrie_etat: { ok: true, v: { disponible: true, type: 'empreinte', verrouillage: true } },
        salle_visio_ouverte: { ok: true, v: false },
      }),
    );
    await page.goto(`${origine}/`);
    await page.getByRole('heading', { name: 'Empreinte non reconnue' }).waitFor();
    expect(await page.locator('.page-verrou p').first().textContent()).toBe("Après trois essais, Tarvenn passe au code de l'ordinateur. Ce code reste sur l'ordinateur : Tarvenn ne le voit pas.");
    expect(await defautsAxe(page)).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('the embedded cards', () => {
  test('the spaces card in the menu: "Plus tard" stores the time, tells the page, and hides it', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: /^Menu/ }).click();
    const carte = page.getByRole('region', { name: 'Vos espaces' });
    await carte.waitFor();
    expect(await page.getByRole('region', { name: 'Pas encore de cabinet' }).count()).toBe(0);
    await page.evaluate(() => window.addEventListener('tarvenn:carte-espaces', () => ((window as unknown as { __carte: boolean }).__carte = true)));
    await carte.getByRole('button', { name: 'Plus tard' }).click();
    await carte.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => (window as unknown as { __carte?: boolean }).__carte)).toBe(true);
    const t = Number(await page.evaluate(() => localStorage.getItem('tarvenn.v2.carteEspaces.reportee')));
    expect(Math.abs(Date.now() - t)).toBeLessThan(60_000);
    await page.reload();
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: /^Menu/ }).click();
    await page.getByRole('button', { name: 'Aide' }).waitFor();
    expect(await page.getByRole('region', { name: 'Vos espaces' }).count()).toBe(0);
    await contexte.close();
  });
});
