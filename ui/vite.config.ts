/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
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

export default defineConfig({
  plugins: [react(), tailwindcss()],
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
