import { defineConfig } from 'vitest/config';

// The page's logic, without a browser.
export default defineConfig({
  test: { include: ['essais/**/*.test.ts'], environment: 'node' },
});
