import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installBridge } from './bridge';
import { App } from './App';
import './styles/fonts.css';
import './styles/theme.css';
import './styles/shell.css';
import './styles/settings.css';
import './styles/dialogs.css';

const bridge = installBridge();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App bridge={bridge} />
  </StrictMode>,
);
