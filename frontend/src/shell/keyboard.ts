import type { ShortcutSettings } from '../bridge';
import { chordMatches, type KeyPress } from '../settings/chords';

export type GlobalKeyAction =
  | 'fontSizeUp'
  | 'fontSizeDown'
  | 'openAgent'
  | 'undo'
  | 'redo'
  | 'newBlankFile'
  | 'focusMendrel'
  | 'toggleSourceMode';

export interface GlobalKeyEvent extends KeyPress {
  code: string;
  repeat: boolean;
}

const isFnKey = (event: GlobalKeyEvent) =>
  event.key === 'Fn' || event.key === 'FnLock' || event.code === 'Fn' || event.code === 'FnLock';

/** The action of a key press that nothing else handled, by the first matching rule. */
export function globalKeyAction(event: GlobalKeyEvent, shortcuts: ShortcutSettings): GlobalKeyAction | null {
  if (event.repeat && (isFnKey(event) || chordMatches(shortcuts.openAiPanel, event) || chordMatches(shortcuts.focusMendrel, event))) {
    return null;
  }
  const mod = (event.ctrlKey || event.metaKey) && !event.altKey;
  if (mod && (event.key === '+' || event.key === '=' || event.code === 'Equal' || event.code === 'NumpadAdd')) return 'fontSizeUp';
  if (mod && (event.key === '-' || event.key === '_' || event.code === 'Minus' || event.code === 'NumpadSubtract')) return 'fontSizeDown';
  if (isFnKey(event) || chordMatches(shortcuts.openAiPanel, event)) return 'openAgent';
  if (chordMatches(shortcuts.undo, event)) return 'undo';
  if (chordMatches(shortcuts.redo, event)) return 'redo';
  if (chordMatches(shortcuts.newBlankFile, event)) return 'newBlankFile';
  if (chordMatches(shortcuts.focusMendrel, event)) return 'focusMendrel';
  if (chordMatches(shortcuts.toggleSourceMode, event)) return 'toggleSourceMode';
  return null;
}

/** Ctrl+S or Cmd+S in any letter case, further modifiers allowed. */
export function isSaveKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): boolean {
  return (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's';
}

const SKIP_INSIDE = '.settings-window, .name-dialog, .save-location-dialog, [data-shell-dialog]';
const EDITOR_SURFACES = '.mendrel-editor, .mendrel-source-textarea';

/** Keys typed into the settings window, a dialog or a field other than the editors are left alone. */
export function isOutsideGlobalKeys(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest(SKIP_INSIDE)) return true;
  if (target.closest(EDITOR_SURFACES)) return false;
  if (target.matches('input, textarea, select')) return true;
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}
