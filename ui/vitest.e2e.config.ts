import { defineConfig } from 'vitest/config';

// Flows in Chromium against the production build, served with the real
// content security policy, with a mock of the native side.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/e2e/**/*.test.ts'],
    globalSetup: ['tests/e2e/global-setup.ts'],
    testTimeout: 30_000,
    hookTimeout: 120_000,
    fileParallelism: true,
    // Each worker drives its own Chromium: more than three at once starve the
    // desktop tests that run beside them (the build's test run says so too).
    maxWorkers: 3,
  },
});
