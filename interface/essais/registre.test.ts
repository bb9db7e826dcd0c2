import { beforeAll, describe, expect, test } from 'vitest';
import {
  chargerEcrans,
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
  test('a module that fails to load is tried again at the next need; once loaded, never again', async () => {
    let essais = 0;
    differerEcrans([
      async () => {
        essais += 1;
        if (essais === 1) throw new Error('réseau');
        enregistrerEcran('essaiDiffere', () => ({ cle: 'differe', rendu: () => null }));
      },
    ]);
    expect(ecransCharges()).toBe(false);
    expect(await fabriqueChargee('essaiDiffere')).toBeUndefined();
    expect(await chargerEcrans()).toBe(true);
    expect(ecransCharges()).toBe(true);
    expect((await fabriqueChargee('essaiDiffere'))?.({}).cle).toBe('differe');
    expect(await fabriqueChargee('essaiAbsent')).toBeUndefined();
    expect(essais).toBe(2);
  });
});
