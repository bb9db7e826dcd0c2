import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';

// The page is served from the program's own scheme under a strict content-security policy:
// no inline scripts, no data: fonts, only html, js, css and woff2 in the build.
export default defineConfig({
  plugins: [preact()],
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    sourcemap: false,
  },
});
