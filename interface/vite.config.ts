import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';

// The page is served from the program's own scheme under a strict content-security policy:
// no inline scripts, no data: fonts, only html, js, css and woff2 in the build. The screens other than the
// first tab's come as chunks loaded at their first use; the style sheet stays whole, loaded at start, since
// screens shown at start use classes declared beside screens that load later.
export default defineConfig({
  plugins: [preact()],
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    target: 'es2022',
    sourcemap: false,
  },
});
