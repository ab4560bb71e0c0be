// Texts and numbers the main screen derives from native records.
import type { CaptureResult, Source } from '../native/types';

export const METHOD_LABELS: Readonly<Record<string, string>> = {
  connector: 'Connector',
  child: 'Window capture',
  auto: 'Auto-detect',
  taught: 'Your frame',
  window: 'Whole window',
  upload: 'Upload',
};

export function methodLabel(method: string): string {
  return Object.hasOwn(METHOD_LABELS, method) ? METHOD_LABELS[method] : method;
}

export const ALLOWED_ASPECTS = ['16:9', '3:2', '4:3', '1:1', '9:16'] as const;

/** Halves go up: 1364.5 gives 1365. */
const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** Width and height of a capture for an aspect "a:b" and a long edge. */
export function frameSize(aspect: string, longEdge: number): [number, number] {
  const [a, b] = aspect.split(':').map(Number);
  let ratio = a / b;
  // An unreadable aspect frames like the program's default, 16:9.
  if (!Number.isFinite(ratio) || ratio <= 0) ratio = 16 / 9;
  return ratio >= 1 ? [longEdge, roundHalfUp(longEdge / ratio)] : [roundHalfUp(longEdge * ratio), longEdge];
}

/** The ok toast of a finished capture, or none when it brought no source. */
export function captureToastText(result: CaptureResult): string | null {
  const first = result.sources[0];
  if (!first) return null;
  if (result.sources.length >= 2) return `${result.sources.length} views captured from ${first.appLabel}.`;
  const view = first.view || first.document || 'view';
  return `Captured ${first.appLabel} · ${view} · ${first.width}×${first.height} (${methodLabel(first.method)})`;
}

/** A source row's title: its view, else its document, else the program. */
export const sourceTitle = (s: Source) => s.view || s.document || s.appLabel;

/** The file name offered when a result is downloaded. */
export function downloadName(view: string | null | undefined, nowMs: number, video: boolean): string {
  const base = (view || 'render').replace(/[^A-Za-z0-9_-]+/g, '-');
  return `kavelo-${base}-${nowMs}.${video ? 'mp4' : 'jpg'}`;
}

/** Adds or removes a reference; a fifth one is refused without notice. */
export function toggleRef(refs: readonly string[], id: string): string[] {
  if (refs.includes(id)) return refs.filter((r) => r !== id);
  return [...refs, id].slice(0, 4);
}

/** How the render progress events read on the busy layer. */
export function progressText(step: unknown): string | null {
  if (step === 'Uploading') return 'Uploading the capture…';
  if (step === 'Rendering') return 'Rendering… about 20–60 seconds';
  return null;
}
