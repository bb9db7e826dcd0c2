// The test bench for the built page: a loopback static server that answers like the application scheme
// (the page for every unknown path, the policy with the script hashes), and Debian's Chromium driven by
// playwright-core, where no name resolves but the loopback address, so nothing leaves the machine.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type BrowserServer, type LaunchOptions, type Locator, type Page } from 'playwright-core';
import { afterAll, beforeAll, inject } from 'vitest';

export const dist = resolve(process.env.TARVENN_DIST ?? 'dist');
export const captures = resolve(process.env.TARVENN_CAPTURES ?? join(dist, '..', 'captures-interface'));

const politique =
  "default-src 'self'; img-src 'self' data: blob: https://tile.openstreetmap.org; style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'; connect-src ipc: http://ipc.localhost; media-src 'self' blob:";

function fichiers(dossier: string, base = ''): string[] {
  return readdirSync(dossier).flatMap((n) => {
    const p = join(dossier, n);
    return statSync(p).isDirectory() ? fichiers(p, `${base}/${n}`) : [`${base}/${n}`];
  });
}

function politiqueAvecEmpreintes(): string {
  const empreintes = fichiers(dist)
    .filter((f) => f.endsWith('.js'))
    .sort()
    .map((f) => `'sha256-${createHash('sha256').update(readFileSync(join(dist, f))).digest('base64')}'`);
  return politique.replace("script-src 'self'", `script-src 'self' ${empreintes.join(' ')}`);
}

const types: Record<string, string> = { js: 'text/javascript', css: 'text/css', html: 'text/html', woff2: 'application/font-woff' };

export interface Serveur {
  close(): void;
}

/** The program's own handler when the build gives it, else a server of the same rules in this process. */
export async function demarrerServeur(): Promise<{ serveur: Serveur; origine: string }> {
  const programme = process.env.TARVENN_SERVEUR_INTERFACE;
  if (programme) {
    const enfant = spawn(programme, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    const port = await new Promise<string>((resoudre, rejeter) => {
      let lu = '';
      enfant.stdout.on('data', (d: Buffer) => {
        lu += d.toString();
        if (lu.includes('\n')) resoudre(lu.trim());
      });
      enfant.on('exit', (code) => rejeter(new Error(`serveur_interface : fin (${code})`)));
    });
    return { serveur: { close: () => enfant.stdin.end() }, origine: `http://127.0.0.1:${port}` };
  }
  return demarrerServeurNode();
}

async function demarrerServeurNode(): Promise<{ serveur: Server; origine: string }> {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`page absente : ${dist} (construisez l'interface)`);
  const csp = politiqueAvecEmpreintes();
  const serveur = createServer((req, res) => {
    const chemin = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const relatif = chemin === '/' ? '/index.html' : chemin;
    const fichier = join(dist, relatif);
    const trouve = fichier.startsWith(dist) && existsSync(fichier) && statSync(fichier).isFile();
    const servi = trouve ? fichier : join(dist, 'index.html');
    const ext = servi.split('.').pop() ?? '';
    const entetes: Record<string, string> = { 'content-type': types[ext] ?? 'application/octet-stream' };
    if (ext === 'html') entetes['content-security-policy'] = csp;
    // The built assets carry their content's hash in their name: the browser keeps them and their compiled code.
    if (trouve && relatif.startsWith('/assets/')) entetes['cache-control'] = 'public, max-age=31536000, immutable';
    res.writeHead(200, entetes);
    res.end(readFileSync(servi));
  });
  await new Promise<void>((r) => serveur.listen(0, '127.0.0.1', r));
  const adresse = serveur.address();
  const port = typeof adresse === 'object' && adresse ? adresse.port : 0;
  return { serveur, origine: `http://127.0.0.1:${port}` };
}

function optionsNavigateur(argumentsEnPlus: string[]): LaunchOptions {
  return {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // Only the page server's address is reachable: any other host fails to resolve. (Routing the requests
      // through the driver instead would turn the browser's cache off.)
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      ...argumentsEnPlus,
    ],
  };
}

export async function lancerNavigateur(argumentsEnPlus: string[] = []): Promise<Browser> {
  return chromium.launch(optionsNavigateur(argumentsEnPlus));
}

/** A browser the test files of the run connect to, rather than each starting its own. */
export async function lancerServeurNavigateur(argumentsEnPlus: string[] = []): Promise<BrowserServer> {
  return chromium.launchServer(optionsNavigateur(argumentsEnPlus));
}

export interface PageSuivie {
  /** What the test closes when done: its page, or its own context. */
  contexte: { close(): Promise<void> };
  page: Page;
  erreurs: string[];
  console: string[];
}

/** What the origin keeps between pages, wiped before each test's page; the HTTP cache is kept. */
const donneesOrigine = 'cookies,file_systems,indexeddb,local_storage,websql,service_workers,cache_storage,shared_storage,storage_buckets';

const contextesCommuns = new WeakMap<Browser, BrowserContext>();

async function nouveauContexte(navigateur: Browser, largeur: number, hauteur: number): Promise<BrowserContext> {
  return navigateur.newContext({ viewport: { width: largeur, height: hauteur }, locale: 'fr-FR' });
}

/**
 * A fresh page at the given size, its errors and console noted. The page opens in the file's one shared
 * context, on an origin wiped of its storage, so the browser keeps the page's scripts compiled from one test
 * to the next; any page of an earlier test still open there is closed first (one page at a time: a test that
 * needs two pages at once, or sets something context-wide such as the clock, uses `ouvrirAPart`).
 */
export async function ouvrir(navigateur: Browser, origine: string, largeur = 1180, hauteur = 760): Promise<PageSuivie> {
  let commun = contextesCommuns.get(navigateur);
  if (!commun) {
    commun = await nouveauContexte(navigateur, largeur, hauteur);
    contextesCommuns.set(navigateur, commun);
  }
  await Promise.all(commun.pages().map((p) => p.close()));
  const page = await commun.newPage();
  await page.setViewportSize({ width: largeur, height: hauteur });
  const cdp = await commun.newCDPSession(page);
  await cdp.send('Storage.clearDataForOrigin', { origin: origine, storageTypes: donneesOrigine });
  await cdp.detach();
  return suivre(page, { close: () => page.close() });
}

/** A fresh page in a context of its own, closed with it. */
export async function ouvrirAPart(navigateur: Browser, largeur = 1180, hauteur = 760): Promise<PageSuivie> {
  const contexte = await nouveauContexte(navigateur, largeur, hauteur);
  return suivre(await contexte.newPage(), contexte);
}

function suivre(page: Page, contexte: PageSuivie['contexte']): PageSuivie {
  const erreurs: string[] = [];
  const console: string[] = [];
  page.on('pageerror', (e) => erreurs.push(e.message));
  page.on('console', (m) => console.push(`${m.type()}: ${m.text()}`));
  return { contexte, page, erreurs, console };
}

export async function capturer(page: Page, nom: string): Promise<void> {
  mkdirSync(captures, { recursive: true });
  await page.screenshot({ path: join(captures, `${nom}.png`) });
}

let axe: string | undefined;
const sourceAxe = () => (axe ??= readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8'));

interface Defaut {
  cible: string;
  texte: string;
  detail: string;
}

/** What axe-core finds against WCAG 2.x A and AA in the page as shown (`regles` narrows it to some rules),
 * one entry per element at fault. */
export async function defautsAxe(page: Page, dans = 'body', regles?: string[]): Promise<Defaut[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(sourceAxe());
  return page.evaluate(
    async ([selecteur, r]) => {
      // Colours are read once running transitions have ended: a control just enabled changes colour over
      // 0.12 s, and a slow machine would otherwise have it read half-way.
      await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined)));
      const axe = (window as unknown as { axe: { run(c: unknown, o: unknown): Promise<{ violations: { id: string; nodes: { target: string[]; html: string; failureSummary: string }[] }[] }> } }).axe;
      const choix = r ? { type: 'rule', values: r } : { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] };
      // The accessible name must begin with the visible text (WCAG 2.5.3): axe keeps that rule apart, among
      // its experimental ones.
      const res = await axe.run(selecteur, { runOnly: choix, rules: r ? {} : { 'label-content-name-mismatch': { enabled: true } }, resultTypes: ['violations'] });
      return res.violations.flatMap((v) =>
        v.nodes.map((n) => ({ cible: `${v.id} ${n.target.join(' ')}`, texte: n.html.slice(0, 120), detail: n.failureSummary.split('\n').slice(1).join(' ').slice(0, 200) })),
      );
    },
    [dans, regles] as const,
  );
}

/** The text-contrast faults (WCAG AA, 4.5:1 for body text) of the page as shown, by axe-core. */
export async function defautsContraste(page: Page, dans = 'body'): Promise<Defaut[]> {
  return defautsAxe(page, dans, ['color-contrast']);
}

/** Presence dots whose colour stands below 3:1 against the colour behind them (a state shown by them alone). */
export async function pointsPeuVisibles(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const rgb = (c: string) => (c.match(/[\d.]+/g) ?? []).map(Number);
    const lum = ([r, g, b]: number[]) => {
      const l = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * l(r) + 0.7152 * l(g) + 0.0722 * l(b);
    };
    const fond = (el: Element | null): number[] => {
      for (; el; el = el.parentElement) {
        const c = rgb(getComputedStyle(el).backgroundColor);
        if (c.length >= 3 && (c[3] ?? 1) > 0) return c;
      }
      return [255, 255, 255];
    };
    const fautes: string[] = [];
    for (const p of Array.from(document.querySelectorAll<HTMLElement>('.point, .presence, [class*="point-presence"]'))) {
      if (!p.getClientRects().length) continue;
      const s = getComputedStyle(p);
      const trait = rgb(s.borderTopWidth !== '0px' && s.borderTopStyle !== 'none' ? s.borderTopColor : s.backgroundColor);
      if (trait.length < 3 || (trait[3] ?? 1) === 0) continue;
      const [a, b] = [lum(trait), lum(fond(p.parentElement))];
      const r = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      if (r < 3) fautes.push(`${p.className} ${r.toFixed(2)}:1`);
    }
    return fautes;
  });
}

/** Visible elements that reach past the window's left or right edge (clipped or scrolled out of sight). */
export async function debordements(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const l = window.innerWidth;
    const hors: string[] = [];
    if (document.documentElement.scrollWidth > l) hors.push(`page ${document.documentElement.scrollWidth} px`);
    for (const el of Array.from(document.body.querySelectorAll<HTMLElement>('*'))) {
      const r = el.getBoundingClientRect();
      if (r.width <= 1 || r.height <= 1) continue;
      const s = getComputedStyle(el);
      if (s.visibility === 'hidden') continue;
      if (r.right > l + 0.5 || r.left < -0.5) hors.push(`${el.tagName.toLowerCase()}.${el.className} «${(el.textContent ?? '').trim().slice(0, 30)}» ${Math.round(r.left)}–${Math.round(r.right)}`);
    }
    return hors;
  });
}

/** The system's theme set to `theme`, then once the page shows it: its fonts loaded and the controls'
 * colour transitions done, so the colours read are the theme's own. */
export async function montrerTheme(page: Page, theme: 'clair' | 'sombre'): Promise<void> {
  await page.emulateMedia({ colorScheme: theme === 'sombre' ? 'dark' : 'light' });
  await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
  await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined)));
  });
}

/** Chromium's switches for a fake microphone and camera that need no permission, and sound that plays
 * without a gesture. */
export const medias = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required'];

declare module 'vitest' {
  export interface ProvidedContext {
    /** The run's page origin, and the addresses of its browsers by their extra switches (joined by spaces). */
    banc?: { origine: string; navigateurs: Record<string, string> };
  }
}

/** The test file's page origin and browser, set by `preparerBanc` before its tests run. */
export let origine: string;
export let navigateur: Browser;

/** Before the file's tests: the run's page server and its browser of these switches, started once for every
 * file (essais-navigateur/installation.ts), or else the file's own; after them, the file's contexts closed. */
export function preparerBanc(argumentsEnPlus: string[] = []): void {
  let serveur: Serveur | undefined;
  beforeAll(async () => {
    const banc = inject('banc');
    const adresse = banc?.navigateurs[argumentsEnPlus.join(' ')];
    if (banc && adresse) {
      origine = banc.origine;
      navigateur = await chromium.connect(adresse);
    } else {
      ({ serveur, origine } = await demarrerServeur());
      navigateur = await lancerNavigateur(argumentsEnPlus);
    }
  });
  afterAll(async () => {
    await navigateur?.close();
    serveur?.close();
  });
}

/** The simulator's log of the commands the page ran, in order. */
export type Journal = { cmd: string; args: Record<string, unknown> }[];

export const journal = async (page: Page) => (await page.evaluate(() => (window as unknown as { __tarvenn: { journal: Journal } }).__tarvenn.journal)) as Journal;

/** The runs of one command. */
export const commandes = async (page: Page, nom: string) => (await journal(page)).filter((j) => j.cmd === nom);

/** The service requests to one path (of one method when given). */
export const requetes = async (page: Page, chemin: string, methode?: string) =>
  (await journal(page)).filter((j) => j.cmd === 'v2_requete' && j.args.chemin === chemin && (methode === undefined || j.args.methode === methode));

/** What has the keyboard: "body" when nothing does, else the element's role or tag and its name. */
export const aLeClavier = (page: Page) =>
  page.evaluate(() => {
    const a = document.activeElement as HTMLElement | null;
    if (!a || a === document.body) return 'body';
    const nom = (a.getAttribute('aria-label') ?? a.textContent ?? '').replace(/\s+/g, ' ').trim();
    return `${a.getAttribute('role') ?? a.tagName.toLowerCase()}:${nom}`;
  });

/** From now on, every place the keyboard takes, in order, named as `aLeClavier` names it; the function handed
 * back reads them (a move too short-lived to be looked for once on a loaded machine is kept too). */
export async function suivreClavier(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const w = window as unknown as { __clavierVu: string[] };
    w.__clavierVu = [];
    document.addEventListener(
      'focusin',
      () => {
        const a = document.activeElement as HTMLElement | null;
        if (!a) return;
        const nom = (a.getAttribute('aria-label') ?? a.textContent ?? '').replace(/\s+/g, ' ').trim();
        w.__clavierVu.push(`${a.getAttribute('role') ?? a.tagName.toLowerCase()}:${nom}`);
      },
      true,
    );
  });
  return () => page.evaluate(() => (window as unknown as { __clavierVu: string[] }).__clavierVu);
}

let suivis = 0;

/** Keeps every name and text an element shows as they change, for a state too short-lived to be looked for
 * once on a loaded machine (a connection that lasts a blink, a short note's pause button). The function it
 * hands back waits until one of them held `texte`. */
export async function suivreTextes(element: Locator): Promise<(texte: string) => Promise<void>> {
  const cle = `__textesSuivis${++suivis}`;
  await element.evaluate((el, k) => {
    const vus: string[] = [];
    (window as unknown as Record<string, string[]>)[k] = vus;
    const noter = () => vus.push(`${el.getAttribute('aria-label') ?? ''}\n${el.textContent ?? ''}`);
    noter();
    new MutationObserver(noter).observe(el, { attributes: true, childList: true, subtree: true, characterData: true });
  }, cle);
  return async (texte) => {
    await element.page().waitForFunction(([k, t]) => (window as unknown as Record<string, string[]>)[k].some((v) => v.includes(t)), [cle, texte] as const);
  };
}

/** The thread's composer tools, unfolded first where the narrow layout folds them behind one button. */
export async function deplierOutils(fil: Locator): Promise<void> {
  const replier = fil.getByRole('button', { name: 'Outils du message', includeHidden: true });
  await replier.waitFor({ state: 'attached' });
  if ((await replier.isVisible()) && (await replier.getAttribute('aria-expanded')) === 'false') await replier.click();
}

/** The status and alert lines the page shows (a banner, a command's result or refusal, a screen's state line),
 * without the hidden regions that tell them to a screen reader: a text looked up here is the one on screen. */
export const lignesAffichees = (page: Page): Locator => page.locator('[role="status"], [role="alert"]');
