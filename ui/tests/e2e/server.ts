import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { extname, join, relative, sep } from 'node:path';
import type { AddressInfo } from 'node:net';

// The pages' policy as the program defines it, written by the build
// (page_policy) to the file KAVELO_PAGE_POLICY names; the shell adds the hash
// of the page's one script to the script sources of /index.html.
export function basePolicy(): string {
  const file = process.env.KAVELO_PAGE_POLICY;
  if (!file) {
    throw new Error('KAVELO_PAGE_POLICY names no file: run the flows through ctest (ui_e2e), ' +
      'or set it to generated/page-policy.txt of a build folder');
  }
  const policy = readFileSync(file, 'utf8').trim();
  if (!policy) throw new Error(`${file} holds no page policy`);
  return policy;
}

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

/** Every file of a build, as URL paths ("/index.html", "/assets/…"). */
export function listFiles(dir: string): string[] {
  const out: string[] = [];
  const walk = (d: string) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      if (statSync(p).isDirectory()) walk(p);
      else out.push('/' + relative(dir, p).split(sep).join('/'));
    }
  };
  walk(dir);
  return out.sort();
}

/** "'sha256-<base64>'" of the page's one script, as the shell computes it. */
export function scriptHash(dir: string): string {
  const scripts = listFiles(dir).filter((f) => /^\/assets\/index-[^/]+\.js$/.test(f));
  if (scripts.length !== 1) throw new Error(`expected one script, found ${scripts.join(', ')}`);
  const digest = createHash('sha256').update(readFileSync(join(dir, scripts[0]))).digest('base64');
  return `'sha256-${digest}'`;
}

export function pagePolicy(dir: string): string {
  return `${basePolicy()}; script-src 'self' ${scriptHash(dir)}`;
}

/** Serves a build on a free loopback port; only the build's own files exist. */
export async function serve(dir: string): Promise<{ url: string; close: () => Promise<void> }> {
  const files = new Set(listFiles(dir));
  const base = basePolicy();
  const policy = pagePolicy(dir);
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    if (!files.has(path)) {
      res.writeHead(404, { 'Content-Security-Policy': base }).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[extname(path)] ?? 'application/octet-stream',
      'Content-Security-Policy': path === '/index.html' ? policy : base,
      'Access-Control-Allow-Origin': '*',
    });
    res.end(readFileSync(join(dir, path)));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
