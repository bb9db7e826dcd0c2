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
  await page.getByText(/Vous êtes dans votre espace Personnel/).waitFor();
}
