// Who wrote first in a personal conversation is a fact of the conversation, never of the page of it loaded:
// a thread longer than one page (read latest first, a hundred at a time) keeps it both ways, on a service
// without message requests, where it alone decides whether a correspondent outside the address books counts
// as known.
import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { commandes, defautsAxe, medias, navigateur, origine, ouvrir, preparerBanc } from './banc';

preparerBanc(medias);

const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

/** Morgane, in no address book, and a conversation of `n` messages with her, a minute apart up to now, the
 * user's where `deMoi` says; her texts each carry a link, and her picture comes last. */
async function filMorgane(page: Page, n: number, deMoi: (i: number) => boolean) {
  await page.goto(`${origine}/?scene=repos&e2e=pret&capacites=sans:demandesMessage`);
  await page.locator('.coquille').waitFor();
  await page.evaluate(
    ({ n, moi, png }) => {
      const e = (window as unknown as { __tarvenn: { e2e: { conversations: unknown[]; messages: unknown[]; compteId: string; appareilId: string; recevoirPiece: (c: string, nom: string, type: string, contenu: string, compte: string) => void } } }).__tarvenn.e2e;
      e.conversations.push({ id: 'perso-morgane', nom: 'Morgane Kerléo', membres: [{ compteId: 'c-morgane', nom: 'Morgane Kerléo' }] });
      const fin = Date.now() - 120_000;
      e.messages.push(
        ...Array.from({ length: n }, (_, i) => ({
          conversationId: 'perso-morgane',
          idClient: `mk${String(i).padStart(4, '0')}`,
          compteId: moi[i] ? e.compteId : 'c-morgane',
          appareilId: moi[i] ? e.appareilId : 'app_morgane',
          genre: 'texte',
          contenu: moi[i] ? `Réponse ${i}` : `Message ${i} : https://atelier${i}.example/`,
          horodatage: fin - (n - 1 - i) * 60_000,
          preuve: null,
        })),
      );
      e.recevoirPiece('perso-morgane', 'atelier.png', 'image/png', png, 'c-morgane');
    },
    { n, moi: Array.from({ length: n }, (_, i) => deMoi(i)), png },
  );
  const espace = page.getByRole('region', { name: 'Espace Personnel' });
  await espace.getByRole('button', { name: /Morgane Kerléo/ }).click({ timeout: 8000 });
  const fil = page.locator('.fil-personnel');
  await fil.getByRole('heading', { name: 'Morgane Kerléo' }).waitFor();
  await fil.locator('.bulle', { hasText: `Message ${n - 1} :` }).waitFor();
  return fil;
}

/** The screenings asked for her messages, once each of the page's came. */
async function relationsMorgane(page: Page, attendues: number) {
  await expect.poll(async () => (await commandes(page, 'e2e_moderer')).filter((j) => j.args.nomAffiche === 'Morgane Kerléo').length, { timeout: 15_000 }).toBeGreaterThanOrEqual(attendues);
  return (await commandes(page, 'e2e_moderer')).filter((j) => j.args.nomAffiche === 'Morgane Kerléo').map((j) => (j.args.relation as { jAiEcritLePremier?: boolean }).jAiEcritLePremier);
}

describe('who wrote first, past the first page', () => {
  test('a correspondent the user wrote to first stays known once the thread passes a hundred messages', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    // 130 messages, the user's first, then her picture; the page read holds the latest hundred, whose oldest
    // is hers.
    const fil = await filMorgane(page, 130, (i) => i % 7 === 0);
    const derniere = fil.locator('.bulle', { hasText: 'Message 129 :' });
    await derniere.getByRole('link', { name: 'https://atelier129.example/' }).waitFor({ timeout: 8000 });
    await fil.locator('.image-recue img:not(.floutee)').waitFor({ timeout: 8000 });
    const relations = await relationsMorgane(page, 80);
    expect(relations.every((r) => r === true)).toBe(true);
    expect(await fil.getByText('Liens inactifs : expéditeur hors de vos contacts.').count()).toBe(0);
    expect(await defautsAxe(page)).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });

  test('a stranger who wrote first stays one once the user replied and a hundred more of her messages came', async () => {
    const { page, erreurs, contexte } = await ouvrir(navigateur, origine);
    // Hers first, the user's reply, then 98 of her texts and her picture: the page read starts with the reply.
    const fil = await filMorgane(page, 100, (i) => i === 1);
    await fil.getByText('Image floutée : expéditeur hors de vos contacts.').waitFor({ timeout: 8000 });
    const derniere = fil.locator('.bulle', { hasText: 'Message 99 :' });
    await derniere.getByText('Liens inactifs : expéditeur hors de vos contacts.').waitFor({ timeout: 8000 });
    expect(await derniere.getByRole('link', { name: 'https://atelier99.example/' }).count()).toBe(0);
    const relations = await relationsMorgane(page, 90);
    expect(relations.every((r) => r === false)).toBe(true);
    expect(await defautsAxe(page)).toEqual([]);
    expect(erreurs).toEqual([]);
    await contexte.close();
  });
});
