// Every scene in both themes at the desktop and the narrow size: axe-core's WCAG A and AA rules (the text's
// contrast among them) and its rules of landmarks and headings with no fault allowed, the state dots against
// what is behind them, the pictures, and nothing past the window's edge at its minimum width. The scenes are dealt over a few test files
// (scenes-*.test.ts) so that files running side by side end close together.
import { describe, expect, test } from 'vitest';
import { scenes } from '../src/simulateur/donnees';
import { capturer, debordements, defautsAxe, montrerTheme, pointsPeuVisibles, navigateur, origine, ouvrir, preparerBanc } from './banc';

/** axe's rules of the page's landmarks and headings (outside the WCAG tags the scenes run). */
const reperes = ['landmark-one-main', 'page-has-heading-one', 'landmark-no-duplicate-main', 'landmark-main-is-top-level'];

/** The cases of the `part`-th file (from 0) of `parts`: every `parts`-th scene. */
export function verifierScenes(part: number, parts: number): void {
  preparerBanc();
  const ecrans = scenes.filter((_, i) => i % parts === part);

  describe('every scene', () => {
    // Both themes, at the desktop and the narrow size: contrast of the text, pictures for the eye;
    // then at the window's minimum width nothing may reach past its edge. The scene loads once per size
    // and follows the system's theme as it changes, as the window does.
    test.each(ecrans)('%s', async (scene) => {
      const { page, contexte } = await ouvrir(navigateur, origine, 1280, 800);
      const fautes: string[] = [];
      let theme: 'clair' | 'sombre' = 'clair';
      for (const [largeur, hauteur, taille] of [
        [1280, 800, 'bureau'],
        [380, 700, 'etroit'],
      ] as const) {
        await page.setViewportSize({ width: largeur, height: hauteur });
        await page.emulateMedia({ colorScheme: theme === 'sombre' ? 'dark' : 'light' });
        await page.goto(`${origine}/?scene=${scene}`);
        await page.locator('.coquille, .porte, .page-verrou, .ligne-mini, .panneau-echec').first().waitFor();
        // A screen reader jumps to the content and learns where it is: one main region, one first-level heading.
        for (const d of await defautsAxe(page, 'html', reperes)) fautes.push(`${taille} ${d.cible} ${d.texte}`);
        // The theme already in place first, then the other one.
        for (const suivant of theme === 'clair' ? (['clair', 'sombre'] as const) : (['sombre', 'clair'] as const)) {
          theme = suivant;
          await montrerTheme(page, theme);
          await capturer(page, `scene-${scene}-${taille}-${theme}`);
          for (const d of await defautsAxe(page)) fautes.push(`${taille} ${theme} ${d.cible} ${d.texte} — ${d.detail}`);
          for (const d of await pointsPeuVisibles(page)) fautes.push(`${taille} ${theme} point ${d}`);
        }
      }
      expect(fautes).toEqual([]);
      await page.setViewportSize({ width: 360, height: 700 });
      await page.waitForFunction(() => window.innerWidth === 360);
      expect(await debordements(page)).toEqual([]);
      await contexte.close();
    });
  });
}
