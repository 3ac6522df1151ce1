import { createContext, useContext } from 'react';
import type { MendrelBridge, Platform, Theme, VersionStatus } from '../bridge';
import type { Translator, UiLanguage } from '../i18n/translate';
import type { ContextMenuState, NameDialogRequest } from './dialogs';
import type { ToastRequest } from '../lib/toasts';

/**
 * The services the shell offers the views it hosts (documents, tree, editors, agent palette,
 * export). Read them with useShell() anywhere below the root view.
 */
export interface ShellServices {
  bridge: MendrelBridge;
  platform: Platform;
  theme: Theme;
  t: Translator;
  uiLanguage: UiLanguage;
  autoSave: boolean;
  lineNumbers: boolean;
  focusMode: boolean;
  showToast(toast: ToastRequest): number;
  dismissToast(id: number): void;
  /** Opens the app_open_external link with the shell's failure toast. */
  openExternalLink(url: string): void;
  openSettings(section?: string): void;
  openAgentPalette(): void;
  enterFocusMode(): void;
  /** The sidebar shows its Files view (a tab was activated). */
  showFilesView(): void;
  closeMoreActionsMenu(): void;
  leaveFocusMode(): void;
  /** At most one tree menu and one editor menu; opening one closes the other. */
  openContextMenu(kind: 'tree' | 'editor', menu: ContextMenuState): void;
  closeContextMenus(): void;
  openNameDialog(request: NameDialogRequest, onSubmit: (name: string) => Promise<boolean> | boolean): void;
  /** A version status answered after a save. */
  onVersionStatus(status: VersionStatus): void;
}

export const ShellContext = createContext<ShellServices | null>(null);

export function useShell(): ShellServices {
  const services = useContext(ShellContext);
  if (!services) throw new Error('useShell() is used outside the application shell.');
  return services;
}
