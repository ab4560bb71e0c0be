import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';

// Builds the page once for all flows, unless KAVELO_UI_DIST names a build to test.
export default function setup(project: TestProject) {
  const given = process.env.KAVELO_UI_DIST;
  if (given) {
    project.provide('distDir', given);
    return;
  }
  const dir = mkdtempSync(join(tmpdir(), 'kavelo-ui-dist-'));
  execFileSync('npx', ['vite', 'build', '--outDir', dir, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: join(import.meta.dirname, '..', '..'),
    stdio: 'inherit',
    // The test runner's NODE_ENV would give a development build.
    env: { ...process.env, NODE_ENV: 'production' },
  });
  project.provide('distDir', dir);
  return () => rmSync(dir, { recursive: true, force: true });
}

declare module 'vitest' {
  export interface ProvidedContext {
    distDir: string;
  }
}
