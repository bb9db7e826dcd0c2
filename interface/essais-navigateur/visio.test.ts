import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, commandes, type Journal, journal, navigateur, origine, ouvrir, ouvrirAPart, preparerBanc, lignesAffichees } from './banc';

preparerBanc();

type Sim = { journal: Journal; simulerVisioEntrante(poste: string, nom: string): string };
const autoriserCamera = async (page: Page) => {
  const carte = page.getByRole('dialog', { name: 'Caméra' });
  await carte.getByRole('button', { name: 'Autoriser' }).click();
};
const videoDepuisPave = async (page: Page, numero: string, nom: string) => {
  await page.locator('.barre-titre').getByRole('button', { name: 'Clavier', exact: true }).click();
  await page.locator('input[name="numero"]').fill(numero);
  await page.getByRole('form', { name: 'Clavier' }).getByRole('button', { name: `Vidéo avec ${nom}` }).first().click();
};

describe('video calls on the simulator', () => {
  test("an incoming video call rings with the colleague's directory name, is accepted, opens the room and hangs up", async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    const id = await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerVisioEntrante('201', 'un collègue'));
    const carte = page.getByRole('dialog', { name: 'Appel vidéo Tarvenn' });
    await carte.getByText('Morgane Le Goff').waitFor();
    expect(await carte.getByText('Quimper · vous appelle en vidéo').count()).toBe(1);
    await capturer(page, 'visio-entrante');
    await carte.getByRole('button', { name: 'Accepter l’appel vidéo' }).click();
    await autoriserCamera(page);
    const banniere = lignesAffichees(page).getByText('En visio avec Morgane Le Goff');
    await banniere.waitFor();
    await carte.waitFor({ state: 'detached' });
    expect(await commandes(page, 'visio_geste')).toEqual([{ cmd: 'visio_geste', args: { id, geste: 'accepter' } }]);
    expect(await commandes(page, 'ouvrir_salle_visio')).toEqual([
      { cmd: 'ouvrir_salle_visio', args: { lien: `https://visio.tarvenn.example/salle/${id}`, appel: id, audioSeul: false, nom: 'Morgane Le Goff', poste: '201', espace: 'poste' } },
    ]);
    await page.locator('.visio-ouverte').getByRole('button', { name: 'Raccrocher' }).click();
    await banniere.waitFor({ state: 'detached' });
    expect((await commandes(page, 'visio_geste')).map((j) => j.args.geste)).toEqual(['accepter', 'raccrocher']);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('Escape refuses an incoming video call; "Message" refuses and opens the station thread', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/`);
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    const sim = () => page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerVisioEntrante('201', ''));
    const carte = page.getByRole('dialog', { name: 'Appel vidéo Tarvenn' });
    const premier = await sim();
    await carte.getByRole('button', { name: 'Accepter l’appel vidéo' }).waitFor();
    await page.keyboard.press('Escape');
    await carte.waitFor({ state: 'detached' });
    const second = await sim();
    await carte.getByRole('button', { name: 'Message' }).click();
    await page.getByRole('heading', { name: 'Morgane Le Goff' }).waitFor();
    expect((await commandes(page, 'visio_geste')).map((j) => j.args)).toEqual([
      { id: premier, geste: 'refuser' },
      { id: second, geste: 'refuser' },
    ]);
    await contexte.close();
  });

  test('an outgoing video call rings, is answered and holds the established phone call once the user agrees', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    await page.locator('.ecran-appel').waitFor();
    await videoDepuisPave(page, '201', 'Morgane Le Goff');
    await autoriserCamera(page);
    const carte = page.getByRole('dialog', { name: 'Appel vidéo' });
    await carte.getByText('Ça sonne…').waitFor();
    await page.getByText('Appel vidéo : ça sonne chez Morgane Le Goff…').waitFor();
    await capturer(page, 'visio-sortante');
    const question = page.getByRole('dialog', { name: "Mettre l'appel en attente pour la visio ?" });
    await question.getByRole('button', { name: 'Mettre en attente' }).click();
    await lignesAffichees(page).getByText('En visio avec Morgane Le Goff').waitFor();
    // One intent: the core holds the call it was told the user agreed to, and opens the room.
    const j = (await journal(page)).filter((x) => ['visio_appeler', 'attente', 'ouvrir_salle_visio'].includes(x.cmd)).map((x) => x.cmd);
    expect(j).toEqual(['visio_appeler', 'ouvrir_salle_visio']);
    expect((await commandes(page, 'visio_appeler'))[0].args).toEqual({ cible: '201', organisation: '' });
    expect((await commandes(page, 'ouvrir_salle_visio'))[0].args).toMatchObject({ appel: expect.any(String), poste: '201', tenir: ['a1'] });
    expect(await page.evaluate(() => (window as unknown as { __tarvenn: { instantane(): { appels: { id: string; phase: string }[] } } }).__tarvenn.instantane().appels.find((a) => a.id === 'a1')?.phase)).toBe('attente');
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a room that does not open: the page sends its one command and shows why, the calls given back by the core', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    await page.locator('.ecran-appel').waitFor();
    const refus = "La fenêtre de la visio ne s'ouvre pas : plus de fenêtre. L'appel avec Cabinet Test reprend.";
    await page.evaluate((t) => (window as unknown as { __tarvenn: { refuserProchain(n: string, t: string): void } }).__tarvenn.refuserProchain('ouvrir_salle_visio', t), refus);
    await videoDepuisPave(page, '201', 'Morgane Le Goff');
    await autoriserCamera(page);
    await page.getByRole('dialog', { name: "Mettre l'appel en attente pour la visio ?" }).getByRole('button', { name: 'Mettre en attente' }).click();
    await page.locator('.message-passant.rouge p').getByText(refus).waitFor();
    expect((await commandes(page, 'ouvrir_salle_visio')).map((x) => x.args.tenir)).toEqual([['a1']]);
    expect(await commandes(page, 'attente')).toEqual([]);
    expect((await commandes(page, 'visio_geste')).map((x) => x.args.geste)).toEqual(['raccrocher']);
    expect(await page.getByText('En visio avec Morgane Le Goff').count()).toBe(0);
    await contexte.close();
  });

  test('a ringing phone call blocks the room with the refusal text and the video call is hung up', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/`);
    await videoDepuisPave(page, '201', 'Morgane Le Goff');
    await autoriserCamera(page);
    await page.getByRole('dialog', { name: 'Appel vidéo' }).getByText('Ça sonne…').waitFor();
    // The colleague answers while a phone call rings here.
    await page.evaluate(() => (window as unknown as { __tarvenn: { simulerEntrant(): string } }).__tarvenn.simulerEntrant());
    const message = page.locator('.message-passant.rouge p');
    await message.getByText("Un appel téléphonique est en cours : terminez-le avant d'ouvrir la visio.").waitFor();
    expect(await commandes(page, 'ouvrir_salle_visio')).toEqual([]);
    expect((await commandes(page, 'visio_geste')).map((x) => x.args.geste)).toEqual(['raccrocher']);
    expect(await commandes(page, 'attente')).toEqual([]);
    await contexte.close();
  });

  test('an outgoing video call still ringing after 40 s is cancelled and reads as unanswered', async () => {
    const { page, contexte } = await ouvrirAPart(navigateur);
    await page.clock.install({ time: new Date('2026-01-05T09:00:00Z') });
    await page.goto(`${origine}/`);
    // The ring's start by the page's own clock: the 40 s count from it, not from the moment the test looks
    // (the page's clock runs on meanwhile, and a loaded machine lets seconds pass in between).
    await page.evaluate(() => {
      const w = window as unknown as { __debutSonnerie?: number };
      new MutationObserver((_, o) => {
        if (!document.body.textContent?.includes('Ça sonne…')) return;
        w.__debutSonnerie = Date.now();
        o.disconnect();
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await videoDepuisPave(page, '200', 'Accueil');
    await autoriserCamera(page);
    const carte = page.getByRole('dialog', { name: 'Appel vidéo' });
    await carte.getByText('Ça sonne…').waitFor();
    const debut = await page.evaluate(() => (window as unknown as { __debutSonnerie: number }).__debutSonnerie);
    await page.clock.pauseAt(new Date(debut + 38_000));
    await page.clock.runFor(1_000);
    expect(await commandes(page, 'visio_geste')).toEqual([]);
    await page.clock.runFor(2_000);
    await carte.getByText('Accueil ne répond pas.').waitFor();
    expect((await commandes(page, 'visio_geste')).map((x) => x.args.geste)).toEqual(['annuler']);
    await page.clock.runFor(3_000);
    await carte.waitFor({ state: 'detached' });
    await contexte.close();
  });

  test('a client receives a room link by text message; the established call is held first', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=en-cours`);
    await page.locator('.ecran-appel').getByRole('button', { name: 'Vidéo' }).click();
    const carte = page.getByRole('dialog', { name: 'Visio avec ce client' });
    await carte.getByText('Le client reçoit un lien : il touche le lien et il est dans la visio, sans rien installer. Rien n’est enregistré.').waitFor();
    await capturer(page, 'visio-client');
    await carte.getByRole('button', { name: 'Par SMS au mobile de la fiche' }).click();
    await page.getByRole('dialog', { name: "Mettre l'appel en attente pour la visio ?" }).getByRole('button', { name: 'Mettre en attente' }).click();
    await page.locator('.message-passant p').getByText('Lien de visio envoyé.').waitFor();
    expect((await commandes(page, 'visio_client'))[0].args).toEqual({ numero: '+33612345678', canal: 'sms' });
    expect((await commandes(page, 'ouvrir_salle_visio'))[0].args).toMatchObject({ appel: null, audioSeul: false, espace: 'poste', tenir: ['a1'] });
    expect(await commandes(page, 'attente')).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
