import { describe, expect, test } from 'vitest';
import { enregistrerEcran, enregistrerPiece, enregistrerRacine, fabrique, piece, racineOnglet } from '../src/coquille/registre';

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
