// The run's report of the browser tests that passed only on their second run: each with the message of its
// first failure and where it failed, so a failure that did not come back still leaves its trace.
import { relative } from 'node:path';
import type { Reporter, TestCase } from 'vitest/node';

/** A test that needed its second run, and its first failure. */
export interface Reprise {
  nom: string;
  message: string;
  /** "file:line:column" of the failure in the test's own code, when known. */
  lieu: string | null;
}

interface ErreurLue {
  message?: string;
  stack?: string;
  stacks?: { file: string; line: number; column: number }[];
}

/** Where an error happened: its first stack frame, the file relative to `racine`. */
export function lieuErreur(e: ErreurLue, racine: string): string | null {
  const cadre = e.stacks?.[0];
  if (cadre) return `${relative(racine, cadre.file)}:${cadre.line}:${cadre.column}`;
  const m = /\(?((?:\/|[A-Za-z]:)[^\s()]+):(\d+):(\d+)\)?/.exec(e.stack ?? '');
  return m ? `${relative(racine, m[1])}:${m[2]}:${m[3]}` : null;
}

/** The second-run pass of `t` with its first failure, or null for a test that passed or failed at once. */
export function repriseDe(t: Pick<TestCase, 'fullName' | 'result' | 'diagnostic'>, racine: string): Reprise | null {
  const r = t.result();
  if (r.state !== 'passed' || !(t.diagnostic()?.retryCount ?? 0)) return null;
  const premiere = (r.errors ?? [])[0] as ErreurLue | undefined;
  return { nom: t.fullName, message: (premiere?.message ?? 'échec sans message').split('\n')[0], lieu: premiere ? lieuErreur(premiere, racine) : null };
}

export function texteReprises(reprises: Reprise[]): string {
  if (!reprises.length) return '';
  const lignes = reprises.map((r) => `  ${r.nom}\n    premier échec : ${r.message}${r.lieu ? `\n    à ${r.lieu}` : ''}`);
  return `\nTests passés à leur second essai (${reprises.length}) :\n${lignes.join('\n')}\n`;
}

export default class RapportReprises implements Reporter {
  private reprises: Reprise[] = [];
  private ecrire: (texte: string) => void;
  private racine: string;

  /** The runner builds it with the reporter's options (none here); a test gives where to write. */
  constructor(options: { ecrire?: (texte: string) => void; racine?: string } = {}) {
    this.ecrire = options.ecrire ?? ((texte) => void process.stdout.write(texte));
    this.racine = options.racine ?? process.cwd();
  }

  onTestCaseResult(t: TestCase): void {
    const r = repriseDe(t, this.racine);
    if (r) this.reprises.push(r);
  }

  onTestRunEnd(): void {
    const texte = texteReprises(this.reprises);
    if (texte) this.ecrire(texte);
    this.reprises = [];
  }
}
