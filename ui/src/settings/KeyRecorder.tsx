import { useState } from 'react';
import { show_toast } from '../toast/toasts';
import { NO_MODIFIER_TEXT, readShortcut, UNSUPPORTED_KEY_TEXT } from './shortcut';

/** A button that records the next key combination pressed while it has the focus. */
export function KeyRecorder({ value, onChange }: { value: string; onChange: (value: string) => void }) {
  const [recording, setRecording] = useState(false);
  return (
    <button
      type="button"
      aria-label="Shortcut"
      data-recording={recording}
      className={`field h-9 min-w-[150px] text-left font-mono text-[12.5px] ${recording ? 'border-bronze!' : ''}`}
      onClick={() => setRecording(true)}
      onBlur={() => setRecording(false)}
      onKeyDown={(e) => {
        if (!recording) return;
        e.preventDefault();
        const read = readShortcut(e);
        if (read.kind === 'stop') setRecording(false);
        else if (read.kind === 'no-modifier') show_toast('info', NO_MODIFIER_TEXT);
        else if (read.kind === 'unsupported') show_toast('info', UNSUPPORTED_KEY_TEXT);
        else if (read.kind === 'done') {
          setRecording(false);
          onChange(read.text);
        }
      }}
    >
      {recording ? 'Press the keys…' : value || 'None'}
    </button>
  );
}
