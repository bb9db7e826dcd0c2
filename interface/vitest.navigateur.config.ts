import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// The built page in Debian's Chromium, on the simulator, served on loopback. The page server and the browsers
// start once for the run (essais-navigateur/installation.ts); the files run side by side, one worker per
// core (TARVENN_NAVIGATEUR_TRAVAILLEURS sets another count), each in contexts of its own. CTest runs the files
// in shards (--shard), one worker each, beside the other test programs.
const travailleurs = Number(process.env.TARVENN_NAVIGATEUR_TRAVAILLEURS) || availableParallelism();

export default defineConfig({
  test: {
    include: ['essais-navigateur/**/*.test.ts'],
    globalSetup: ['essais-navigateur/installation.ts'],
    environment: 'node',
    // Failure bounds only, never speed goals: a test whose steps wait on the simulator's answer delays took nine
    // times its usual length on a machine loaded by other builds, and a slow CI machine runs other tests beside.
    testTimeout: 120_000,
    // A test that fails once on a machine shared with the other suites runs once more, on a fresh page; one
    // that fails twice fails the run. The report names each test that needed its second run, with the
    // message of its first failure and where it failed (essais-navigateur/rapport-reprises.ts).
    retry: 1,
    reporters: ['default', './essais-navigateur/rapport-reprises.ts'],
    hookTimeout: 120_000,
    fileParallelism: travailleurs > 1,
    maxWorkers: travailleurs,
  },
});
