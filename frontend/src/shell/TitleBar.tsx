import type { MouseEvent } from 'react';
import { Check, Loader2, Maximize2, Minimize2, Minus, X } from 'lucide-react';
import type { Platform } from '../bridge';
import type { Translator } from '../i18n/translate';
import { startWindowDrag } from '../bridge/channel';
import type { ExportStatus } from '../export/exportFlow';
import { IconButton } from '../lib/IconButton';

interface TitleBarProps {
  platform: Platform;
  t: Translator;
  documentName: string | null;
  exportStatus: ExportStatus | null;
  maximized: boolean;
  onMinimize: () => void;
  onToggleMaximize: () => void;
  onClose: () => void;
  onRevealExport: () => void;
}

const INTERACTIVE = '.window-controls, .titlebar-export-status';
// The window moves once the pointer has travelled this far with the button held, so a
// click and a double-click stay with the page.
const DRAG_THRESHOLD_PX = 4;

export function TitleBar(props: TitleBarProps) {
  const { platform, t, documentName, exportStatus, maximized } = props;
  const custom = platform === 'win32' || platform === 'linux';
  const exportLabel = t(exportStatus?.status === 'exporting' ? 'export.status.exporting' : 'export.status.done');

  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.detail > 1) return;
    if ((event.target as Element).closest(INTERACTIVE)) return;
    const from = { x: event.screenX, y: event.screenY };
    const stop = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', stop);
    };
    const onMove = (move: globalThis.MouseEvent) => {
      if ((move.buttons & 1) === 0) return stop();
      if (Math.hypot(move.screenX - from.x, move.screenY - from.y) < DRAG_THRESHOLD_PX) return;
      stop();
      startWindowDrag();
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', stop);
  };
  const onDoubleClick = (event: MouseEvent) => {
    if (!custom || (event.target as Element).closest(INTERACTIVE)) return;
    props.onToggleMaximize();
  };

  return (
    <header
      className={`titlebar${custom ? ' custom-titlebar' : ''}`}
      aria-label={t('app.window.titlebar')}
      data-mendrel-drag-region=""
      onMouseDown={onMouseDown}
      onDoubleClick={onDoubleClick}
    >
      {custom && (
        <>
          <div className="titlebar-content">
            <span className="titlebar-brand">Mendrel</span>
            {documentName !== null && (
              <>
                <span className="titlebar-divider" aria-hidden="true" />
                <span className="titlebar-document">{documentName}</span>
              </>
            )}
            {exportStatus && (
              <button
                type="button"
                className={`titlebar-export-status is-${exportStatus.status}`}
                disabled={exportStatus.status === 'exporting'}
                title={exportStatus.status === 'success' ? exportStatus.filePath : exportLabel}
                aria-label={exportLabel}
                onClick={() => exportStatus.status === 'success' && props.onRevealExport()}
              >
                {exportStatus.status === 'exporting' ? (
                  <Loader2 size={13} className="spin" />
                ) : (
                  <Check size={13} className="text-success" />
                )}
                <span>{exportLabel}</span>
              </button>
            )}
          </div>
          <div className="window-controls" role="group" aria-label={t('app.window.controls')}>
            <IconButton
              className="window-control-btn"
              label={t('app.window.minimizeWindow')}
              tooltip={t('app.window.minimize')}
              icon={<Minus size={15} />}
              onClick={props.onMinimize}
            />
            <IconButton
              className="window-control-btn"
              label={t(maximized ? 'app.window.restoreWindow' : 'app.window.maximizeWindow')}
              tooltip={t(maximized ? 'app.window.restore' : 'app.window.maximize')}
              icon={maximized ? <Minimize2 size={13} /> : <Maximize2 size={13} />}
              onClick={props.onToggleMaximize}
            />
            <IconButton
              className="window-control-btn close"
              label={t('app.window.closeWindow')}
              tooltip={t('app.window.close')}
              icon={<X size={15} />}
              onClick={props.onClose}
            />
          </div>
        </>
      )}
    </header>
  );
}
