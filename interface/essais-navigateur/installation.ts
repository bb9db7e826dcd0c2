// Once for the whole run: the page server and one browser for each set of switches the test files use, so a
// file connects to a browser already up instead of starting a server and a browser of its own.
import type { TestProject } from 'vitest/node';
import { demarrerServeur, lancerServeurNavigateur, medias } from './banc';

export default async function installer(projet: TestProject): Promise<() => Promise<void>> {
  const { serveur, origine } = await demarrerServeur();
  const navigateurs = await Promise.all([[], medias].map((a) => lancerServeurNavigateur(a).then((n) => [a.join(' '), n] as const)));
  projet.provide('banc', { origine, navigateurs: Object.fromEntries(navigateurs.map(([cle, n]) => [cle, n.wsEndpoint()])) });
  return async () => {
    await Promise.all(navigateurs.map(([, n]) => n.close()));
    serveur.close();
  };
}
