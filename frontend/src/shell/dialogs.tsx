import { useEffect, useLayoutEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { ExternalLink, FolderPlus, Loader2, Sparkles, X } from 'lucide-react';
import type { OpenSourceComponent } from '../bridge';
import type { Translator } from '../i18n/translate';
import { placeMenu } from './menuPlacement';
import { IconButton } from '../lib/IconButton';

export interface NameDialogRequest {
  mode: 'database-workspace';
  title: string;
  description: string;
  placeholder: string;
  submitLabel: string;
}

interface NameDialogProps {
  request: NameDialogRequest;
  value: string;
  onChange: (value: string) => void;
  onCancel: () => void;
  onSubmit: (name: string) => void;
}

/** Keys typed in a dialog never reach the global shortcuts. */
const keepKeysInside = { 'data-shell-dialog': '' };

export function NameDialog({ request, value, onChange, onCancel, onSubmit }: NameDialogProps) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
  }, []);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (value.trim() !== '') onSubmit(value);
  };
  return (
    <div className="name-dialog-overlay" onMouseDown={onCancel}>
      <form className="name-dialog" onMouseDown={(event) => event.stopPropagation()} onSubmit={submit} {...keepKeysInside}>
        <div className="name-dialog-heading">
          <span className="name-dialog-icon" aria-hidden="true">
            <FolderPlus size={18} />
            <Sparkles size={9} className="name-dialog-star" />
          </span>
          <div>
            <h2 className="dialog-title">{request.title}</h2>
            <p className="dialog-description">{request.description}</p>
          </div>
        </div>
        <input
          ref={input}
          className="name-dialog-input"
          value={value}
          placeholder={request.placeholder}
          onChange={(event) => onChange(event.target.value)}
        />
        <div className="dialog-actions">
          <button type="button" className="dialog-secondary-action" onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className="dialog-primary-action" disabled={value.trim() === ''}>
            {request.submitLabel}
          </button>
        </div>
      </form>
    </div>
  );
}

interface LicenseDialogProps {
  t: Translator;
  components: OpenSourceComponent[];
  loading: boolean;
  onClose: () => void;
  onOpenLink: (url: string) => void;
}

export function LicenseDialog({ t, components, loading, onClose, onOpenLink }: LicenseDialogProps) {
  return (
    <div className="license-dialog-overlay" onMouseDown={onClose}>
      <section
        className="license-dialog"
        role="dialog"
        aria-label={t('about.licenses.title')}
        onMouseDown={(event) => event.stopPropagation()}
      >
        <header className="license-dialog-header">
          <div>
            <h2 className="dialog-title">{t('about.licenses.title')}</h2>
            <p className="dialog-description">{t('about.componentsUsed', { count: components.length })}</p>
          </div>
          <IconButton className="icon-btn" label={t('about.licenses.close')} tooltip={null} icon={<X size={16} />} onClick={onClose} />
        </header>
        <div className="license-dialog-body">
          {loading ? (
            <div className="license-loading">
              <Loader2 size={18} className="spin" />
              <span>{t('about.licenses.loading')}</span>
            </div>
          ) : (
            components.map((component, index) => {
              const link = component.repositoryUrl || component.homepage;
              return (
                <div className="license-row" key={`${component.name}@${index}`}>
                  <div className="license-row-text">
                    <strong>{component.name}</strong>
                    <span className="license-version">{component.version || t('about.licenses.unknownVersion')}</span>
                  </div>
                  <span className="license-badge">{component.license}</span>
                  {link && (
                    <IconButton
                      className="icon-btn small"
                      label={`Open ${component.name}`}
                      tooltip={null}
                      icon={<ExternalLink size={13} />}
                      onClick={() => onOpenLink(link)}
                    />
                  )}
                </div>
              );
            })
          )}
        </div>
      </section>
    </div>
  );
}

export interface ContextMenuItem {
  kind?: 'item';
  label: string;
  icon: ReactNode;
  shortcut?: string;
  disabled?: boolean;
  destructive?: boolean;
  onSelect: () => void;
}

export type ContextMenuEntry = ContextMenuItem | { kind: 'separator' };

export interface ContextMenuState {
  x: number;
  y: number;
  items: ContextMenuEntry[];
  editor?: boolean;
}

/** A menu at the pointer, moved as far as needed to lie inside the window; presses inside stop here, so they do not close it. */
export function ContextMenu({ menu, onClose }: { menu: ContextMenuState; onClose: () => void }) {
  const element = useRef<HTMLDivElement>(null);
  const [corner, setCorner] = useState({ x: menu.x, y: menu.y });
  // Measured before the first paint; offset sizes ignore the opening scale.
  useLayoutEffect(() => {
    const { offsetWidth: width, offsetHeight: height } = element.current!;
    setCorner(placeMenu({ x: menu.x, y: menu.y }, { width, height }, { width: window.innerWidth, height: window.innerHeight }));
  }, [menu]);
  const stop = (event: { stopPropagation: () => void }) => event.stopPropagation();
  return (
    <div
      ref={element}
      className={`context-menu${menu.editor ? ' editor-context-menu' : ''}`}
      role="menu"
      style={{ left: corner.x, top: corner.y }}
      onMouseDown={stop}
      onClick={stop}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
      }}
    >
      {menu.items.map((entry, index) =>
        entry.kind === 'separator' ? (
          <div key={`separator-${index}`} className="context-menu-separator" role="separator" />
        ) : (
          <button
            key={entry.label}
            type="button"
            role="menuitem"
            className={`context-menu-item${entry.destructive ? ' destructive' : ''}`}
            disabled={entry.disabled}
            onClick={() => {
              onClose();
              entry.onSelect();
            }}
          >
            <span className="context-menu-icon">{entry.icon}</span>
            <span className="context-menu-label">{entry.label}</span>
            {entry.shortcut && <span className="context-menu-shortcut">{entry.shortcut}</span>}
          </button>
        ),
      )}
    </div>
  );
}
