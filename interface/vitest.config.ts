import { defineConfig } from 'vitest/config';

// The page's logic, without a browser. It runs beside the native test programs: the bound on a case is
// generous, so that a loaded machine only makes a case slower, never failed.
export default defineConfig({
  test: { include: ['essais/**/*.test.ts'], environment: 'node', testTimeout: 30_000 },
});
