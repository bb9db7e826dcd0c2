import type { Page } from 'playwright-core';

type Journal = { cmd: string }[];

/** Opens an account session on the simulated station and chooses the personal space (Ctrl+2). */
export async function ouvrirEspacePersonnel(page: Page, origine: string, parametres = ''): Promise<void> {
  await page.goto(`${origine}/?scene=repos${parametres}`);
  await page.getByRole('navigation', { name: 'Onglets' }).waitFor();
  await page.evaluate(async () => {
    await (window as unknown as { __tarvenn: { executer: (n: string, a: unknown) => Promise<unknown> } }).__tarvenn.executer('v2_session', { jeton: 'sim-jeton', compteId: 'c-moi' });
    window.dispatchEvent(new Event('tarvenn:session-v2'));
  });
  await page.waitForFunction(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal.filter((j) => j.cmd === 'v2_session_etat').length >= 2);
  await page.keyboard.press('Control+2');
  await page.getByRole('status').getByText(/Vous êtes dans votre espace Personnel/).waitFor();
}

/** Gives the simulated conversation with Gwen `n` messages, a minute apart up to now ("m0000" first). */
export async function remplirGwen(page: Page, n: number): Promise<void> {
  await page.evaluate((n) => {
    const e2e = (window as unknown as { __tarvenn: { e2e: { compteId: string; appareilId: string; messages: unknown[] } } }).__tarvenn.e2e;
    const fin = Date.now() - 60_000;
    e2e.messages = Array.from({ length: n }, (_, i) => {
      const moi = i % 3 === 0;
      return {
        conversationId: 'perso-gwen',
        idClient: `m${String(i).padStart(4, '0')}`,
        compteId: moi ? e2e.compteId : 'c-gwen',
        appareilId: moi ? e2e.appareilId : 'app_gwen',
        genre: 'texte',
        contenu: `Message numéro ${i}`,
        horodatage: fin - (n - 1 - i) * 60_000,
        preuve: null,
      };
    });
  }, n);
}

/** The personal space's list of conversations, once the conversation with Gwen holds `n` messages. */
export async function listeAvecGwen(page: Page, origine: string, n: number) {
  await ouvrirEspacePersonnel(page, origine);
  await remplirGwen(page, n);
  await page.getByRole('navigation', { name: 'Onglets' }).getByRole('button', { name: 'Discussions' }).click();
  return page.getByRole('region', { name: 'Espace Personnel' }).getByRole('button', { name: /Gwen Le Bihan/ }).first();
}

/** The conversation with Gwen opened with `n` messages, its latest shown. */
export async function ouvrirGwen(page: Page, n: number, origine: string) {
  await (await listeAvecGwen(page, origine, n)).click();
  const fil = page.locator('.fil-personnel');
  await fil.getByText(`Message numéro ${n - 1}`, { exact: true }).waitFor();
  return fil;
}
