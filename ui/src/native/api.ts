// Typed wrappers of the program's 29 commands. Each resolves with the
// command's reply or rejects with its error text; absent arguments are left
// out of the call.
import { bridge, type WindowOp } from './bridge';
import { mayOpen } from '../config';
import type {
  AppStateView,
  CaptureResult,
  ConnectorStatus,
  CurrentTarget,
  EventName,
  EventPayloads,
  FractionRect,
  RenderReq,
  RenderResult,
  Settings,
  SettingsPatch,
  Source,
  TargetInfo,
  WindowImageView,
} from './types';

const call = <T>(cmd: string, args?: Record<string, unknown>) => bridge.call<T>(cmd, args);

export const NativeApi = {
  state: () => call<AppStateView>('app_state'),
  currentTarget: () => call<CurrentTarget>('current_target'),
  targets: () => call<TargetInfo[]>('targets'),
  pinTarget: (hwnd: number | null) => call<null>('pin_target', { hwnd }),
  signIn: () => call<null>('sign_in'),
  signInWithKey: (key: string) => call<unknown>('sign_in_with_key', { key }),
  signOut: () => call<null>('sign_out'),
  account: () => call<unknown>('account'),
  projects: () => call<unknown>('projects'),
  project: (id: string) => call<unknown>('project', { id }),
  addRoom: (projectId: string, name: string) => call<unknown>('add_room', { projectId, name }),
  history: () => call<unknown>('history'),
  setSettings: (patch: SettingsPatch) => call<Settings>('set_settings', { patch }),
  capture: (kind?: 'capture' | 'views') => call<CaptureResult>('capture_now', { kind }),
  removeSource: (id: string) => call<Source[]>('remove_source', { id }),
  importFiles: () => call<Source[]>('import_files'),
  windowImage: (id: string) => call<WindowImageView>('window_image', { id }),
  adjustFrame: (id: string, rect: FractionRect) => call<Source>('adjust_frame', { id, rect }),
  forgetFrame: (appKey: string) => call<Settings>('forget_frame', { appKey }),
  render: (req: RenderReq) => call<RenderResult>('render', { req }),
  animate: (a: { imageUrl: string; imageId?: string; prompt?: string; seconds: string }) =>
    call<unknown>('animate', a),
  videoStatus: (jobId: string) => call<unknown>('video_status', { jobId }),
  download: (url: string, name: string) => call<string | null>('download', { url, name }),
  // Only https pages open: the service's own and render results.
  openUrl: (url: string) =>
    mayOpen(url) ? call<null>('open_url', { url }) : Promise.reject<null>('Only https addresses open.'),
  connectors: () => call<ConnectorStatus[]>('connectors_status'),
  installConnector: (name: string) => call<string[]>('connector_install', { name }),
  removeConnector: (name: string) => call<null>('connector_remove', { name }),
  showMain: () => call<null>('show_main_window'),
  hideMinibar: () => call<null>('hide_minibar'),
};

/** Subscribes to one of the native events; returns the unsubscribe operation. */
export function listenEvent<E extends EventName>(
  event: E,
  handler: (payload: EventPayloads[E]) => void,
): () => void {
  return bridge.listen(event, handler as (payload: unknown) => void);
}

/** The page's own window: its buttons and drag regions. */
export const windowOp = (op: WindowOp) => bridge.window(op);

/** The capture bar asks the main window's page to render; the only event the page emits. */
export const emitAutoRender = () => bridge.emit('auto-render', null);
