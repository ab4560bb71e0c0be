// Fixed values of the service that the build puts into the page.
declare const __KAVELO_SERVICE_BASE_URL__: string;
declare const __KAVELO_API_KEY_PREFIX__: string;

/** The service's https origin, without a trailing slash. */
export const SERVICE_BASE_URL: string = __KAVELO_SERVICE_BASE_URL__;

/** The fixed beginning of every account API key the service issues. */
export const API_KEY_PREFIX: string = __KAVELO_API_KEY_PREFIX__;

/** The domain users type: the service's host name without its first label. */
export function serviceDomain(baseUrl: string = SERVICE_BASE_URL): string {
  let host: string;
  try {
    host = new URL(baseUrl).hostname;
  } catch {
    return baseUrl;
  }
  const dot = host.indexOf('.');
  // An address or a single-label host has no label to drop.
  if (dot < 0 || /^[\d.]+$/.test(host) || host.startsWith('[')) return host;
  return host.slice(dot + 1);
}

/** Service pages open in the browser; render results are https addresses. */
export function mayOpen(url: string): boolean {
  try {
    return new URL(url).protocol === 'https:';
  } catch {
    return false;
  }
}
