import { describe, expect, test } from 'vitest';
import { lireConversation, refusNom, refusPhoto, texteAjoutes, texteEnvoi } from '../src/communautes/regles';

describe('group rules', () => {
  test.each([
    ['', 'Le nom est obligatoire'],
    ['   ', 'Le nom est obligatoire'],
    ['é'.repeat(80), null],
    // Characters, not UTF-16 units: 80 emoji are 160 units and still a valid name.
    ['🙂'.repeat(80), null],
    [` ${'a'.repeat(80)} `, null],
    ['a'.repeat(81), 'Le nom fait 80 caractères au plus'],
  ])('name %#', (nom, attendu) => expect(refusNom(nom)).toBe(attendu));

  test.each([
    ['image/jpeg', 512 * 1024, null],
    ['image/webp', 1, null],
    ['image/png', 512 * 1024 + 1, "L'image dépasse 512 Ko : choisissez-en une plus légère."],
    ['image/gif', 10, 'Choisissez une image JPEG, PNG ou WebP.'],
    ['', 10, 'Choisissez une image JPEG, PNG ou WebP.'],
  ])('photo %s of %i bytes', (type, taille, attendu) => expect(refusPhoto(type, taille)).toBe(attendu));

  test('counts are singular for one', () => {
    expect([texteAjoutes(1, 'Conseil'), texteAjoutes(3, 'Conseil')]).toEqual(['1 membre ajouté à « Conseil ».', '3 membres ajoutés à « Conseil ».']);
    expect([texteEnvoi(1, 0), texteEnvoi(4, 1)]).toEqual(['Message envoyé à 1 personne', 'Message envoyé à 4 personnes · 1 exclue (sans mobile ou sans accord)']);
  });

  test('a conversation is read loosely; roles and entry mode come from their words', () => {
    const c = lireConversation({ id: 'g 1', nom: 'Conseil', genre: 'inconnu', entree: 'demande', membres: [{ participant: 'a', role: 'admin' }, { participant: 'b', nom: 'Bob' }, { nom: 'sans id' }] });
    expect(c).toMatchObject({ id: 'g 1', genre: 'groupe', surDemande: true, membres: [{ participant: 'a', nom: 'a', admin: true }, { participant: 'b', nom: 'Bob', admin: false }] });
    expect(lireConversation({ nom: 'sans id' })).toBeNull();
  });
});
