import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { extname, join, relative, sep } from 'node:path';
import type { AddressInfo } from 'node:net';

// The pages' policy as the program declares it; the shell adds the hash of
// the page's one script to the script sources of /index.html.
export const BASE_POLICY = [
  "default-src 'self'",
  "img-src 'self' data: https: blob: asset: http://asset.localhost",
  "media-src 'self' https: blob:",
  "style-src 'self' 'unsafe-inline'",
  "font-src 'self' data:",
  "connect-src 'self' ipc: http://ipc.localhost",
].join('; ');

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
  return `${BASE_POLICY}; script-src 'self' ${scriptHash(dir)}`;
}

/** Serves a build on a free loopback port; only the build's own files exist. */
export async function serve(dir: string): Promise<{ url: string; close: () => Promise<void> }> {
  const files = new Set(listFiles(dir));
  const policy = pagePolicy(dir);
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    if (!files.has(path)) {
      res.writeHead(404, { 'Content-Security-Policy': BASE_POLICY }).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[extname(path)] ?? 'application/octet-stream',
      'Content-Security-Policy': path === '/index.html' ? policy : BASE_POLICY,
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
