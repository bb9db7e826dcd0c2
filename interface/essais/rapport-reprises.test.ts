import { describe, expect, test } from 'vitest';
import RapportReprises, { lieuErreur, repriseDe } from '../essais-navigateur/rapport-reprises';

// A test case as the runner hands it to a reporter, reduced to what the report reads.
const cas = (etat: 'passed' | 'failed', essais: number, erreurs?: unknown[]) =>
  ({
    fullName: 'the pad > keeps its digits',
    result: () => ({ state: etat, errors: erreurs }),
    diagnostic: () => ({ retryCount: essais }),
  }) as unknown as Parameters<typeof repriseDe>[0];

const echec = { message: "expected '029812' to be '0298123456'\n\n- Expected\n+ Received", stacks: [{ file: '/depot/interface/essais-navigateur/pave.test.ts', line: 42, column: 7 }] };

describe('the report of the tests that passed on their second run', () => {
  test.each([
    ['passed at once', cas('passed', 0), null],
    ['failed twice (the default report shows it)', cas('failed', 1, [echec, echec]), null],
    ['passed on the second run', cas('passed', 1, [echec]), { nom: 'the pad > keeps its digits', message: "expected '029812' to be '0298123456'", lieu: 'essais-navigateur/pave.test.ts:42:7' }],
    ['passed on the second run, its first error without a message', cas('passed', 1, []), { nom: 'the pad > keeps its digits', message: 'échec sans message', lieu: null }],
  ])('%s', (_nom, t, attendu) => {
    expect(repriseDe(t, '/depot/interface')).toEqual(attendu);
  });

  test('the place comes from the parsed frames, else from the stack text', () => {
    expect(lieuErreur({ stack: 'TimeoutError: x\n    at /depot/interface/essais-navigateur/a.test.ts:10:3' }, '/depot/interface')).toBe('essais-navigateur/a.test.ts:10:3');
    expect(lieuErreur({ stack: 'Error: nowhere' }, '/depot/interface')).toBeNull();
  });

  test('the run ends with each retried test, its first failure and where; nothing when none was retried', () => {
    const ecrit: string[] = [];
    const rapport = new RapportReprises({ ecrire: (t) => ecrit.push(t), racine: '/depot/interface' });
    rapport.onTestRunEnd();
    expect(ecrit).toEqual([]);
    rapport.onTestCaseResult(cas('passed', 1, [echec]) as never);
    rapport.onTestCaseResult(cas('passed', 0) as never);
    rapport.onTestRunEnd();
    expect(ecrit.join('')).toBe(
      "\nTests passés à leur second essai (1) :\n  the pad > keeps its digits\n    premier échec : expected '029812' to be '0298123456'\n    à essais-navigateur/pave.test.ts:42:7\n",
    );
  });
});
