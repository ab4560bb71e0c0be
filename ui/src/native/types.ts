// The native records the page reads. Members the page never reads are left
// out; the rest are passed along untouched.

export type AppKey = 'rhino' | 'sketchup' | 'revit' | '3dsmax' | 'blender' | 'other';

export interface Insets {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Settings {
  aspect: string;
  longEdge: number;
  hideGrid: boolean;
  renderAfterCapture: boolean;
  hotkey: string;
  miniBar: boolean;
  resolution: string;
  options: number;
  keepGeometry: boolean;
  applyStyle: boolean;
  projectId: string | null;
  projectName: string | null;
  roomId: string | null;
  roomName: string | null;
  prompt: string;
  theme: string;
  taught: Record<string, Insets>;
  projectAspects: Record<string, string>;
}

export type SettingsPatch = Partial<
  Pick<
    Settings,
    | 'aspect'
    | 'longEdge'
    | 'hideGrid'
    | 'renderAfterCapture'
    | 'hotkey'
    | 'miniBar'
    | 'resolution'
    | 'options'
    | 'keepGeometry'
    | 'applyStyle'
    | 'projectId'
    | 'projectName'
    | 'roomId'
    | 'roomName'
  >
>;

export interface Source {
  id: string;
  path: string;
  thumb: string;
  app: string;
  appLabel: string;
  view: string | null;
  document: string | null;
  method: string;
  width: number;
  height: number;
  aspect: string;
  createdAt: number;
  windowImage: string | null;
}

export interface TargetInfo {
  hwnd: number;
  app: string;
  label: string;
  document: string | null;
  title: string;
}

export interface LiveConnector {
  app: string;
  pid?: number;
  version?: string | null;
  hostVersion?: string | null;
  document?: string | null;
  view?: string | null;
}

export interface AppStateView {
  version: string;
  signedIn: boolean;
  authKind: 'apikey' | 'oauth' | null;
  settings: Settings;
  sources: Source[];
  target: TargetInfo | null;
  pinned: number | null;
  liveConnectors: LiveConnector[];
}

export interface CurrentTarget {
  connector: { app: string; view: string | null; document: string | null } | null;
  pinned: number | null;
  target: TargetInfo | null;
}

export interface CaptureResult {
  sources: Source[];
  note: string | null;
}

export type FractionRect = [number, number, number, number];

export interface WindowImageView {
  dataUrl: string;
  width: number;
  height: number;
  detected: FractionRect | null;
  client: FractionRect | null;
  aspect: string;
}

export interface ConnectorStatus {
  app: string;
  label: string;
  versions: string[];
  installed: string[];
  note: string | null;
}

export interface RenderReq {
  sourceIds: string[];
  prompt: string;
}

export interface RenderResult {
  result: unknown;
  sourceId: string;
}

/** The eight events the native side sends, with their payloads. */
export interface EventPayloads {
  'settings-changed': Settings;
  'sources-changed': Source[];
  'capture-started': TargetInfo;
  'capture-done': CaptureResult;
  'capture-error': string;
  'auto-render': string | null;
  'auth-changed': boolean;
  'render-progress': 'Uploading' | 'Rendering' | 'Done';
}
export type EventName = keyof EventPayloads;
