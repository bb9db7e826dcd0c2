import { defineConfig } from 'vitest/config';

// The built page in Debian's Chromium, on the simulator, served on loopback.
export default defineConfig({
  test: {
    include: ['essais-navigateur/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
