import type { Locator, Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { capturer, journal, navigateur, origine, ouvrir, preparerBanc, requetes } from './banc';

preparerBanc();

const stocke = (page: Page, cle: string) => page.evaluate((k) => localStorage.getItem(k), cle);
const debordement = (page: Page) => page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);

/** From the welcome's first step to its actions. */
async function jusquAuxActions(page: Page) {
  const accueil = page.getByRole('dialog', { name: 'Tarvenn Phone' });
  await accueil.getByRole('button', { name: 'Suivant' }).click();
  await accueil.getByText('Écran 1 sur 3').waitFor();
  await accueil.getByRole('button', { name: 'Passer' }).click();
  return accueil;
}

async function saisirCode(ecran: Locator, code: string) {
  for (let i = 0; i < code.length; i++) await ecran.getByLabel(`Chiffre ${i + 1}`).fill(code[i]);
}

describe('access screens on the simulator', () => {
  test('sign-up at 360 px: the number is normalised, each refusal is shown under its field and the session is stored', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine, 360, 720);
    await page.goto(`${origine}/?scene=non-configure`);
    const accueil = await jusquAuxActions(page);
    await accueil.getByRole('button', { name: 'Créer un compte' }).click();

    const ecran = page.locator('.ecran-acces');
    await ecran.getByRole('button', { name: 'Recevoir le code' }).click();
    await ecran.getByText('Indiquez un numéro de mobile.').waitFor();
    await ecran.getByLabel('Votre numéro de mobile').fill('0692 12 34 56');
    await ecran.getByRole('button', { name: 'Recevoir le code' }).click();
    await ecran.getByText('Code reçu par SMS au 0692 12 34 56').waitFor();
    expect((await requetes(page, '/comptes/v2/code')).map((r) => r.args.corps)).toEqual([{ mobile: '+262692123456' }]);
    await ecran.getByText(/^Rempli tout seul à la réception · renvoyer dans [01]:\d\d$/).waitFor();

    await saisirCode(ecran, '000000');
    await ecran.getByRole('button', { name: 'Continuer' }).click();
    await ecran.getByText("Ce code n'est pas le bon. Vérifiez le SMS et réessayez.").waitFor();
    expect(await ecran.getByLabel('Chiffre 6').inputValue()).toBe('0');
    await saisirCode(ecran, '123456');
    await ecran.getByRole('button', { name: 'Continuer' }).click();

    await ecran.getByText('Votre nom sur Tarvenn').waitFor();
    await ecran.getByLabel('Prénom').fill('Gwénola');
    await ecran.getByLabel('Nom', { exact: true }).fill('Le Bihan');
    expect(await ecran.getByLabel('Identifiant').inputValue()).toBe('@gwenola.lebihan');
    await ecran.getByRole('button', { name: 'Créer mon compte' }).click();
    await ecran.getByText('Cochez les deux cases pour créer le compte.').waitFor();
    expect(await ecran.getByLabel('Prénom').inputValue()).toBe('Gwénola');
    await ecran.getByLabel("J'accepte les conditions d'utilisation").check();
    await ecran.getByLabel('Je déclare avoir 15 ans ou plus.').check();
    expect(await debordement(page)).toBeLessThanOrEqual(0);
    await capturer(page, 'acces-inscription-360');
    await ecran.getByRole('button', { name: 'Créer mon compte' }).click();
    await ecran.getByText('Bienvenue sur Tarvenn').waitFor();

    const verifs = await requetes(page, '/comptes/v2/verifier');
    expect(verifs.at(-1)?.args.corps).toEqual({ mobile: '+262692123456', code: '123456', nom: 'Gwénola Le Bihan', identifiant: 'gwenola.lebihan' });
    const session = (await journal(page)).filter((j) => j.cmd === 'v2_session');
    expect(session).toHaveLength(1);
    expect(session[0].args).toEqual({ jeton: expect.stringMatching(/^sim-jeton-/), compteId: expect.any(String) });
    expect([await stocke(page, 'tarvenn.v2.nomCompte'), await stocke(page, 'tarvenn.v2.identifiant'), await stocke(page, 'tarvenn.v2.mobileVerifie')]).toEqual([
      'Gwénola Le Bihan',
      'gwenola.lebihan',
      '+262692123456',
    ]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('sign-in of a known account: an expired code, then connected; the use chosen for a business opens the trial, then the activation', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=non-configure`);
    const accueil = await jusquAuxActions(page);
    await accueil.getByRole('button', { name: 'Se connecter' }).click();
    const ecran = page.locator('.ecran-acces');
    await ecran.getByLabel('Votre numéro de mobile').fill('06 12 34 56 78');
    await ecran.getByRole('button', { name: 'Recevoir le code' }).click();
    await saisirCode(ecran, '111111');
    await ecran.getByRole('button', { name: 'Continuer' }).click();
    await ecran.getByText('Ce code a expiré ou a déjà servi. Demandez-en un nouveau.').waitFor();
    await saisirCode(ecran, '654321');
    await ecran.getByRole('button', { name: 'Continuer' }).click();
    await ecran.getByText('Vous êtes connecté').waitFor();
    expect(await stocke(page, 'tarvenn.v2.identifiant')).toBe('morgane.legoff');
    await ecran.getByRole('button', { name: 'Continuer' }).click();

    const usage = page.getByRole('dialog', { name: 'Vous utilisez Tarvenn…' });
    await usage.getByRole('button', { name: /Pour votre entreprise/ }).click();
    await usage.getByRole('button', { name: 'Continuer' }).click();
    const essai = page.locator('.ecran-acces');
    await essai.getByRole('heading', { name: 'La démo de Qor' }).waitFor();
    const refus: [string, string][] = [
      ['06 00 00 00 01', 'La démo de Qor est fermée pour le moment. Laissez-nous votre créneau : nous vous rappelons.'],
      ['06 00 00 00 02', "Vous avez déjà essayé Qor deux fois aujourd'hui. Revenez demain, ou laissez-vous rappeler."],
      ['06 00 00 00 03', 'La démo a atteint sa limite du jour. Laissez-vous rappeler : un conseiller vous présente Qor.'],
      ['06 00 00 00 04', "L'appel de démonstration n'a pas pu partir. Réessayez dans un instant."],
      ['06 00 00 00 05', "La démo de Qor n'est pas disponible pour le moment. Laissez-vous rappeler : un conseiller vous la présente."],
    ];
    for (const [numero, texte] of refus) {
      await essai.getByLabel('Votre numéro de mobile').fill(numero);
      await essai.getByRole('button', { name: 'Être appelé par Qor' }).click();
      await essai.getByText(texte).waitFor();
      expect(await essai.getByLabel('Votre numéro de mobile').inputValue()).toBe(numero);
    }
    await essai.getByLabel('Votre numéro de mobile').fill('06 00 00 00 07');
    await essai.getByRole('button', { name: 'Être appelé par Qor' }).click();
    await essai.getByText('Décrochez quand votre téléphone sonne').waitFor();
    expect((await requetes(page, '/api/v1/app/demo')).at(-1)?.args.corps).toEqual({ mobile: '+33600000007' });

    await essai.getByRole('button', { name: 'Activer pour mon entreprise' }).click();
    const activation = page.locator('.ecran-acces');
    const siren = activation.getByLabel('SIREN');
    for (const [texte, attendu] of [
      ['12', 'Un SIREN compte 9 chiffres.'],
      ['000 000 000', 'Aucune entreprise ne porte ce SIREN.'],
      ['111111111', "Cette entreprise est fermée à l'annuaire"],
    ]) {
      await siren.fill(texte);
      await activation.getByRole('button', { name: 'Chercher' }).click();
      await activation.getByText(attendu).waitFor();
      expect(await siren.inputValue()).toBe(texte);
    }
    await siren.fill('552 100 554');
    await activation.getByRole('button', { name: 'Chercher' }).click();
    await activation.getByText("Pré-rempli d'après votre SIREN").waitFor();
    expect(await activation.getByLabel('Raison sociale').inputValue()).toBe('Cabinet Kerlann');
    await activation.getByRole('button', { name: 'Envoyer la demande' }).click();
    await page.getByRole('heading', { name: 'Suivi de votre demande' }).waitFor();
    await page.getByText("Cabinet Kerlann · En cours d'examen").waitFor();
    await page.getByRole('button', { name: 'Annuler la demande' }).click();
    await page.getByRole('status').getByText('Demande annulée.').waitFor();
    await contexte.close();
  });

  test('a taken identifier at sign-up, then the first-sign-in cards in order, each once', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=non-configure`);
    const accueil = await jusquAuxActions(page);
    await accueil.getByRole('button', { name: 'Créer un compte' }).click();
    const ecran = page.locator('.ecran-acces');
    await ecran.getByLabel('Votre numéro de mobile').fill('07 11 22 33 44');
    await ecran.getByRole('button', { name: 'Recevoir le code' }).click();
    await saisirCode(ecran, '123456');
    await ecran.getByRole('button', { name: 'Continuer' }).click();
    await ecran.getByLabel('Prénom').fill('Yann');
    await ecran.getByLabel('Nom', { exact: true }).fill('Kerbrat');
    await ecran.getByLabel('Identifiant').fill('@Pris');
    await ecran.getByLabel("J'accepte les conditions d'utilisation").check();
    await ecran.getByLabel('Je déclare avoir 15 ans ou plus.').check();
    await ecran.getByRole('button', { name: 'Créer mon compte' }).click();
    await ecran.getByText('Le compte est créé ; cet identifiant est déjà pris, choisissez-en un autre.').waitFor();
    await ecran.getByRole('button', { name: 'Continuer' }).click();
    const usage = page.getByRole('dialog', { name: 'Vous utilisez Tarvenn…' });
    await usage.getByRole('button', { name: /Pour un usage personnel/ }).click();
    await usage.getByRole('button', { name: 'Continuer' }).click();

    const carteId = page.getByRole('dialog', { name: 'Votre identifiant' });
    expect(await carteId.getByLabel('Identifiant').inputValue()).toBe('@yann.kerbrat');
    // The suggestion and what is typed are checked with the service once typing pauses.
    await carteId.getByText("Disponible · c'est ce que voient les inconnus").waitFor();
    await carteId.getByLabel('Identifiant').fill('morgane.legoff');
    await carteId.getByText("Cet identifiant n'est pas disponible").waitFor();
    expect((await requetes(page, '/comptes/v2/identite/disponible')).map((r) => (r.args.corps as { identifiant: string }).identifiant).slice(-2)).toEqual(['yann.kerbrat', 'morgane.legoff']);
    await carteId.getByLabel('Identifiant').fill('admin');
    await carteId.getByRole('button', { name: 'Choisir cet identifiant' }).click();
    await carteId.getByText('Cet identifiant est réservé.').waitFor();
    await carteId.getByLabel('Identifiant').fill('yann.k');
    await carteId.getByRole('button', { name: 'Choisir cet identifiant' }).click();
    const protection = page.getByRole('dialog', { name: 'Protéger Tarvenn' });
    await protection.getByText("À l'ouverture, vos discussions restent cachées aux regards.").waitFor();
    expect(await stocke(page, 'tarvenn.v2.identifiant')).toBe('yann.k');
    await protection.getByRole('button', { name: 'Plus tard' }).click();
    const autorisations = page.getByRole('dialog', { name: 'Autorisations' });
    for (const t of ['Notifications', 'Micro', 'Caméra', 'Contacts']) await autorisations.getByText(t, { exact: true }).waitFor();
    await autorisations.getByRole('button', { name: 'Pas maintenant' }).click();
    await autorisations.waitFor({ state: 'detached' });
    expect(await stocke(page, 'tarvenn.v2.protectionProposee')).toBe('1');
    await page.reload();
    await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
    expect(await page.locator('.carte-premiere').count()).toBe(0);
    await contexte.close();
  });

  test('joining a firm: the token is read from a link and a refusal keeps the text', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=non-configure`);
    const accueil = await jusquAuxActions(page);
    await accueil.getByRole('button', { name: 'Rejoindre un cabinet' }).click();
    const ecran = page.locator('.ecran-acces');
    const champ = ecran.getByLabel("Code d'invitation");
    await champ.fill('https://tarvenn.example/i/perime');
    await ecran.getByRole('button', { name: 'Rejoindre' }).click();
    await ecran.getByText("Ce code d'invitation n'est plus valable.").waitFor();
    expect(await champ.inputValue()).toBe('https://tarvenn.example/i/perime');
    await champ.fill('https://tarvenn.example/rejoindre?jeton=Ab_9-x&utm=1');
    await ecran.getByRole('button', { name: 'Rejoindre' }).click();
    await ecran.getByText('Vous avez rejoint Cabinet Kerlann.').waitFor();
    expect((await requetes(page, '/api/v1/app/rejoindre')).map((r) => r.args.corps)).toEqual([{ jeton: 'perime' }, { jeton: 'Ab_9-x' }]);
    await contexte.close();
  });

  test('without the service: the sign-in and the gated screens say so', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=non-configure&capacites=aucune`);
    const accueil = await jusquAuxActions(page);
    await accueil.getByRole('button', { name: 'Rejoindre un cabinet' }).click();
    await page.getByText("Rejoindre un cabinet n'est pas encore disponible sur votre service.").waitFor();
    await page.getByRole('button', { name: 'Retour' }).click();
    // Back on the welcome's step it was left at.
    await accueil.getByRole('button', { name: 'Créer un compte' }).click();
    const ecran = page.locator('.ecran-acces');
    await ecran.getByLabel('Votre numéro de mobile').fill('06 12 34 56 78');
    await ecran.getByRole('button', { name: 'Recevoir le code' }).click();
    await ecran.getByText("L'inscription n'est pas encore disponible sur ce service.").waitFor();
    expect(await ecran.getByLabel('Votre numéro de mobile').inputValue()).toBe('06 12 34 56 78');
    await contexte.close();
  });
});

describe('the welcome of a new user', () => {
  test('its steps with their texts, the keyboard kept inside, and a screen opened from it returns to the same step', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await page.goto(`${origine}/?scene=non-configure`);
    const accueil = page.getByRole('dialog', { name: 'Tarvenn Phone' });
    // The first step says what the program does for a newcomer, firm or not, before the tour.
    await accueil.getByRole('heading', { name: 'Bienvenue sur Tarvenn Phone' }).waitFor();
    expect(await accueil.getByRole('listitem').allTextContents()).toEqual([
      'Les appels de votre cabinetRelié au standard, cet ordinateur sonne, appelle et transfère comme votre poste.',
      'Votre propre ligneSans cabinet, un compte SIP d’un autre opérateur suffit pour appeler et être appelé.',
      'Messages et visiosAvec vos collègues, vos clients et vos proches ; vos échanges personnels sont chiffrés de bout en bout.',
      'L’assistante QorElle décroche quand vous êtes occupé et vous résume l’appel.',
    ]);
    // Tab goes round the welcome's controls and never reaches the shell behind it.
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Tab');
      expect(await page.evaluate(() => !!document.activeElement?.closest('.porte'))).toBe(true);
    }
    await page.keyboard.press('Enter');
    await accueil.getByText('Écran 1 sur 3').waitFor();
    await accueil.getByRole('heading', { name: 'Une personne, un fil' }).waitFor();
    await accueil.getByText("Appels, messages vocaux, visios et messages d'une même personne, au même endroit.").waitFor();
    await page.keyboard.press('ArrowRight');
    await accueil.getByRole('heading', { name: 'Qor répond quand vous ne pouvez pas' }).waitFor();
    await accueil.getByText('Elle décroche, note la demande et vous la résume. Rien ne part sans votre accord.').waitFor();
    await accueil.getByRole('button', { name: 'Suivant' }).click();
    await accueil.getByText('Écran 3 sur 3').waitFor();
    expect(await accueil.getByRole('button', { name: 'Passer' }).count()).toBe(0);
    await accueil.getByRole('button', { name: 'Suivant' }).click();
    await accueil.getByRole('button', { name: 'Créer un compte' }).waitFor();
    await page.keyboard.press('Escape');
    await accueil.getByText('Écran 1 sur 3').waitFor();
    await accueil.getByRole('button', { name: 'Passer' }).click();
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('Shift+Tab');
      expect(await page.evaluate(() => !!document.activeElement?.closest('.porte'))).toBe(true);
    }
    // "Retour" from the screen it opened, then a tab of the rail: the welcome is where it was left.
    await accueil.getByRole('button', { name: 'Rejoindre un cabinet' }).click();
    await page.locator('.ecran-acces').getByRole('button', { name: 'Retour' }).click();
    await accueil.getByRole('button', { name: 'Se connecter' }).waitFor();
    await accueil.getByRole('button', { name: 'Rejoindre un cabinet' }).click();
    await page.locator('.rail').getByRole('button', { name: /Appels/ }).click();
    await accueil.getByRole('button', { name: 'Se connecter' }).waitFor();
    expect(await accueil.getByText('Écran 1 sur 3').count()).toBe(0);
    await contexte.close();
  });

  test('without the account service, from the first screen to the pairing: the code goes to the station pairing', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine, 1100, 700);
    await page.goto(`${origine}/?scene=non-configure&capacites=injoignable`);
    const accueil = await jusquAuxActions(page);
    await accueil.getByText('Un code d’appairage QOR-… relie ce poste au standard du cabinet, même sans le service du compte.').waitFor();
    await accueil.getByRole('button', { name: 'Rejoindre un cabinet' }).click();
    const ecran = page.locator('.ecran-acces');
    await ecran.getByText('Le service ne répond pas. Réessayez dans un instant.').first().waitFor();
    expect(await page.getByText(/pas encore disponible/).count()).toBe(0);
    const champ = ecran.getByLabel("Code d'invitation");
    // An invitation needs the account service: its silence is told as such, and the text stays.
    await champ.fill('https://tarvenn.example/i/Ab_9');
    await ecran.getByRole('button', { name: 'Rejoindre' }).click();
    await ecran.getByRole('alert').getByText('Le service ne répond pas. Réessayez dans un instant.').waitFor();
    expect(await champ.inputValue()).toBe('https://tarvenn.example/i/Ab_9');
    // A pairing code goes to the station's pairing, which speaks to the switch.
    await champ.fill('qor-ab12-cd34');
    await ecran.getByRole('button', { name: 'Rejoindre' }).click();
    await page.getByRole('status').getByText(/Poste « Poste 204 » appairé au standard de Cabinet Lemaout/).waitFor();
    expect((await journal(page)).filter((j) => j.cmd === 'appairer_poste').map((j) => j.args)).toEqual([{ code: 'QOR-AB12-CD34' }]);
    await capturer(page, 'accueil-appairage-hors-service');
    await contexte.close();
  });
});

describe('account screens on the simulator', () => {
  test('profile: identifier rules and refusals, a heavy photo reduced to the limits, the export downloaded', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: 'Mon profil' }).click();
    const ecran = page.locator('.ecran-acces');
    const champ = ecran.getByLabel('Identifiant');
    await champ.fill('@Étoile.Filante!');
    expect(await champ.inputValue()).toBe('@etoile.filante');
    await champ.fill('ab');
    await ecran.getByText('3 caractères au moins').waitFor();
    await champ.fill('pris');
    await ecran.getByRole('button', { name: 'Choisir cet identifiant' }).click();
    await ecran.getByRole('alert').getByText("Cet identifiant n'est pas disponible").waitFor();
    expect(await champ.inputValue()).toBe('@pris');
    await champ.fill('etoile.filante');
    await ecran.getByRole('button', { name: 'Choisir cet identifiant' }).click();
    await page.getByText('Votre identifiant est maintenant @etoile.filante.').waitFor();

    // A 1200 × 800 noisy image weighs far more than the limits once encoded.
    const png = await page.evaluate(() => {
      const t = document.createElement('canvas');
      t.width = 1200;
      t.height = 800;
      const ctx = t.getContext('2d')!;
      const img = ctx.createImageData(t.width, t.height);
      for (let i = 0; i < img.data.length; i++) img.data[i] = (Math.random() * 256) | 0;
      ctx.putImageData(img, 0, 0);
      return t.toDataURL('image/png').split(',')[1];
    });
    await ecran.locator('input[type=file]').setInputFiles({ name: 'photo.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
    await page.getByText('Photo de profil mise à jour.').waitFor();
    const photo = await page.evaluate(async () => {
      const url = localStorage.getItem('tarvenn.v2.photoProfil')!;
      const i = new Image();
      i.src = url;
      await i.decode();
      return { type: url.slice(0, 23), octets: atob(url.split(',')[1]).length, largeur: i.naturalWidth, hauteur: i.naturalHeight };
    });
    expect(photo.type).toBe('data:image/jpeg;base64,');
    expect(photo.octets).toBeLessThanOrEqual(200 * 1024);
    expect([photo.largeur, photo.hauteur]).toEqual([512, 341]);

    await ecran.getByRole('button', { name: 'Exporter mes données' }).click();
    await page.getByText(/^Export enregistré/).waitFor();
    expect((await journal(page)).filter((j) => j.cmd === 'v2_telecharger_export').map((j) => j.args)).toEqual([{ chemin: '/comptes/v2/compte/export/sim-1' }]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('deleting the account: a wrong code, a team account, then the local data wiped', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(() => {
      if (sessionStorage.getItem('prepare')) return;
      sessionStorage.setItem('prepare', '1');
      localStorage.setItem('tarvenn.v2.nomCompte', 'Morgane Le Goff');
      localStorage.setItem('tarvenn.v2.identifiant', 'morgane.legoff');
      localStorage.setItem('tarvenn.v2.ouverture.0123.linux.parcours', '1');
    });
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: 'Mon profil' }).click();
    await page.getByRole('button', { name: 'Supprimer mon compte' }).click();
    const ecran = page.locator('.ecran-acces');
    await ecran.getByText('Cette action ne peut pas être annulée').waitFor();
    await ecran.getByRole('button', { name: 'Recevoir le code par SMS' }).click();
    await ecran.getByText('Indiquez le mobile de votre compte.').waitFor();
    await ecran.getByLabel('Le mobile de votre compte').fill('06 99 99 99 99');
    await ecran.getByRole('button', { name: 'Recevoir le code par SMS' }).click();
    await saisirCode(ecran, '12345');
    await ecran.getByRole('button', { name: 'Supprimer définitivement' }).click();
    await ecran.getByText('Saisissez tous les chiffres du code reçu par SMS.').waitFor();
    await saisirCode(ecran, '000000');
    await ecran.getByRole('button', { name: 'Supprimer définitivement' }).click();
    await ecran.getByText("Ce code n'est pas le bon. Vérifiez le SMS et réessayez.").waitFor();
    await saisirCode(ecran, '123456');
    await ecran.getByRole('button', { name: 'Supprimer définitivement' }).click();
    await ecran.getByText("Un compte d'équipe se supprime par le titulaire du cabinet.").waitFor();
    expect(await stocke(page, 'tarvenn.v2.nomCompte')).toBe('Morgane Le Goff');

    await page.reload();
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: 'Mon profil' }).click();
    await page.getByRole('button', { name: 'Supprimer mon compte' }).click();
    await ecran.getByLabel('Le mobile de votre compte').fill('06 12 34 56 78');
    await ecran.getByRole('button', { name: 'Recevoir le code par SMS' }).click();
    await saisirCode(ecran, '123456');
    await ecran.getByRole('button', { name: 'Supprimer définitivement' }).click();
    await ecran.getByText('Votre compte est supprimé.').waitFor();
    const confirmations = (await journal(page)).filter((j) => j.cmd === 'biometrie_confirmer');
    expect(confirmations.at(-1)?.args).toEqual({ raison: 'Confirmer la suppression définitive de votre compte' });
    expect((await requetes(page, '/comptes/v2/compte/supprimer')).at(-1)?.args.corps).toEqual({ mobile: '+33612345678', code: '123456' });
    expect((await journal(page)).map((j) => j.cmd)).toContain('e2e_effacer_local');
    expect((await journal(page)).filter((j) => j.cmd === 'v2_session').at(-1)?.args).toEqual({});
    const restes = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('tarvenn.v2.')));
    expect(restes.filter((k) => /nomCompte|identifiant|ouverture|sel-ouverture/.test(k))).toEqual([]);
    await contexte.close();
  });
});

describe('device key sign-in on the simulator', () => {
  test('a record whose key is gone is dropped; enrolling this computer, revoking a device, and an id unfit for a path refused before any request', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    // A record left from a key the keystore no longer holds.
    await page.evaluate(() => localStorage.setItem('tarvenn.v2.cle-appareil', JSON.stringify({ id: 'ap-1' })));
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: 'Mon profil' }).click();
    await page.getByRole('button', { name: 'Connexion par mot de passe de session' }).click();
    const ecran = page.locator('.ecran-acces');
    await ecran.getByRole('button', { name: 'Activer sur cet ordinateur' }).waitFor();
    expect(await stocke(page, 'tarvenn.v2.cle-appareil')).toBeNull();
    await ecran.getByRole('button', { name: 'Activer sur cet ordinateur' }).click();
    await ecran.getByText(/^Cet appareil · ajouté le /).waitFor();
    expect(JSON.parse((await stocke(page, 'tarvenn.v2.cle-appareil')) ?? '{}').id).toBe('sim-cle-1');
    const avant = (await journal(page)).filter((j) => j.cmd === 'v2_requete').length;

    const ligne = (nom: string) => ecran.locator('li', { hasText: nom });
    await ligne('Tablette').getByRole('button', { name: 'Révoquer' }).click();
    await ecran.getByRole('alertdialog', { name: 'Révoquer « Tablette » ?' }).getByRole('button', { name: 'Révoquer' }).click();
    await ecran.getByText('Le service ne répond pas.').waitFor();
    const apres = (await journal(page)).filter((j) => j.cmd === 'v2_requete');
    expect(apres.slice(avant).filter((j) => String(j.args.chemin).includes('revoquer'))).toEqual([]);

    await ligne('Portable du cabinet').getByRole('button', { name: 'Révoquer' }).click();
    await ecran.getByRole('alertdialog', { name: 'Révoquer « Portable du cabinet » ?' }).getByRole('button', { name: 'Révoquer' }).click();
    await ligne('Portable du cabinet').waitFor({ state: 'detached' });
    expect((await requetes(page, '/comptes/v2/appareil/ap-2/revoquer')).length).toBe(1);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('with a stored key the passkey sign-in replaces the welcome; a revoked key reads its text', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(() => localStorage.setItem('tarvenn.v2.cle-appareil', JSON.stringify({ id: sessionStorage.getItem('cle') ?? 'revoquee' })));
    await page.goto(`${origine}/?scene=non-configure`);
    const porte = page.getByRole('dialog', { name: 'Tarvenn Phone' });
    await porte.getByRole('button', { name: /Se reconnecter avec le mot de passe de session/ }).click();
    await porte.getByText("Cet appareil n'est plus autorisé. Reconnectez-vous par SMS.").waitFor();

    await page.evaluate(() => sessionStorage.setItem('cle', 'ap-1'));
    await page.reload();
    await porte.getByText('Sans code SMS, sur cet ordinateur').click();
    await page.getByRole('dialog', { name: 'Vous utilisez Tarvenn…' }).waitFor();
    const j = await journal(page);
    expect(j.filter((x) => x.cmd === 'cle_appareil_signer').map((x) => x.args)).toEqual([{ defi: 'ZGVmaS1zaW11bGU', raison: 'Se connecter avec cet appareil' }]);
    expect(j.filter((x) => x.cmd === 'v2_session').map((x) => x.args.compteId)).toEqual(['c-morgane']);
    await contexte.close();
  });
});

describe("the assistant's quota on the simulator", () => {
  test('a used-up quota: the banner, the minutes sheet opened by itself once a month, its bars', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos&capacites=forfait-atteint`);
    const bandeau = page.getByRole('status', { name: 'Forfait Qor' });
    await bandeau.getByText('Forfait Qor atteint pour décembre 2026').waitFor();
    await bandeau.getByText("Qor ne répond plus aux appels jusqu'au 1 janvier 2027.").waitFor();
    const minutes = page.locator('.ecran-acces', { hasText: 'Minutes Qor' });
    await minutes.getByRole('heading', { name: 'Minutes Qor' }).waitFor();
    const barres = await minutes.getByRole('meter').evaluateAll((m) => m.map((x) => [x.getAttribute('aria-label'), x.getAttribute('aria-valuenow')]));
    expect(barres).toEqual([
      ['Qor répond', '81'],
      ['Qor appelle', '13'],
      ['Qor écrit', '6'],
    ]);
    expect(await stocke(page, 'tarvenn.v2.forfaitVu')).toBe('2026-12');
    await minutes.getByRole('button', { name: 'Retour' }).click();
    await minutes.waitFor({ state: 'detached' });
    await page.reload();
    await bandeau.waitFor();
    expect(await page.getByRole('heading', { name: 'Minutes Qor' }).count()).toBe(0);
    await bandeau.getByRole('button', { name: 'Voir' }).click();
    await page.getByRole('heading', { name: 'Minutes Qor' }).waitFor();
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});

describe('moderation notices on the simulator', () => {
  test('the counts, an explanation out of bounds kept, an appeal already filed, an appeal sent', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: 'Mon profil' }).click();
    await page.getByRole('button', { name: 'Avis de modération' }).click();
    const ecran = page.locator('.ecran-acces');
    await ecran.getByText('1 nouveau · 2 au total').waitFor();
    const limite = ecran.getByRole('listitem', { name: 'Compte limité' });
    await limite.getByText("Décidé par l'équipe de modération de Tarvenn · 2 décembre 2026").waitFor();
    await limite.getByRole('button', { name: 'Contester la décision' }).click();
    await limite.getByLabel('Votre explication').fill('Erreur');
    await limite.getByRole('button', { name: 'Envoyer le recours' }).click();
    await limite.getByText('Expliquez en 10 à 2 000 caractères.').waitFor();
    expect(await limite.getByLabel('Votre explication').inputValue()).toBe('Erreur');
    await limite.getByLabel('Votre explication').fill('Ces messages étaient des rappels à mes clients.');
    await limite.getByRole('button', { name: 'Envoyer le recours' }).click();
    await limite.getByText('Recours envoyé').waitFor();
    const suspendu = ecran.getByRole('listitem', { name: 'Compte suspendu' });
    await suspendu.getByRole('button', { name: 'Contester la décision' }).click();
    await suspendu.getByLabel('Votre explication').fill('Je conteste cette suspension.');
    await suspendu.getByRole('button', { name: 'Envoyer le recours' }).click();
    await suspendu.getByText('Un recours a déjà été déposé pour cette décision.').waitFor();
    await contexte.close();
  });
});

describe('change of number on the simulator', () => {
  test('the current number first, then the new one: a refusal keeps the field, success stores the new session', async () => {
    const { page, contexte } = await ouvrir(navigateur, origine);
    await page.addInitScript(() => localStorage.setItem('tarvenn.v2.mobileVerifie', '+33612345678'));
    await page.goto(`${origine}/?scene=repos`);
    await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('button', { name: 'Mon profil' }).click();
    await page.getByRole('button', { name: 'Changer de numéro' }).click();
    const ecran = page.locator('.ecran-acces');
    await ecran.getByText("Confirmez d'abord votre numéro actuel · 06 12 34 56 78").waitFor();
    await ecran.getByRole('button', { name: 'Recevoir le code' }).click();
    await ecran.getByRole('button', { name: 'Continuer' }).click();
    await ecran.getByText('Saisissez tous les chiffres du code reçu par SMS.').waitFor();
    await saisirCode(ecran, '123456');
    await ecran.getByRole('button', { name: 'Continuer' }).click();
    await ecran.getByText('Un code part au nouveau numéro').waitFor();
    await ecran.getByLabel('Nouveau numéro de mobile').fill('06 88 88 88 88');
    await ecran.getByRole('button', { name: 'Recevoir le code' }).click();
    await saisirCode(ecran, '123456');
    await ecran.getByRole('button', { name: 'Continuer' }).click();
    await ecran.getByText('Une sanction est en cours sur ce compte : le numéro ne change pas pour le moment.').waitFor();
    expect((await requetes(page, '/comptes/v2/compte/numero/verifier')).map((r) => r.args.corps)).toEqual([
      { mobile: '+33612345678', code: '123456', etape: 'actuel' },
      { mobile: '+33688888888', code: '123456', etape: 'nouveau' },
    ]);

    await page.getByRole('button', { name: 'Retour' }).click();
    await page.getByRole('button', { name: 'Changer de numéro' }).click();
    await ecran.getByRole('button', { name: 'Recevoir le code' }).click();
    await saisirCode(ecran, '123456');
    await ecran.getByRole('button', { name: 'Continuer' }).click();
    await ecran.getByLabel('Nouveau numéro de mobile').fill('0692 12 34 56');
    await ecran.getByRole('button', { name: 'Recevoir le code' }).click();
    await saisirCode(ecran, '123456');
    await ecran.getByRole('button', { name: 'Continuer' }).click();
    await ecran.getByText('Votre numéro est maintenant 0692 12 34 56.').waitFor();
    expect(await stocke(page, 'tarvenn.v2.mobileVerifie')).toBe('+262692123456');
    expect((await journal(page)).filter((j) => j.cmd === 'v2_session').map((j) => j.args.compteId)).toEqual(['c-morgane']);
    await contexte.close();
  });
});

describe('identifier availability', () => {
  test('a valid identifier is checked with the service once typing pauses; without the service the form alone is told', async () => {
    for (const [parametres, cas] of [
      [
        '',
        [
          ['morgane.legoff', "Cet identifiant n'est pas disponible"],
          ['etoile.filante', "Disponible · c'est ce que voient les inconnus"],
        ],
      ],
      ['&capacites=aucune', [['etoile.filante', 'Format valide · la disponibilité se vérifie à la création']]],
    ] as const) {
      const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
      await page.goto(`${origine}/?scene=repos${parametres}`);
      await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Menu' }).click();
      await page.getByRole('button', { name: 'Mon profil' }).click();
      const ecran = page.locator('.ecran-acces');
      for (const [identifiant, texte] of cas) {
        await ecran.getByLabel('Identifiant').fill(identifiant);
        await ecran.getByText(texte).waitFor();
      }
      const demandes = (await requetes(page, '/comptes/v2/identite/disponible')).map((r) => (r.args.corps as { identifiant: string }).identifiant);
      expect(demandes).toEqual(parametres ? [] : ['morgane.legoff', 'etoile.filante']);
      expect(erreurs).toEqual([]);
      await contexte.close();
    }
  });
});
