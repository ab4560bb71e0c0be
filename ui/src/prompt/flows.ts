// The two long-running flows of the prompt panel: a render of a capture and a
// short video of a render. The main screen hands them its state through a host.
import type { RenderVersion } from '../main/versions';
import type { NativeApi } from '../native/api';
import { isObject } from '../native/records';

export type { RenderVersion };

export const MAX_RENDER_VERSIONS = 24;
export const VIDEO_POLL_MS = 8_000;
export const VIDEO_LIMIT_MS = 600_000;

export const NO_IMAGE = 'No image came back. Your credits were returned.';
export const VIDEO_NOT_STARTED = "The video didn't start.";
export const VIDEO_FAILED = 'The video failed; credits were returned.';
export const VIDEO_TOO_LONG = 'The video is taking long. It will appear in your Library when done.';

const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : undefined);

/** The new versions of a render reply's result: its image, then each option that differs. */
export function versionsFromResult(result: unknown, now: number): RenderVersion[] {
  if (!isObject(result)) return [];
  const out: RenderVersion[] = [];
  const main = text(result.image_url);
  const version = (r: Record<string, unknown>, url: string, at: number): RenderVersion => {
    const id = text(r.image_id);
    return { ...(id ? { imageId: id } : {}), imageUrl: url, at };
  };
  if (main) out.push(version(result, main, now));
  const options = Array.isArray(result.options) ? result.options : [];
  options.forEach((o, i) => {
    const url = isObject(o) ? text(o.image_url) : undefined;
    if (isObject(o) && url && url !== main) out.push(version(o, url, now + i + 1));
  });
  return out;
}

/** The progress text while a video is made, from the time since it started. */
export function videoProgress(elapsedMs: number): string {
  const m = Math.floor(elapsedMs / 60_000);
  return `Making the video… ${m > 0 ? `${m} min` : 'usually 1–3 minutes'}`;
}

/** What the flows read and change of the main screen. */
export interface FlowHost {
  api: Pick<typeof NativeApi, 'render' | 'animate' | 'videoStatus'>;
  selectedId(): string | null;
  firstSourceId(): string | null;
  refs(): string[];
  select(id: string): void;
  setBusy(busy: boolean): void;
  setProgress(text: string | null): void;
  /** Puts versions in front of a source's list, cut to `limit` when given. */
  addVersions(sourceId: string, fresh: RenderVersion[], limit?: number): void;
  setCurrent(v: RenderVersion): void;
  setCredits(credits: number): void;
  refreshAccount(): void;
  refreshHistory(): void;
  serviceError(failure: unknown): void;
  toast(kind: 'ok' | 'info', text: string): void;
}

export async function render_source(host: FlowHost, prompt: string, sourceId?: string | null) {
  const id = sourceId ?? host.selectedId() ?? host.firstSourceId();
  if (!id) {
    host.toast('info', 'Capture a view first.');
    return;
  }
  host.select(id);
  host.setBusy(true);
  host.setProgress('Uploading the capture…');
  try {
    const reply = await host.api.render({ sourceIds: [id, ...host.refs().filter((r) => r !== id)], prompt });
    const result = isObject(reply) ? reply.result : undefined;
    const fresh = versionsFromResult(result, Date.now());
    if (fresh.length === 0) throw NO_IMAGE;
    host.addVersions(id, fresh, MAX_RENDER_VERSIONS);
    host.setCurrent(fresh[0]);
    const left = isObject(result) ? result.credits_left : undefined;
    if (typeof left === 'number' && Number.isFinite(left)) host.setCredits(left);
    else host.refreshAccount();
    host.refreshHistory();
    host.toast(
      'ok',
      fresh.length >= 2 ? `${fresh.length} options ready.` : "Render ready. It's in your Kavelo Library too.",
    );
  } catch (e) {
    host.serviceError(e);
  } finally {
    host.setBusy(false);
    host.setProgress(null);
  }
}

const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/** A video of `version` of source `sourceId`, both as they were when the user asked. */
export async function animate_version(
  host: FlowHost,
  version: RenderVersion | null,
  sourceId: string | null,
  camera: string,
  seconds: string,
) {
  if (!version || !sourceId) return;
  host.setBusy(true);
  host.setProgress('Starting the video…');
  try {
    const started = await host.api.animate({
      imageUrl: version.imageUrl,
      ...(version.imageId ? { imageId: version.imageId } : {}),
      prompt: camera,
      seconds,
    });
    const jobId = isObject(started) ? text(started.jobId) : undefined;
    if (!jobId) throw (isObject(started) && text(started.error)) || VIDEO_NOT_STARTED;
    host.refreshAccount();
    const start = Date.now();
    for (;;) {
      await sleep(VIDEO_POLL_MS);
      host.setProgress(videoProgress(Date.now() - start));
      const status = await host.api.videoStatus(jobId);
      const s = isObject(status) ? status : {};
      const videoUrl = text(s.videoUrl);
      if (s.status === 'succeeded' && videoUrl) {
        const made: RenderVersion = {
          ...(version.imageId ? { imageId: version.imageId } : {}),
          imageUrl: version.imageUrl,
          videoUrl,
          at: Date.now(),
        };
        host.addVersions(sourceId, [made]);
        host.setCurrent(made);
        host.toast('ok', 'Video ready.');
        break;
      }
      if (s.status === 'failed' || s.status === 'refunded') throw text(s.error) ?? VIDEO_FAILED;
      if (Date.now() - start > VIDEO_LIMIT_MS) throw VIDEO_TOO_LONG;
    }
  } catch (e) {
    host.serviceError(e);
  } finally {
    host.setBusy(false);
    host.setProgress(null);
    host.refreshAccount();
    host.refreshHistory();
  }
}
