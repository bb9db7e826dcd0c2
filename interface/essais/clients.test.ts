import { describe, expect, test } from 'vitest';
import { lireFiche, normaliserCodeCabinet, resumeFiche, libelleCanal } from '../src/clients/fiche';
import { lireCabinets } from '../src/clients/Espaces';
import { cartesGeneriques } from '../src/clients/FicheClient';
import { lireNotes } from '../src/clients/NotesAppel';

describe('client card summary', () => {
  test.each([
    [{ disponible: true, client: { id: 'c1', depuis: '2019-03-01' } }, 'Dorsaline · client depuis 2019'],
    [{ disponible: true, client: { id: 'c1' } }, 'Dorsaline'],
    [{ disponible: true, client: { id: 'c1', depuis: 'bientôt' } }, 'Dorsaline'],
  ])('%o reads its source as %s', (fiche, source) => expect(resumeFiche(lireFiche(fiche)).source).toBe(source));

  test('contracts are distinct labels joined; the last case prefers a claim, then a case, then a subject', () => {
    const f = lireFiche({
      disponible: true,
      contrats: [{ type: { libelle: 'Habitation' } }, { type: { libelle: 'Auto' } }, { type: { libelle: 'Habitation' } }, 42],
      sinistres: [{ nature: 'Dégât des eaux', statut: 'en cours' }],
      dossiers: [{ produit: 'Auto', statut: 'clos' }],
    });
    expect(resumeFiche(f)).toEqual({ source: 'Dorsaline', contrats: 'Habitation · Auto', dernierDossier: 'Dégât des eaux · en cours' });
    expect(resumeFiche(lireFiche({ dossiers: [{ produit: 'Auto', statut: 'clos' }] })).dernierDossier).toBe('Auto · clos');
    expect(resumeFiche(lireFiche({ client: { id: 'x', sujets: [{ libelle: 'Résiliation', etat: 'à traiter' }] } })).dernierDossier).toBe('Résiliation · à traiter');
    expect(resumeFiche(lireFiche({})).dernierDossier).toBeNull();
  });

  test('a card that is not an object reads as unavailable; the name falls back to the client record', () => {
    for (const v of [null, 'x', 3, []]) expect(lireFiche(v)).toMatchObject({ disponible: false, nom: null, contrats: [] });
    expect(lireFiche({ client: { id: 'c', prenom: 'Annaïg', nom: 'Cornec' } }).nom).toBe('Annaïg Cornec');
    // The relay's exchanges may carry `objet` instead of `resume`.
    expect(lireFiche({ echanges: [{ canal: 'EMAIL', objet: 'Devis' }] }).echanges).toEqual([{ canal: 'E-mail', resume: 'Devis', date: null }]);
  });

  test.each([
    ['APPEL', 'Appel'],
    ['WHATSAPP', 'WhatsApp'],
    ['SMS', 'SMS'],
    ['MESSAGE', 'Message'],
    ['EMAIL', 'E-mail'],
    ['FAX', 'autre'],
    [null, 'autre'],
  ])('channel %s reads %s', (canal, libelle) => expect(libelleCanal(canal)).toBe(libelle));

  test('generic cards come only from a call in generic mode', () => {
    const cartes = [{ logiciel: 'Doctolib', lien: 'https://x.example/p', Patient: 'Mme Le Bihan', rdv: 3 }, { lien: 'sans logiciel' }];
    expect(cartesGeneriques({ appelService: 'generique', cartes })).toEqual([{ logiciel: 'Doctolib', lien: 'https://x.example/p', champs: [['Patient', 'Mme Le Bihan']] }]);
    expect(cartesGeneriques({ appelService: 'ancien', cartes })).toEqual([]);
  });
});

describe('firm codes of client spaces', () => {
  test.each([
    ['qor-a73b-k9qx', 'QOR-A73B-K9QX'],
    [' QOR A73B K9QX ', 'QOR-A73B-K9QX'],
    ['a73bk9qx', 'A73BK9QX'],
    // I and L read as 1, O as 0 in the body, never in the prefix.
    ['OIL-A73B-K9QO', 'OIL-A73B-K9Q0'],
    ['A7IBK9QL', 'A71BK9Q1'],
    ['A73BK9QU', null],
    ['A73BK9Q', null],
    ['QOR-A73B-K9QXZ', null],
    ['QÖR-A73B-K9QX', null],
    ['', null],
    ['A'.repeat(70), null],
  ])('%s normalises to %s', (code, attendu) => expect(normaliserCodeCabinet(code)).toBe(attendu));
});

describe('linked firms', () => {
  test('entries with an unsafe id or no name are left out', () => {
    const corps = {
      cabinets: [
        { id: 'k1', cabinet: 'Cabinet Lemaout', ville: 'Quimper', relieLe: '2025-09-12T09:00:00Z' },
        { id: '../k2', cabinet: 'Piège' },
        { id: 'k3', cabinet: '' },
        { id: 'k4 x', cabinet: 'Espace' },
      ],
    };
    expect(lireCabinets(corps).map((k) => k.id)).toEqual(['k1']);
    expect(lireCabinets([{ id: 'k5', cabinet: 'Direct' }])[0]).toMatchObject({ id: 'k5', ville: '', telephone: null });
  });
});

describe('call notes', () => {
  test('notes read from a list or a `notes` member; entries without text are skipped', () => {
    expect(lireNotes({ notes: [{ id: 'n1', texte: 'Rappelé', auteur: 'Morgane' }, { id: 'n2' }, { note: 'Devis envoyé' }, 'x'] })).toEqual([
      { id: 'n1', texte: 'Rappelé', auteur: 'Morgane' },
      { id: '2', texte: 'Devis envoyé', auteur: '' },
    ]);
    expect(lireNotes([{ texte: 'Seule' }])).toEqual([{ id: '0', texte: 'Seule', auteur: '' }]);
    expect(lireNotes({ notes: 'aucune' })).toEqual([]);
  });
});
