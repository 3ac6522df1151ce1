import {
  ArrowDownToLine,
  ArrowUpToLine,
  Bot,
  Check,
  Code2,
  Download,
  FilePlus2,
  FileText,
  Grid3x3,
  Loader2,
  Maximize2,
  MoreVertical,
  Save,
  Trash2,
  X,
} from 'lucide-react';
import type { ReactNode } from 'react';
import type { Platform } from '../bridge';
import { EXPORT_FORMATS, exportFormatLabel } from '../export/formats';
import type { Translator } from '../i18n/translate';
import type { DocumentsSlot } from '../documents/slot';
import { menuShortcutLabel } from './keyboard';
import { saveButtonState } from '../documents/tabs';
import { IconButton } from '../lib/IconButton';

interface EditorHeaderProps {
  platform: Platform;
  t: Translator;
  documents: DocumentsSlot;
  autoSave: boolean;
  exporting: boolean;
  exportMenuOpen: boolean;
  moreMenuOpen: boolean;
  collapsed: boolean;
  onToggleExportMenu: () => void;
  onToggleMoreMenu: () => void;
  onCloseMenus: () => void;
  onExport: (format: string) => void;
  onOpenAgent: () => void;
  onEnterFocus: () => void;
  onCollapse: () => void;
}

function MenuItem({
  icon,
  label,
  shortcut,
  danger,
  onClick,
}: {
  icon: ReactNode;
  label: string;
  shortcut: string;
  danger?: boolean;
  onClick: () => void;
}) {
  return (
    <button type="button" role="menuitem" className={`editor-menu-item${danger ? ' text-danger' : ''}`} onClick={onClick}>
      {icon}
      <span className="editor-menu-label">{label}</span>
      <span className="editor-menu-shortcut">{shortcut}</span>
    </button>
  );
}

export function EditorHeader(props: EditorHeaderProps) {
  const { platform, documents, exporting } = props;
  const shortcut = (action: Parameters<typeof menuShortcutLabel>[0]) => menuShortcutLabel(action, platform);
  const active = documents.active;
  const hasDocument = active !== null;
  const indicator = active?.saveIndicator ?? null;
  const saveState = saveButtonState(indicator, active?.status ?? null, props.autoSave);
  const viewLabel = active?.mode === 'source' ? 'Switch to Rendered Mode' : 'Switch to Source Mode';
  const choose = (action: () => void) => () => {
    props.onCloseMenus();
    action();
  };

  return (
    <div className="editor-header" aria-hidden={props.collapsed || undefined}>
      <div className="editor-tabs-host">{documents.tabStrip}</div>
      <div className="editor-actions">
        <div className="editor-action-anchor">
          <button
            type="button"
            className="editor-action-btn"
            data-menu-trigger="export"
            title="Export"
            aria-label="Export markdown"
            aria-expanded={props.exportMenuOpen}
            disabled={!hasDocument || exporting}
            onClick={props.onToggleExportMenu}
          >
            {exporting ? <Loader2 size={15} className="spin" /> : <Download size={15} />}
          </button>
          {props.exportMenuOpen && (
            <div className="editor-header-menu editor-export-menu" role="menu" data-menu="export">
              {EXPORT_FORMATS.map((row) => (
                <button
                  key={row.format}
                  type="button"
                  role="menuitem"
                  className="editor-menu-item"
                  disabled={exporting}
                  onClick={() => props.onExport(row.format)}
                >
                  <span className="editor-menu-label">{exportFormatLabel(row, props.t)}</span>
                </button>
              ))}
            </div>
          )}
        </div>
        <button
          type="button"
          className="editor-action-btn"
          title={viewLabel}
          aria-label={viewLabel}
          disabled={!hasDocument}
          onClick={documents.toggleMode}
        >
          {active?.mode === 'source' ? <FileText size={15} /> : <Code2 size={15} />}
        </button>
        <IconButton className="editor-action-btn" label="Open Agent Panel" icon={<Bot size={15} />} onClick={props.onOpenAgent} />
        <button
          type="button"
          className="editor-action-btn"
          title={hasDocument ? 'Enter Focus Mode' : 'Open a file to enter Focus Mode'}
          aria-label="Enter Focus Mode"
          disabled={!hasDocument}
          onClick={props.onEnterFocus}
        >
          <Maximize2 size={15} />
        </button>
        <button
          type="button"
          className={`editor-action-btn${indicator === 'saving' ? ' is-saving' : ''}${indicator === 'success' ? ' is-success' : ''}`}
          title="Save"
          aria-label={`Save (${saveState})`}
          disabled={!hasDocument || indicator === 'saving'}
          onClick={documents.save}
        >
          {indicator === 'saving' ? (
            <Loader2 size={15} className="spin" />
          ) : indicator === 'success' ? (
            <Check size={15} className="text-success" />
          ) : (
            <Save size={15} />
          )}
        </button>
        <button type="button" className="editor-action-btn" title="New File" onClick={documents.newUntitled}>
          <FilePlus2 size={15} />
        </button>
        <div className="editor-action-anchor">
          <button
            type="button"
            className="editor-action-btn"
            data-menu-trigger="more"
            title="More Actions"
            aria-expanded={props.moreMenuOpen}
            onClick={props.onToggleMoreMenu}
          >
            <MoreVertical size={15} />
          </button>
          {props.moreMenuOpen && (
            <div className="editor-header-menu editor-action-menu" role="menu" data-menu="more">
              <MenuItem
                icon={<Grid3x3 size={14} />}
                label="Split Editor Right"
                shortcut={shortcut('toggleSplit')}
                onClick={choose(documents.toggleSplit)}
              />
              <div className="editor-menu-separator" role="separator" />
              <MenuItem icon={<Save size={14} />} label="Save All" shortcut={shortcut('saveAll')} onClick={choose(documents.saveAll)} />
              <MenuItem
                icon={<X size={14} />}
                label="Close Active Editor"
                shortcut={shortcut('closeActive')}
                onClick={choose(documents.closeActive)}
              />
              <MenuItem
                icon={<Trash2 size={14} />}
                label="Close All Editors"
                shortcut={shortcut('closeAll')}
                danger
                onClick={choose(documents.closeAll)}
              />
            </div>
          )}
        </div>
        <IconButton
          className="editor-action-btn"
          label="Collapse editor navigation"
          tooltip="Collapse Navigation"
          icon={<ArrowUpToLine size={15} />}
          onClick={props.onCollapse}
        />
      </div>
    </div>
  );
}

export function HeaderRestoreButton({ onClick }: { onClick: () => void }) {
  return (
    <IconButton
      className="editor-header-restore-btn"
      label="Show editor navigation"
      tooltip="Show Navigation"
      icon={<ArrowDownToLine size={14} />}
      onClick={onClick}
    />
  );
}
