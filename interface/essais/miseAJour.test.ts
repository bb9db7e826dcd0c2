import { describe, expect, test } from 'vitest';
import { majProposee } from '../src/reglages/Appareil';

describe('the update the manifest offers', () => {
  const url = 'https://tarvenn.example/maj/tarvenn-phone-0.2.13.deb';
  test.each([
    ['a newer version with an https address', { versionLocale: '0.2.12', manifeste: { linux: { version: '0.2.13', url } } }, { version: '0.2.13', url }],
    ['numbers compare as numbers', { versionLocale: '0.2.9', manifeste: { linux: { version: '0.2.10', url } } }, { version: '0.2.10', url }],
    ['the same version', { versionLocale: '0.2.13', manifeste: { linux: { version: '0.2.13', url } } }, null],
    ['an older version', { versionLocale: '0.3.0', manifeste: { linux: { version: '0.2.13', url } } }, null],
    ['an address that is not https', { versionLocale: '0.2.12', manifeste: { linux: { version: '0.2.13', url: 'http://tarvenn.example/maj/x.deb' } } }, null],
    ['another platform only', { versionLocale: '0.2.12', manifeste: { darwin: { version: '0.2.13', url } } }, null],
    ['a manifest that is not an object', { versionLocale: '0.2.12', manifeste: [] }, null],
  ])('%s', (_cas, reponse, attendu) => {
    expect(majProposee(reponse)).toEqual(attendu);
  });
});
