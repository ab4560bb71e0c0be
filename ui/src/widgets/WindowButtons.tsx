import { Minus, Square, X } from 'lucide-react';
import { windowOp } from '../native/api';

const BASE = 'flex h-8 w-9 items-center justify-center rounded-md text-ink/45 transition-colors';
const ignore = () => {};

export function WindowButtons() {
  return (
    <div className="flex items-center">
      <button type="button" aria-label="Minimise" className={`${BASE} hover:bg-noir-2 hover:text-ink`}
        onClick={() => windowOp('minimize').catch(ignore)}>
        <Minus size={16} />
      </button>
      <button type="button" aria-label="Maximise" className={`${BASE} hover:bg-noir-2 hover:text-ink`}
        onClick={() => windowOp('toggleMaximize').catch(ignore)}>
        <Square size={12} />
      </button>
      <button type="button" aria-label="Close to tray" className={`${BASE} hover:bg-danger/80 hover:text-white`}
        onClick={() => windowOp('close').catch(ignore)}>
        <X size={16} />
      </button>
    </div>
  );
}
