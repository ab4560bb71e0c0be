import { useState } from 'react';
import { Key, LogIn } from 'lucide-react';
import { NativeApi } from '../native/api';
import { error_text } from '../native/errors';
import { API_KEY_PREFIX, serviceDomain } from '../config';
import { Logo } from '../widgets/Logo';
import { Spinner } from '../widgets/Spinner';
import { WindowButtons } from '../widgets/WindowButtons';

// The key field takes the focus as it appears, once: a stable callback is
// called on mount and unmount only, not on every render.
const focusOnMount = (field: HTMLInputElement | null) => field?.focus();

const BACKGROUND = 'radial-gradient(900px 600px at 70% 10%, #2a2620 0%, #121110 60%)';

export function SignInScreen({ onDone }: { onDone: () => void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [keyMode, setKeyMode] = useState(false);
  const [key, setKey] = useState('');
  const domain = serviceDomain();

  const attempt = async (signIn: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await signIn();
      onDone();
    } catch (failure) {
      setError(error_text(failure));
    } finally {
      setBusy(false);
    }
  };
  // The key goes exactly as typed: the native side trims it and checks its form.
  const connect = () => attempt(() => NativeApi.signInWithKey(key));

  return (
    <div className="flex h-full flex-col" style={{ background: BACKGROUND }}>
      <div data-drag-region className="flex h-11 shrink-0 items-center justify-end pr-3">
        <WindowButtons />
      </div>
      <div className="flex flex-1 items-start justify-center overflow-auto">
        <div className="mx-6 mt-[8vh] flex w-[400px] flex-col items-center text-center">
          <Logo size={56} />
          <h1 className="mt-4 font-display text-[40px] leading-tight">Kavelo</h1>
          <p className="mt-3 text-[15px] text-ink/60">
            One click from your viewport to a clean, framed source, and on to photoreal renders.
          </p>

          {!keyMode ? (
            <div className="mt-8 flex w-full flex-col items-center">
              <button
                type="button"
                className="btn-bronze h-12 w-full text-[15px]"
                disabled={busy}
                onClick={() => attempt(NativeApi.signIn)}
              >
                {busy ? <Spinner /> : <LogIn size={18} />}
                {busy ? 'Finish signing in in your browser…' : 'Sign in with Kavelo'}
              </button>
              <p className="mt-3 text-[12.5px] text-ink/45">
                Opens {domain} in your browser. New here? You can create an account there.
              </p>
              <button
                type="button"
                className="mt-6 flex items-center gap-1.5 text-[13px] text-ink/55 hover:text-ink"
                onClick={() => setKeyMode(true)}
              >
                <Key size={14} />
                Use an API key instead
              </button>
            </div>
          ) : (
            <div className="mt-8 flex w-full flex-col items-center">
              <input
                className="field w-full font-mono text-[13px]"
                type="text"
                aria-label="API key"
                placeholder={`${API_KEY_PREFIX}…`}
                ref={focusOnMount}
                autoComplete="off"
                autoCorrect="off"
                autoCapitalize="off"
                spellcheck={false}
                value={key}
                onChange={(e) => setKey(e.currentTarget.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' && key !== '' && !busy) connect();
                }}
              />
              <button
                type="button"
                className="btn-bronze mt-3 h-11 w-full"
                disabled={busy || key.trim() === ''}
                onClick={connect}
              >
                {busy ? <Spinner /> : <Key size={16} />}
                Connect
              </button>
              <p className="mt-3 text-[12.5px] text-ink/45">
                Create a key at {domain} › Profile › API keys. Making a new key replaces the old one.
              </p>
              <button
                type="button"
                className="mt-5 text-[13px] text-ink/55 hover:text-ink"
                onClick={() => setKeyMode(false)}
              >
                Back to browser sign-in
              </button>
            </div>
          )}

          {error !== null && (
            <p role="alert" className="mt-4 text-[13px] text-danger">
              {error}
            </p>
          )}
        </div>
      </div>
    </div>
  );
}
