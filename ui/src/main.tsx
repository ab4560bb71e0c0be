import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './fonts';
import './styles.css';
import { windowOp } from './native/api';
import { installDragRegions } from './native/drag';
import { Root } from './Root';

installDragRegions(document, windowOp);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
