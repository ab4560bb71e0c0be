/** Display names of the modelling programs by app key. */
export const APP_LABELS: Readonly<Record<string, string>> = {
  rhino: 'Rhino',
  sketchup: 'SketchUp',
  revit: 'Revit',
  '3dsmax': '3ds Max',
  blender: 'Blender',
};

/** How a capture target is named on a Capture button; none without a target. */
export function targetLabel(target: { app: string; label: string } | null | undefined): string | null {
  if (!target) return null;
  if (target.app === 'other') return target.label;
  return Object.hasOwn(APP_LABELS, target.app) ? APP_LABELS[target.app] : target.label;
}
