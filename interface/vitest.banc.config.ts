import { defineConfig } from 'vitest/config';

// The page's benchmarks: the built page in Debian's Chromium on the simulator, as the browser tests run it
// (same page server and browsers), one file at a time so that each measure has the machine to itself. They
// print their figures and judge nothing: `npm run banc`.
export default defineConfig({
  test: {
    include: ['bancs-navigateur/**/*.banc.ts'],
    globalSetup: ['essais-navigateur/installation.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
