/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import tailwindcss from '@tailwindcss/vite';

// The shell embeds exactly what this build writes: the page, its entry
// script, one stylesheet, the logo and the font files, and the chunks the
// entry imports on demand: each window loads only its own screen's code. The
// policy's script hash names the entry; the chunks come from the page's own
// origin ('self'). Nothing is inlined.
// The service's origin and key prefix come from the build's environment, with
// the program's defaults; the origin must be https.
const serviceBaseUrl = (process.env.KAVELO_SERVICE_BASE_URL || 'https://app.kavelo.com').replace(/\/+$/, '');
if (!serviceBaseUrl.startsWith('https://')) {
  throw new Error(`KAVELO_SERVICE_BASE_URL must be an https address, not ${serviceBaseUrl}`);
}
const apiKeyPrefix = process.env.KAVELO_API_KEY_PREFIX || 'kvl_';

// The page is written against React's API and drawn by Preact's compatible
// layer: a smaller script that starts sooner and holds less in the web
// process. Every import of React, the app's own and the icon library's, lands
// on it, in the build and in the tests alike.
const preactCompat = [
  { find: /^react$/, replacement: 'preact/compat' },
  { find: /^react-dom$/, replacement: 'preact/compat' },
  { find: /^react-dom\/client$/, replacement: 'preact/compat/client' },
  { find: /^react\/jsx-runtime$/, replacement: 'preact/compat/jsx-runtime' },
  { find: /^react\/jsx-dev-runtime$/, replacement: 'preact/compat/jsx-dev-runtime' },
];

export default defineConfig({
  plugins: [tailwindcss()],
  resolve: { alias: preactCompat },
  define: {
    __KAVELO_SERVICE_BASE_URL__: JSON.stringify(serviceBaseUrl),
    __KAVELO_API_KEY_PREFIX__: JSON.stringify(apiKeyPrefix),
  },
  base: '/',
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    sourcemap: false,
    reportCompressedSize: false,
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      // The icon library marks its modules "use client" for React's server
      // components; a page drawn only in the browser has nothing to keep.
      onwarn(warning, warn) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE' && warning.message.includes('"use client"')) return;
        warn(warning);
      },
      output: {
        // The stylesheet is named after the page like the script.
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith('.css'))
            ? 'assets/index-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    restoreMocks: true,
  },
});
