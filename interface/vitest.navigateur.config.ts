import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// The built page in Debian's Chromium, on the simulator, served on loopback. The page server and the browsers
// start once for the run (essais-navigateur/installation.ts); the files run side by side, one worker per
// core (TARVENN_NAVIGATEUR_TRAVAILLEURS sets another count), each in contexts of its own.
const travailleurs = Number(process.env.TARVENN_NAVIGATEUR_TRAVAILLEURS) || availableParallelism();

export default defineConfig({
  test: {
    include: ['essais-navigateur/**/*.test.ts'],
    globalSetup: ['essais-navigateur/installation.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: travailleurs > 1,
    maxWorkers: travailleurs,
  },
});
