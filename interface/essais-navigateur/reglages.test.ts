import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, commandes, defautsAxe, type Journal, medias, navigateur, origine, ouvrir, preparerBanc, suivreTextes, lignesAffichees } from './banc';

preparerBanc(medias);

type Sim = { journal: Journal; couperReseau(c: boolean): void; executer(n: string, a?: unknown): Promise<unknown>; etat: Record<string, Record<string, unknown>> };
const journal = async (page: Page, cmd: string) => (await commandes(page, cmd)).map((j) => j.args);
const ecrituresPreferences = async (page: Page) => (await journal(page, 'v2_requete')).filter((a) => a.methode === 'POST' && a.chemin === '/postes/v2/preferences').map((a) => a.corps);
const couper = (page: Page, c: boolean) => page.evaluate((x) => (window as unknown as { __tarvenn: Sim }).__tarvenn.couperReseau(x), c);

async function parametres(page: Page, requete = ''): Promise<void> {
  await page.goto(`${origine}/?scene=repos${requete}`);
  await page.locator('.coquille').waitFor();
  await page.keyboard.press('Control+,');
  await page.getByRole('heading', { name: 'Paramètres' }).waitFor();
}

async function section(page: Page, nom: string): Promise<void> {
  await page.getByRole('button', { name: /^Poste et standard/ }).click();
  await page.getByRole('heading', { name: 'Poste et standard' }).waitFor();
  await page.getByRole('button', { name: nom, exact: true }).click();
}

describe('settings on the simulator', () => {
  test('the index: its groups, the station subtitle, and rows disabled without their feature', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await page.getByRole('button', { name: /^Poste et standard\s*Poste 204 · connecté$/ }).waitFor();
    await page.getByRole('button', { name: /^Ne pas déranger\s*Lundi au vendredi · 22 h – 6 h$/ }).waitFor();
    await page.getByRole('button', { name: /^Protéger Tarvenn/ }).waitFor();
    expect(await page.getByRole('button', { name: /^Message d'absence\s*Désactivé$/ }).isEnabled()).toBe(true);
    await capturer(page, 'reglages-index');

    await parametres(page, '&capacites=aucune');
    // Each greyed row says why.
    for (const [nom, raison] of [
      [/^Ne pas déranger/, "Le mode Ne pas déranger n'est pas encore disponible sur votre service."],
      [/^Message d'absence/, "Le message d'absence n'est pas encore disponible sur votre service."],
      [/^Réponses rapides/, 'Les réponses rapides ne sont pas encore disponibles sur votre service.'],
      [/^Étiquettes/, 'Les étiquettes ne sont pas encore disponibles sur votre service.'],
      [/^Appareils/, "L'espace Personnel chiffré n'est pas encore disponible sur votre service."],
    ] as const) {
      const rangee = page.getByRole('button', { name: nom });
      expect(await rangee.isDisabled(), String(nom)).toBe(true);
      expect(await rangee.locator('.detail-ligne').textContent(), String(nom)).toBe(raison);
    }
    await page.getByRole('button', { name: /^Confidentialité/ }).click();
    await page.getByRole('switch', { name: /^Protéger Tarvenn/ }).waitFor();
    expect(await page.getByRole('region', { name: 'Ce que les autres voient' }).count()).toBe(0);

    // Without the practice-management link, its section is not offered.
    await page.goto(`${origine}/?scene=sans-dorsaline`);
    await page.locator('.coquille').waitFor();
    await page.keyboard.press('Control+,');
    await page.getByRole('button', { name: /^Poste et standard/ }).click();
    await page.getByRole('button', { name: 'Diagnostic', exact: true }).waitFor();
    expect(await page.getByRole('button', { name: 'Dorsaline', exact: true }).count()).toBe(0);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('pairing an unpaired station: refusal keeps the code, success shows the result; manual account is nested', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=non-configure`);
    await page.locator('.coquille').waitFor();
    await page.keyboard.press('Control+,');
    await page.getByRole('button', { name: /^Poste et standard\s*Ce poste · non relié$/ }).click();
    // Not yet paired: the reception section opens at once.
    await page.getByRole('heading', { name: 'Réception des appels' }).waitFor();
    await page.getByText('Aucun standard saisi').waitFor();
    const code = page.getByLabel('Code du standard (commence par QOR-)');
    await code.fill('qor-12');
    expect(await code.inputValue()).toBe('QOR-12');
    await page.getByRole('button', { name: 'Appairer ce poste' }).click();
    await page.getByRole('alert').getByText("Ce n'est pas un code d'appairage (par exemple QOR-A73B-K9QX).").waitFor();
    expect(await code.inputValue()).toBe('QOR-12');
    // Back from the section: the list of sections, not the section again.
    await page.getByRole('button', { name: 'Retour' }).click();
    await page.getByRole('heading', { name: 'Poste et standard' }).waitFor();
    await page.waitForTimeout(300);
    expect(await page.getByRole('heading', { name: 'Réception des appels' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Réception des appels', exact: true }).click();

    await page.getByRole('button', { name: 'Saisir le compte à la main' }).click();
    const form = page.getByRole('form', { name: 'Compte du standard' });
    await form.getByLabel('Serveur du standard').fill('standard.cabinet.example');
    await form.getByLabel('Identifiant').fill('204');
    await form.getByLabel('Mot de passe').fill('secret');
    await form.getByRole('button', { name: 'Enregistrer' }).click();
    await form.getByText('Serveur du standard invalide : adresse:port, par exemple 192.0.2.10:5070.').waitFor();
    expect(await form.getByLabel('Identifiant').inputValue()).toBe('204');
    await form.getByLabel('Serveur du standard').fill('standard.cabinet.example:5070');
    await form.getByRole('button', { name: 'Enregistrer' }).click();
    await form.getByText('Standard enregistré dans le coffre de ce poste.').waitFor();
    expect((await journal(page, 'enregistrer_compte_standard')).at(-1)).toEqual({ compte: { serveur: 'standard.cabinet.example:5070', utilisateur: '204', motDePasse: 'secret' } });
    await page.getByText('Connecté au standard').waitFor();
    await contexte.close();

    const autre = await ouvrir(navigateur, origine);
    await autre.page.goto(`${origine}/?scene=appairage`);
    await autre.page.locator('.coquille').waitFor();
    await autre.page.keyboard.press('Control+,');
    await autre.page.getByRole('button', { name: /^Poste et standard/ }).click();
    await autre.page.getByRole('button', { name: 'Le cabinet ne l’a pas nommé ? Donner votre nom' }).click();
    await autre.page.getByLabel('Votre nom').fill('Morgane');
    await autre.page.getByLabel('Code du standard (commence par QOR-)').fill('qor-a73b-k9qx');
    await autre.page.getByRole('button', { name: 'Appairer ce poste' }).click();
    await lignesAffichees(autre.page).getByText('Poste « Poste Morgane » appairé au standard de Cabinet Lemaout (Quimper, Brest)').waitFor();
    await lignesAffichees(autre.page).getByText('Fiche client Dorsaline reliée à Cabinet Lemaout : elle s’ouvrira pendant les appels.').waitFor();
    expect(await journal(autre.page, 'appairer_poste')).toEqual([{ code: 'QOR-A73B-K9QX', nom: 'Morgane' }]);
    await autre.contexte.close();
  });

  test('lines: unticking the last one shows the red warning; a declared station shows the console text', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await section(page, 'Réception des appels');
    const lignes = page.getByRole('region', { name: 'Mes lignes' });
    await lignes.getByLabel('Recevoir les appels de Quimper').uncheck();
    await lignes.getByText('Ne sonne plus pour cette agence').waitFor();
    expect(await lignes.getByText('Toutes les lignes sont coupées').count()).toBe(0);
    await lignes.getByLabel('Recevoir les appels de Brest').uncheck();
    await lignes.getByRole('alert').getByText('Toutes les lignes sont coupées : ce poste ne reçoit plus aucun appel du standard.').waitFor();
    expect(await journal(page, 'basculer_ligne_poste')).toEqual([
      { etablissement: 'quimper', active: false },
      { etablissement: 'brest', active: false },
    ]);
    await couper(page, true);
    await lignes.getByLabel('Recevoir les appels de Brest').click();
    await lignes.getByText("Le standard ne répond pas : votre choix n'est pas enregistré, réessayez.").waitFor();
    await contexte.close();

    const declare = await ouvrir(navigateur, origine);
    await declare.page.goto(`${origine}/?scene=poste-declare`);
    await declare.page.locator('.coquille').waitFor();
    await declare.page.keyboard.press('Control+,');
    await section(declare.page, 'Réception des appels');
    await declare.page.getByRole('region', { name: 'Mes lignes' }).getByText('Ce poste est déclaré par le cabinet : ses lignes se règlent dans la console.').waitFor();
    expect(await declare.page.locator('.message-passant').count()).toBe(0);
    await declare.contexte.close();
  });

  test('the switch out of reach: the engine\'s reason in the status, the lines read again by "Réessayer", never a choice the user did not make', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await couper(page, true);
    await page.getByRole('button', { name: /^Poste et standard/ }).click();
    await page.locator('.statut-poste').getByText('Le standard ne répond pas.').waitFor();
    await page.getByRole('button', { name: 'Réception des appels', exact: true }).click();
    const lignes = page.getByRole('region', { name: 'Mes lignes' });
    await lignes.getByRole('alert').getByText('Le standard ne répond pas : vos lignes n’ont pas pu être lues.').waitFor();
    expect(await page.getByText(/votre choix/).count()).toBe(0);
    await couper(page, false);
    await lignes.getByRole('button', { name: 'Réessayer' }).click();
    await lignes.getByLabel('Recevoir les appels de Quimper').waitFor();
    expect(await lignes.getByRole('alert').count()).toBe(0);
    expect((await journal(page, 'lignes_poste')).length).toBe(2);
    await contexte.close();
  });

  test('Dorsaline: an empty key erases it, the test sends the number, the relay link carries the address', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await section(page, 'Dorsaline');
    await page.getByRole('button', { name: 'Enregistrer la clé' }).click();
    await lignesAffichees(page).getByText('Clé effacée : seul le numéro s’affichera.').waitFor();
    await page.getByLabel('Numéro à tester').fill('0262 00 11 22');
    await page.getByRole('button', { name: 'Tester' }).click();
    await lignesAffichees(page).getByText("Aucune clé d'API n'est enregistrée.").waitFor();
    await page.getByLabel('Clé d’API').fill('cle-dorsaline-123');
    await page.getByRole('button', { name: 'Enregistrer la clé' }).click();
    await lignesAffichees(page).getByText('Clé enregistrée dans le coffre de ce poste.').waitFor();
    await page.getByRole('button', { name: 'Tester' }).click();
    await lignesAffichees(page).getByText('Dorsaline répond : Annaïg Cornec · Quimper').waitFor();
    expect(await journal(page, 'enregistrer_cle_identification')).toEqual([{ cle: '' }, { cle: 'cle-dorsaline-123' }]);
    expect((await journal(page, 'tester_identification')).at(-1)).toEqual({ numero: '0262 00 11 22' });
    await page.getByRole('button', { name: 'Délier ce poste' }).click();
    await lignesAffichees(page).getByText('La fiche client ne s’ouvrira plus sur ce poste.').waitFor();

    const relier = page.getByRole('form', { name: 'Relier à Dorsaline' });
    await relier.getByLabel('Adresse du cabinet').fill('cabinet.dorsaline.example');
    await relier.getByLabel('Code à 8 caractères').fill('0000k7qm');
    expect(await relier.getByLabel('Code à 8 caractères').inputValue()).toBe('0000-K7QM');
    await relier.getByRole('button', { name: 'Relier à Dorsaline' }).click();
    await lignesAffichees(page).getByText('Code inconnu, expiré ou déjà utilisé. Générez-en un nouveau dans Dorsaline.').waitFor();
    expect(await relier.getByLabel('Adresse du cabinet').inputValue()).toBe('cabinet.dorsaline.example');
    await relier.getByLabel('Code à 8 caractères').fill('K7QM3XHD');
    await relier.getByRole('button', { name: 'Relier à Dorsaline' }).click();
    await page.getByText('Ce poste est relié au cabinet Cabinet Lemaout.').waitFor();
    expect(await journal(page, 'appairer')).toEqual([
      { domaine: 'cabinet.dorsaline.example', code: '0000-K7QM' },
      { domaine: 'cabinet.dorsaline.example', code: 'K7QM-3XHD' },
    ]);
    await contexte.close();
  });

  test('audio: out-of-range volume and gain are not sent; the ring pattern and quiet hours are written; the meter moves', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await page.getByRole('button', { name: 'Audio et appels', exact: true }).click();
    await page.getByRole('heading', { name: 'Audio et appels' }).waitFor();
    const cas: [string, string, boolean][] = [
      ['Volume de la sonnerie (%)', '150', false],
      ['Volume de la sonnerie (%)', '33', false],
      ['Volume de la sonnerie (%)', '45', true],
      ['Gain du micro (dB)', '-13', false],
      ['Gain du micro (dB)', '-12', true],
    ];
    for (const [champ, valeur, envoye] of cas) {
      const avant = (await journal(page, 'modifier_reglages')).length;
      await page.getByLabel(champ).fill(valeur);
      await page.getByLabel(champ).press('Tab');
      if (!envoye) await page.getByText('la valeur n’est pas enregistrée').first().waitFor();
      else await page.waitForFunction((n) => (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.filter((j) => j.cmd === 'modifier_reglages').length > n, avant);
      expect((await journal(page, 'modifier_reglages')).length - avant, `${champ} ${valeur}`).toBe(envoye ? 1 : 0);
    }
    expect((await journal(page, 'modifier_reglages')).map((a) => a.reglages)).toEqual([{ volumeSonnerie: 45 }, { gainMicro: -12 }]);
    await page.getByRole('combobox', { name: /^Sonnerie/ }).selectOption('douce');
    await page.getByRole('button', { name: 'Essayer' }).click();
    await page.getByRole('switch', { name: /^Heures calmes/ }).check();
    expect((await journal(page, 'modifier_reglages')).slice(-2).map((a) => a.reglages)).toEqual([{ sonnerieMotif: 'douce' }, { heuresCalmes: { actif: true, debut: '20:00', fin: '07:00' } }]);
    await page.getByRole('combobox', { name: 'Micro', exact: true }).selectOption('micro-integre');
    expect((await journal(page, 'modifier_reglages')).at(-1)?.reglages).toEqual({ peripheriques: { micro: 'micro-integre' } });

    await page.getByRole('button', { name: 'Tester mon micro' }).click();
    const jauge = page.getByRole('meter', { name: 'Niveau du micro' });
    await page.waitForFunction(() => Number(document.querySelector('[role="meter"]')?.getAttribute('aria-valuenow')) > 0, undefined, { timeout: 10_000 });
    const valeurs = new Set<string | null>();
    for (let k = 0; k < 40 && valeurs.size < 2; k++) {
      valeurs.add(await jauge.getAttribute('aria-valuenow'));
      await page.waitForTimeout(50);
    }
    expect(valeurs.size).toBeGreaterThan(1);
    await page.getByRole('button', { name: 'Arrêter le test' }).click();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('outgoing account: a refusal keeps the fields, then its registration state; diagnostic keep-alive within bounds', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await section(page, 'Appels sortants');
    const carte = page.getByRole('region', { name: 'Compte d’émission' });
    await carte.getByText('Aucun compte d’émission').waitFor();
    const form = page.getByRole('form', { name: 'Compte d’émission d’un autre opérateur' });
    await form.getByLabel('Utilisateur SIP').fill('0262001122');
    await form.getByLabel('Domaine SIP').fill('sip.operateur.example');
    await form.getByRole('button', { name: 'Enregistrer le compte' }).click();
    await form.getByRole('alert').getByText('Le mot de passe SIP est obligatoire.').waitFor();
    expect(await form.getByLabel('Domaine SIP').inputValue()).toBe('sip.operateur.example');
    await form.getByLabel('Mot de passe SIP').fill('secret');
    await form.getByRole('button', { name: 'Enregistrer le compte' }).click();
    await form.getByText('Compte enregistré dans le trousseau de session.', { exact: true }).waitFor();
    await carte.getByText('0262001122@sip.operateur.example').waitFor();
    await carte.getByText('Inscrit', { exact: true }).waitFor();
    // Once registered, nothing on the screen still says the registration is going on.
    expect(await page.getByText(/Inscription en cours/).count()).toBe(0);
    expect((await journal(page, 'enregistrer_compte_sip')).at(-1)).toEqual({
      compte: { utilisateur: '0262001122', motDePasse: 'secret', domaine: 'sip.operateur.example', proxy: '', identifiantAuth: '', nomAffiche: '', transport: 'udp' },
    });
    await page.getByText('Les numéros d’urgence (15, 17, 18, 112, 114…) sont toujours composés.').waitFor();
    await form.getByRole('button', { name: 'Oublier le compte' }).click();
    await carte.getByText('Aucun compte d’émission').waitFor();

    await page.getByRole('button', { name: 'Retour' }).click();
    await page.getByRole('button', { name: 'Diagnostic', exact: true }).click();
    await page.getByText('Aucun (non fourni par le standard)').waitFor();
    await page.getByText('Identifiants techniques').click();
    await page.getByText('204@standard.tarvenn.example').waitFor();
    const maintien = page.getByLabel('Maintien de la connexion (s)');
    await maintien.fill('700');
    await maintien.press('Tab');
    await lignesAffichees(page).getByText('la valeur n’est pas enregistrée').waitFor();
    await maintien.fill('30');
    await maintien.press('Tab');
    await page.waitForFunction(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.journal.some((j) => j.cmd === 'modifier_reglages'));
    expect((await journal(page, 'modifier_reglages')).map((a) => a.reglages)).toEqual([{ reseau: { keepalive: 30 } }]);
    await contexte.close();
  });

  test('transfers: the whole list is written each time; a number already present is refused and the fields stay', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await section(page, 'Transferts');
    const form = page.getByRole('form', { name: 'Ajouter un destinataire' });
    const ajouter = async (nom: string, numero: string, genre = 'conseiller') => {
      await form.getByLabel('Nom').fill(nom);
      await form.getByLabel('Poste ou numéro').fill(numero);
      await form.getByLabel('C’est').selectOption(genre);
      await form.getByRole('button', { name: 'Ajouter' }).click();
    };
    await ajouter('Mme Tanguy, Agence Sud', '0262 00 00 10', 'agence');
    await page.getByRole('button', { name: 'Retirer Mme Tanguy, Agence Sud' }).waitFor();
    await ajouter('Loïc Guillou', '12');
    await page.getByRole('button', { name: 'Retirer Loïc Guillou' }).waitFor();
    for (const numero of ['0262000010', '201']) {
      await ajouter('Doublon', numero);
      await page.getByRole('alert').getByText('Ce poste ou ce numéro est déjà dans l’annuaire.').waitFor();
      expect(await form.getByLabel('Poste ou numéro').inputValue()).toBe(numero);
    }
    await page.getByRole('button', { name: 'Retirer Mme Tanguy, Agence Sud' }).click();
    await page.getByRole('button', { name: 'Retirer Mme Tanguy, Agence Sud' }).waitFor({ state: 'detached' });
    expect((await journal(page, 'modifier_reglages')).map((a) => a.reglages)).toEqual([
      { annuaireTransfert: [{ nom: 'Mme Tanguy, Agence Sud', numero: '0262 00 00 10', genre: 'agence' }] },
      {
        annuaireTransfert: [
          { nom: 'Mme Tanguy, Agence Sud', numero: '0262 00 00 10', genre: 'agence' },
          { nom: 'Loïc Guillou', numero: '12', genre: 'conseiller' },
        ],
      },
      { annuaireTransfert: [{ nom: 'Loïc Guillou', numero: '12', genre: 'conseiller' }] },
    ]);
    await contexte.close();
  });

  test('recording locked by the firm; general: shortcuts with this desktop’s names, forwarding refused keeps the number', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await page.evaluate(async () => {
      const sim = (window as unknown as { __tarvenn: Sim }).__tarvenn;
      sim.etat.annuaire.enregistrementCabinet = 'toujours';
      await sim.executer('etat');
    });
    await section(page, 'Enregistrement');
    await page.getByText('Réglé par le cabinet : pour le changer, demandez-le au cabinet.').waitFor();
    for (const nom of ['Toujours', 'À la demande', 'Jamais']) expect(await page.getByRole('radio', { name: new RegExp(`^${nom}`) }).isDisabled(), nom).toBe(true);
    expect(await page.getByRole('radio', { name: /^Toujours/ }).isChecked()).toBe(true);

    await page.getByRole('button', { name: 'Retour' }).click();
    await page.getByRole('button', { name: 'Général', exact: true }).click();
    await page.getByRole('heading', { name: 'Notifications et général' }).waitFor();
    const raccourcis = page.getByRole('region', { name: 'Raccourcis globaux' });
    await raccourcis.getByText('Ctrl+Alt+D').waitFor();
    await raccourcis.getByRole('button', { name: 'Changer le raccourci Muet' }).click();
    await page.keyboard.press('Control+Shift+U');
    await raccourcis.getByText('Ctrl+Maj+U').waitFor();
    expect(await raccourcis.locator('text=⌘').count()).toBe(0);
    expect((await journal(page, 'modifier_reglages')).at(-1)?.reglages).toEqual({ raccourcis: { muet: 'Ctrl+Shift+U' } });
    await page.getByRole('switch', { name: /^Démarrer au démarrage de l'ordinateur/ }).check();
    expect((await journal(page, 'modifier_reglages')).at(-1)?.reglages).toEqual({ demarrerAvecWindows: true });
    const renvoi = page.getByLabel('Renvoi des appels');
    await renvoi.fill('06 AB');
    await renvoi.press('Enter');
    await page.getByRole('alert').getByText('Numéro invalide.').waitFor();
    expect(await renvoi.inputValue()).toBe('06 AB');
    expect(await journal(page, 'renvoi')).toEqual([{ numero: '06 AB' }]);
    await contexte.close();
  });

  test('privacy: "Vu" writes the inverse; a refused write keeps the previous value', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await page.getByRole('button', { name: /^Confidentialité/ }).click();
    const vu = page.getByRole('switch', { name: /^Vu/ });
    await page.waitForFunction(() => !document.querySelector('input[role="switch"]')?.hasAttribute('disabled'));
    expect(await vu.isChecked()).toBe(true);
    await vu.uncheck();
    await page.waitForFunction(() => !(document.querySelector('input[role="switch"]') as HTMLInputElement)?.checked);
    expect(await ecrituresPreferences(page)).toEqual([{ cle: 'confidentialite', valeur: { masquerVu: true, masquerEnLigne: false } }]);
    await couper(page, true);
    await vu.click();
    await page.getByRole('alert').getByText('Le service ne répond pas.').waitFor();
    expect(await vu.isChecked()).toBe(false);

    // Turning the lock on asks how: the session password confirms it.
    await page.getByRole('switch', { name: /^Protéger Tarvenn/ }).click();
    await page.getByRole('dialog', { name: "Verrouiller l'app" }).getByRole('button', { name: 'Mot de passe de session' }).click();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('tarvenn.v2.reglages-appareil') ?? '{}')?.verrou?.actif === true);
    expect((await journal(page, 'biometrie_confirmer')).at(-1)).toEqual({ raison: 'Activer le verrouillage de Tarvenn' });
    expect(await page.getByRole('switch', { name: /^Protéger Tarvenn/ }).isChecked()).toBe(true);
    await contexte.close();
  });

  test('do not disturb at 360 px: a range added from the keyboard leaves "Ajouter" focused in sight, above the tab bar', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 360, 700);
    await parametres(page);
    await page.getByRole('button', { name: /^Ne pas déranger/ }).click();
    const horaires = page.getByRole('region', { name: 'Horaires' });
    await horaires.getByText("Jusqu'au lendemain").waitFor();
    const form = page.getByRole('form', { name: 'Ajouter une plage' });
    const ajouter = form.getByRole('button', { name: 'Ajouter' });
    for (const jour of ['Sam.', 'Dim.']) {
      await form.getByRole('button', { name: jour }).click();
      await ajouter.focus();
      await page.keyboard.press('Enter');
      await expect.poll(() => horaires.locator('.ligne-plage').count()).toBe(jour === 'Sam.' ? 2 : 3);
      await expect
        .poll(() =>
          ajouter.evaluate((el) => {
            const r = el.getBoundingClientRect();
            const dessus = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return el === document.activeElement && r.top >= 0 && r.bottom <= window.innerHeight && !!dessus && el.contains(dessus);
          }),
        )
        .toBe(true);
    }
    await contexte.close();
  });

  test('do not disturb: a malformed range is dropped, every change writes the whole value', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await page.getByRole('button', { name: /^Ne pas déranger/ }).click();
    const horaires = page.getByRole('region', { name: 'Horaires' });
    await horaires.getByText("Jusqu'au lendemain").waitFor();
    expect(await horaires.locator('.ligne-plage').count()).toBe(1);
    const form = page.getByRole('form', { name: 'Ajouter une plage' });
    await form.getByRole('button', { name: 'Sam.' }).click();
    await form.getByRole('button', { name: 'Dim.' }).click();
    await form.getByRole('button', { name: 'Ajouter' }).click();
    await horaires.getByText('Sam., Dim.').waitFor();
    await page.getByRole('switch', { name: /^Appels répétés/ }).check();
    const ecrites = await ecrituresPreferences(page);
    const fuseau = ((ecrites[0] as { valeur: { fuseau: string } }).valeur.fuseau);
    expect(ecrites).toEqual([
      {
        cle: 'nePasDeranger',
        valeur: {
          actif: true,
          plages: [
            { jours: [1, 2, 3, 4, 5], de: '22:00', a: '06:00' },
            { jours: [6, 7], de: '12:00', a: '13:30' },
          ],
          fuseau,
          laisserPasser: { equipe: true, appelsRepetes: false },
        },
      },
      {
        cle: 'nePasDeranger',
        valeur: {
          actif: true,
          plages: [
            { jours: [1, 2, 3, 4, 5], de: '22:00', a: '06:00' },
            { jours: [6, 7], de: '12:00', a: '13:30' },
          ],
          fuseau,
          laisserPasser: { equipe: true, appelsRepetes: true },
        },
      },
    ]);
    await page.getByRole('button', { name: 'Revenir aux heures du cabinet' }).click();
    await horaires.getByText('Sam. 13 h 30 – lun. 7 h').waitFor();
    await contexte.close();
  });

  test('away message: its checks keep the text typed; a valid one is written whole', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await page.getByRole('button', { name: /^Message d'absence/ }).click();
    const texte = page.getByLabel('Réponse envoyée');
    expect(await texte.inputValue()).toBe('Bonjour, je suis absente en ce moment. Je vous réponds dès mon retour.');
    await page.getByRole('switch', { name: "Activer le message d'absence" }).check();
    await texte.fill('x'.repeat(1001));
    await page.getByRole('button', { name: 'Enregistrer' }).click();
    await page.getByRole('alert').getByText('La réponse fait 1 000 caractères au plus.').waitFor();
    expect((await texte.inputValue()).length).toBe(1001);
    await texte.fill('De retour lundi.');
    await page.getByRole('radio', { name: "Programmé, s'arrête seul" }).check();
    const choisir = async (nom: string, valeur: string) => {
      await page.getByRole('button', { name: new RegExp(`^${nom}`) }).click();
      const g = page.getByRole('group', { name: `${nom} · Date et heure` });
      await g.getByLabel('Date et heure').fill(valeur);
      await g.getByRole('button', { name: 'Valider' }).click();
    };
    await choisir('Début', '2031-05-10T09:00');
    await choisir('Fin', '2031-05-09T09:00');
    await page.getByRole('button', { name: 'Enregistrer' }).click();
    await page.getByRole('alert').getByText('La fin doit suivre le début.').waitFor();
    expect(await ecrituresPreferences(page)).toEqual([]);
    await choisir('Fin', '2031-05-12T18:30');
    await page.getByRole('button', { name: 'Enregistrer' }).click();
    await page.getByRole('status').getByText('Dès le 10 mai, 9 h').waitFor();
    const [ecrite] = (await ecrituresPreferences(page)) as { cle: string; valeur: Record<string, unknown> }[];
    expect(ecrite.cle).toBe('absence');
    expect(ecrite.valeur).toMatchObject({ actif: true, texte: 'De retour lundi.', mode: 'toujours', envoyerA: { clients: true, horsContacts: true, collegues: false } });
    await contexte.close();
  });

  test('the lock code: three steps, a mismatch and a weak code return to the new code, a wrong current code to its step', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await parametres(page);
    await page.getByRole('button', { name: /^Protéger Tarvenn/ }).click();
    await page.getByRole('button', { name: /^Code Tarvenn\s*Non défini$/ }).click();
    await page.getByRole('button', { name: 'Définir un code à 4 chiffres' }).click();
    const saisir = async (champ: string, code: string, bouton: string) => {
      await page.getByLabel(champ, { exact: true }).fill(code);
      await page.getByRole('button', { name: bouton }).click();
    };
    await saisir('Code', '4827', 'Continuer');
    await saisir('Confirmer le code', '4828', 'Enregistrer le code');
    await lignesAffichees(page).getByText('Les deux codes ne sont pas identiques. Recommencez.').waitFor();
    await page.getByRole('heading', { name: 'Choisissez un nouveau code à 4 chiffres' }).waitFor();
    await saisir('Code', '1111', 'Continuer');
    await saisir('Confirmer le code', '1111', 'Enregistrer le code');
    await lignesAffichees(page).getByText('Code trop simple, choisissez-en un autre').waitFor();
    await page.getByRole('heading', { name: 'Choisissez un nouveau code à 4 chiffres' }).waitFor();
    await saisir('Code', '4827', 'Continuer');
    await saisir('Confirmer le code', '4827', 'Enregistrer le code');
    await page.getByRole('button', { name: 'Changer le code' }).waitFor();
    const appareil = await page.evaluate(() => JSON.parse(localStorage.getItem('tarvenn.v2.reglages-appareil') ?? '{}'));
    expect(appareil.verrou.actif).toBe(true);

    await page.getByRole('button', { name: 'Changer le code' }).click();
    await saisir('Code actuel', '0001', 'Continuer');
    await saisir('Code', '5938', 'Continuer');
    await saisir('Confirmer le code', '5938', 'Enregistrer le code');
    await lignesAffichees(page).getByText("Le code actuel n'est pas le bon.").waitFor();
    await page.getByRole('heading', { name: 'Saisissez votre code actuel' }).waitFor();
    expect((await journal(page, 'code_app_definir')).every((a) => (a as unknown) === '[masqué]')).toBe(true);
    await contexte.close();
  });

  test('starred messages and notes to self: removing one, adding a note, and the notice without the feature', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.locator('.rail').getByRole('button', { name: 'Appels' }).click();
    await page.getByRole('button', { name: 'Favoris', exact: true }).click();
    await page.getByRole('heading', { name: "Messages marqués d'une étoile" }).waitFor();
    await page.getByRole('button', { name: 'Ouvrir le message de Yann Kerbrat' }).waitFor();
    await page.getByRole('button', { name: 'Retirer des favoris' }).first().click();
    await lignesAffichees(page).getByText('Retiré des favoris.').waitFor();
    expect(await page.getByRole('button', { name: 'Ouvrir le message de Morgane Le Goff' }).count()).toBe(0);
    const ecrites = (await journal(page, 'v2_requete')).filter((a) => a.methode === 'POST' && a.chemin === '/postes/v2/messages/favori');
    expect(ecrites.map((a) => a.corps)).toEqual([{ message: 'm-fav-1', actif: false }]);

    await page.getByRole('button', { name: /^Notes à moi-même/ }).click();
    await page.getByText('Penser au dossier Cornec.').waitFor();
    await page.getByLabel('Note', { exact: true }).fill('Relancer l’agence Sud.');
    await page.getByRole('button', { name: 'Enregistrer la note' }).click();
    await page.locator('.bulle-note').getByText('Relancer l’agence Sud.').waitFor();
    // A file, then a voice note, each uploaded into the notes thread and named by its note.
    await page.getByLabel('Joindre des fichiers').setInputFiles({ name: 'attestation.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 attestation') });
    await page.getByRole('button', { name: 'Enregistrer la note' }).click();
    await page.locator('.bulle-note').getByText('attestation.pdf').waitFor();
    await page.getByRole('button', { name: 'Note vocale' }).click();
    await page.getByRole('dialog', { name: 'Micro' }).getByRole('button', { name: 'Autoriser' }).click();
    await page.getByRole('group', { name: 'Enregistrement en cours' }).waitFor();
    await page.waitForTimeout(1500);
    await page.getByRole('button', { name: 'Envoyer le vocal' }).click();
    await page.locator('.bulle-note').getByRole('button', { name: 'Écouter le message vocal' }).waitFor();
    const notes = (await journal(page, 'v2_requete')).filter((a) => a.chemin === '/postes/v2/conversation/envoyer').map((a) => a.corps as { televersements?: unknown[] });
    expect(notes.map((n) => n.televersements?.length ?? 0)).toEqual([0, 1, 1]);
    await couper(page, true);
    await page.getByLabel('Note', { exact: true }).fill('Hors réseau');
    await page.getByRole('button', { name: 'Enregistrer la note' }).click();
    await page.getByRole('alert').getByText('Le service ne répond pas.').waitFor();
    expect(await page.getByLabel('Note', { exact: true }).inputValue()).toBe('Hors réseau');
    expect(erreurs).toEqual([]);
    await contexte.close();

    const sans = await ouvrir(navigateur, origine);
    await sans.page.goto(`${origine}/?scene=repos&capacites=aucune`);
    await sans.page.locator('.rail').getByRole('button', { name: 'Appels' }).click();
    await sans.page.getByRole('button', { name: 'Favoris', exact: true }).click();
    await sans.page.getByText("La liste des favoris n'est pas encore disponible sur votre service.").waitFor();
    await sans.contexte.close();
  });

  test.each([1100, 360])('at %i px the files and voice notes kept in the notes to self open and play as in the other threads', async (largeur) => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, largeur, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Appels' }).click();
    await page.getByRole('button', { name: 'Favoris', exact: true }).click();
    await page.getByRole('button', { name: /^Notes à moi-même/ }).click();
    await page.getByText('Penser au dossier Cornec.').waitFor();
    await page.getByLabel('Joindre des fichiers').setInputFiles({ name: 'attestation.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 attestation') });
    await page.getByRole('button', { name: 'Enregistrer la note' }).click();
    await page.getByRole('button', { name: 'Note vocale' }).click();
    await page.getByRole('dialog', { name: 'Micro' }).getByRole('button', { name: 'Autoriser' }).click();
    await page.getByRole('group', { name: 'Enregistrement en cours' }).waitFor({ timeout: 8000 });
    await page.waitForTimeout(1500);
    await page.getByRole('button', { name: 'Envoyer le vocal' }).click();

    const fichier = page.locator('.bulle-note').getByRole('button', { name: /^attestation\.pdf · / });
    const telechargement = page.waitForEvent('download');
    await fichier.click();
    expect((await telechargement).suggestedFilename()).toBe('attestation.pdf');
    const vocal = page.locator('.bulle-note .vocal');
    const lecture = await suivreTextes(vocal.locator('button.rond'));
    await vocal.getByRole('button', { name: 'Écouter le message vocal' }).click();
    await lecture('Mettre en pause');
    expect((await commandes(page, 'v2_lire_piece')).map((j) => j.args.url)).toEqual(['/v2/piece/note-2-1', '/v2/piece/note-3-1']);
    expect(await defautsAxe(page)).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('no horizontal overflow at 360 px in the settings screens', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 360, 700);
    await page.goto(`${origine}/?scene=repos`);
    await page.locator('.coquille').waitFor();
    await page.keyboard.press('Control+,');
    await page.getByRole('heading', { name: 'Paramètres' }).waitFor();
    const deborde = () => page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth + 1);
    const verifier = async (quoi: string) => {
      await page.waitForTimeout(150);
      expect(await deborde(), quoi).toBe(false);
    };
    const retour = () => page.getByRole('button', { name: 'Retour' }).first().click();
    await verifier('Paramètres');
    await page.getByRole('button', { name: /^Poste et standard/ }).click();
    await verifier('Poste et standard');
    // The recording section belongs to the desktop layout.
    expect(await page.getByRole('button', { name: 'Enregistrement', exact: true }).count()).toBe(0);
    for (const nom of ['Réception des appels', 'Appels sortants', 'Dorsaline', 'Audio', 'Transferts', 'Diagnostic', 'Général']) {
      await page.getByRole('button', { name: nom, exact: true }).click();
      await verifier(nom);
      await retour();
    }
    await retour();
    for (const nom of [/^Confidentialité/, /^Ne pas déranger/, /^Message d'absence/]) {
      await page.getByRole('button', { name: nom }).click();
      await verifier(String(nom));
      await retour();
    }
    await page.getByRole('button', { name: /^Protéger Tarvenn/ }).click();
    await page.getByRole('button', { name: /^Code Tarvenn/ }).click();
    await page.getByRole('button', { name: 'Définir un code à 4 chiffres' }).click();
    await verifier('Code Tarvenn');
    await capturer(page, 'reglages-360');
    await contexte.close();
  });
});
