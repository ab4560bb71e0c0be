/** The address under which the shell serves a capture file by its absolute path. */
export function assetUrl(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}
