import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './fonts';
import './styles.css';
import { windowOp } from './native/api';
import { installDragRegions } from './native/drag';
import { runEffectsAfterCommit } from './effects';
import { Root, loadScreen } from './Root';

installDragRegions(document, windowOp);
runEffectsAfterCommit();

// The screen's code is in before the first render: nothing waits on a fallback.
void loadScreen(window.location.search).then((screen) =>
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <Root screen={screen} />
    </StrictMode>,
  ),
);
