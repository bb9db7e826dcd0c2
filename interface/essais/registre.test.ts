import { beforeAll, describe, expect, test } from 'vitest';
import {
  chargerEcrans,
  chargerPour,
  differe,
  differerEcrans,
  ecransCharges,
  enregistrerEcran,
  enregistrerPiece,
  enregistrerRacine,
  fabrique,
  fabriqueChargee,
  piece,
  racineOnglet,
} from '../src/contexte/registre';

describe('registries', () => {
  test('a name given twice is refused loudly and the first entry stays', () => {
    const premier = () => ({ cle: 'essai', rendu: () => null });
    enregistrerEcran('essaiDoublon', premier);
    expect(() => enregistrerEcran('essaiDoublon', () => ({ cle: 'autre', rendu: () => null }))).toThrow(
      'écran « essaiDoublon » enregistré deux fois',
    );
    expect(fabrique('essaiDoublon')).toBe(premier);

    const rendu = () => null;
    enregistrerPiece('essaiPiece', rendu);
    expect(() => enregistrerPiece('essaiPiece', () => null)).toThrow('pièce « essaiPiece » enregistrée deux fois');
    expect(piece('essaiPiece')).toBe(rendu);

    enregistrerRacine('menu', rendu);
    expect(() => enregistrerRacine('menu', () => null)).toThrow('racine « menu » enregistrée deux fois');
    expect(racineOnglet('menu')).toBe(rendu);
  });
});

describe('the keys of the registered screens', () => {
  beforeAll(async () => {
    await import('../src/communautes/ecrans');
    await import('../src/discussions/ecrans');
    await import('../src/clients/ecrans');
    await import('../src/acces/ecrans');
  }, 60_000);
  test.each([
    ['groupeInfos', { id: 'g1' }, 'groupe:g1:infos'],
    ['groupeAjouter', { id: 'g1', nom: 'Équipe' }, 'groupe:g1:ajouter'],
    ['lienInvitation', { id: 'g1', nom: 'Équipe' }, 'groupe:g1:lien'],
    ['sujets', { id: 'g1' }, 'groupe:g1:sujets'],
    ['communaute', { id: 'cm1' }, 'communaute:cm1'],
    ['nouveauGroupe', { communauteId: 'cm1' }, 'nouveau-groupe:cm1'],
    ['nouvelleCommunaute', {}, 'nouvelle-communaute'],
    ['nouvelleDiffusion', {}, 'nouvelle-diffusion'],
    ['appelGroupe', { id: 'g1' }, 'appelGroupe:g1'],
    ['demandes', {}, 'demandes'],
    ['ficheClient', { clientId: 'c1' }, 'fiche:c1'],
    ['ficheClient', { numero: '+33612345678' }, 'fiche:+33612345678'],
    ['espaces', {}, 'client:espaces'],
    ['accueilNouveauVenu', {}, 'acces:accueil'],
    ['rejoindreCabinet', {}, 'acces:rejoindre'],
  ])('%s', (nom, parametres, cle) => {
    expect(fabrique(nom)?.(parametres).cle).toBe(cle);
  });
});

describe('the screens loaded at their first use', () => {
  test('a name asked for loads its own module only, once; one that fails to load is tried again at the next need', async () => {
    const essais = { a: 0, b: 0 };
    differerEcrans([
      {
        charger: async () => {
          essais.a += 1;
          if (essais.a === 1) throw new Error('réseau');
          enregistrerEcran('essaiDiffereA', () => ({ cle: 'a', rendu: () => null }));
          enregistrerPiece('essaiPieceA', () => null);
        },
        ecrans: ['essaiDiffereA'],
        pieces: ['essaiPieceA'],
      },
      {
        charger: async () => {
          essais.b += 1;
          enregistrerRacine('contacts', () => null);
        },
        racines: ['contacts'],
      },
    ]);
    expect(ecransCharges()).toBe(false);
    expect(differe('ecrans', 'essaiDiffereA')).toBe(true);
    expect(await fabriqueChargee('essaiDiffereA')).toBeUndefined();
    expect(essais).toEqual({ a: 1, b: 0 });
    const [f1, f2] = await Promise.all([fabriqueChargee('essaiDiffereA'), fabriqueChargee('essaiDiffereA')]);
    expect([f1?.({}).cle, f2?.({}).cle]).toEqual(['a', 'a']);
    expect(essais).toEqual({ a: 2, b: 0 });
    // The piece came with the screen's module: nothing left to load for it.
    expect(differe('pieces', 'essaiPieceA')).toBe(false);
    expect(await chargerPour('pieces', 'essaiPieceA')).toBe(true);
    expect(racineOnglet('contacts')).toBeUndefined();
    expect(ecransCharges()).toBe(false);

    expect(await chargerPour('racines', 'contacts')).toBe(true);
    expect(racineOnglet('contacts')).toBeDefined();
    expect(ecransCharges()).toBe(true);
    expect(await chargerEcrans()).toBe(true);
    expect(await fabriqueChargee('essaiAbsent')).toBeUndefined();
    expect(essais).toEqual({ a: 2, b: 1 });
  });
});
