// The main jobs by keyboard alone, as a user who does not know the shortcuts goes: Tab until the control
// is reached, then Enter (or typing). For each job at 1100 and 360 px: the keys pressed from its start to
// its end, and how many times a key left the keyboard on the page's body (the next Tab then starts from the
// top). Figures printed, never judged.
import type { Page } from 'playwright-core';
import { test } from 'vitest';
import { commandes, navigateur, origine, ouvrir, preparerBanc } from '../essais-navigateur/banc';

preparerBanc();

type Sim = { simulerEntrant(numero: string, nom: string): string };

interface Compte {
  touches: number;
  pertes: number;
}

/** A keyboard that counts its keys and notes each key after which nothing has the focus. */
function clavier(page: Page): {
  appuyer(t: string): Promise<void>;
  taper(t: string): Promise<void>;
  jusqua(p: (d: string) => boolean, max?: number): Promise<boolean>;
  remettre(): void;
  compte: Compte;
} {
  const compte: Compte = { touches: 0, pertes: 0 };
  const decrire = () =>
    page.evaluate(() => {
      const a = document.activeElement as HTMLElement | null;
      if (!a || a === document.body) return 'body';
      return `${a.getAttribute('role') ?? a.tagName.toLowerCase()}:${(a.getAttribute('aria-label') ?? a.textContent ?? '').replace(/\s+/g, ' ').trim()}`;
    });
  const appuyer = async (t: string) => {
    await page.keyboard.press(t);
    compte.touches++;
    await page.waitForTimeout(350);
    if ((await decrire()) === 'body') compte.pertes++;
  };
  return {
    compte,
    appuyer,
    remettre: () => {
      compte.touches = 0;
      compte.pertes = 0;
    },
    taper: async (t: string) => {
      await page.keyboard.type(t, { delay: 20 });
      compte.touches += t.length;
      await page.waitForTimeout(200);
    },
    // Tab until the focused element's description passes `p`.
    jusqua: async (p, max = 250) => {
      for (let i = 0; i < max; i++) {
        if (p(await decrire())) return true;
        await page.keyboard.press('Tab');
        compte.touches++;
      }
      return p(await decrire());
    },
  };
}

const bouton = (nom: string | RegExp) => (d: string) => (typeof nom === 'string' ? d === `button:${nom}` : d.startsWith('button:') && nom.test(d.slice(7)));

async function enAppel(page: Page, k: ReturnType<typeof clavier>): Promise<void> {
  await page.evaluate(() => (window as unknown as { __tarvenn: Sim }).__tarvenn.simulerEntrant('+33611223344', 'Soizic Tanguy'));
  await page.getByRole('dialog', { name: 'Appel entrant' }).waitFor();
  await page.waitForTimeout(300);
  // Enter first, as the ring's card says; when it answers nothing, F6 then Enter, as the card's key says.
  await k.appuyer('Enter');
  if (!(await commandes(page, 'decrocher')).length) {
    await k.appuyer('F6');
    await k.appuyer('Enter');
  }
  await page.locator('.ecran-appel').waitFor();
  await page.waitForTimeout(300);
}

const travaux: [string, (page: Page, k: ReturnType<typeof clavier>, largeur: number) => Promise<boolean | null>][] = [
  [
    'appeler un numéro',
    async (page, k, largeur) => {
      if (largeur > 520) {
        await k.appuyer('Control+d');
        await k.taper('0298123456');
        await k.appuyer('Enter');
      } else {
        if (!(await k.jusqua(bouton('Clavier')))) return false;
        await k.appuyer('Enter');
        await k.taper('0298123456');
        await k.appuyer('Enter');
      }
      return (await commandes(page, 'appeler')).length === 1;
    },
  ],
  [
    'décrocher',
    async (page, k) => {
      if (!(await k.jusqua(bouton('Appels')))) return false;
      await k.appuyer('Enter');
      await enAppel(page, k);
      return (await commandes(page, 'decrocher')).length === 1;
    },
  ],
  [
    'mettre en attente',
    async (page, k) => {
      await enAppel(page, k);
      k.remettre();
      if (!(await k.jusqua(bouton('Attente')))) return false;
      await k.appuyer('Enter');
      return (await commandes(page, 'attente')).length === 1;
    },
  ],
  [
    'transférer',
    async (page, k) => {
      await enAppel(page, k);
      k.remettre();
      if (!(await k.jusqua(bouton('Transférer')))) return false;
      await k.appuyer('Enter');
      await page.getByRole('searchbox', { name: 'Collègue, poste ou numéro' }).waitFor();
      if (!(await k.jusqua((d) => d.startsWith('button:') && /Poste \d+/.test(d)))) return false;
      await k.appuyer('Enter');
      if (!(await k.jusqua(bouton('Transférer')))) return false;
      await k.appuyer('Enter');
      return (await commandes(page, 'transfert_aveugle')).length === 1;
    },
  ],
  [
    'conférence',
    async (page, k, largeur) => {
      // A conference is offered on the desktop layout only.
      if (largeur <= 520) return null;
      await enAppel(page, k);
      k.remettre();
      if (!(await k.jusqua(bouton('Conférence')))) return false;
      await k.appuyer('Enter');
      await page.getByRole('searchbox', { name: 'Collègue, poste ou numéro' }).waitFor();
      if (!(await k.jusqua((d) => d.startsWith('button:') && /Poste \d+/.test(d)))) return false;
      await k.appuyer('Enter');
      if (!(await k.jusqua(bouton("Inviter dans l'appel")))) return false;
      await k.appuyer('Enter');
      return (await commandes(page, 'inviter')).length === 1;
    },
  ],
  [
    'envoyer un message',
    async (page, k) => {
      if (!(await k.jusqua(bouton(/Équipe Quimper/)))) return false;
      await k.appuyer('Enter');
      await page.locator('.ecran-fil').waitFor();
      await page.waitForTimeout(300);
      if (!(await k.jusqua((d) => d.startsWith('combobox:Message')))) return false;
      await k.taper('Bonjour');
      await k.appuyer('Enter');
      await page.waitForTimeout(500);
      // Back to the list and to the next row.
      if (!(await k.jusqua(bouton('Retour')))) return false;
      await k.appuyer('Enter');
      return true;
    },
  ],
  [
    "lire l'historique",
    async (page, k) => {
      if (!(await k.jusqua(bouton('Appels')))) return false;
      await k.appuyer('Enter');
      await page.waitForTimeout(300);
      // The first row of the recent calls.
      return k.jusqua((d) => d.startsWith('button:') && !!d.match(/\d{2}[: ]\d{2}|Manqué|Hier|Aujourd/));
    },
  ],
  [
    'changer un réglage',
    async (page, k) => {
      await k.appuyer('Control+,');
      await page.waitForTimeout(300);
      if (!(await k.jusqua(bouton(/^Confidentialité/)))) return false;
      await k.appuyer('Enter');
      await page.waitForTimeout(300);
      if (!(await k.jusqua((d) => d.startsWith('switch:')))) return false;
      await k.appuyer('Space');
      if (!(await k.jusqua(bouton('Retour')))) return false;
      await k.appuyer('Enter');
      return true;
    },
  ],
];

test('the main jobs by keyboard alone', async () => {
  const lignes: string[] = [];
  for (const largeur of [1100, 360]) {
    for (const [nom, faire] of travaux) {
      const { page, contexte } = await ouvrir(navigateur, origine, largeur, 700);
      await page.goto(`${origine}/?scene=repos`);
      await page.getByRole('navigation', { name: 'Onglets' }).first().waitFor();
      await page.waitForTimeout(500);
      const k = clavier(page);
      let fait: boolean | null = false;
      try {
        fait = await faire(page, k, largeur);
      } catch {
        fait = false;
      }
      lignes.push(`${largeur} px · ${nom} : ${fait ? `${k.compte.touches} touches, ${k.compte.pertes} clavier perdu` : fait === null ? 'sans objet' : 'non abouti'}`);
      await contexte.close();
    }
  }
  console.log(lignes.join('\n'));
});
