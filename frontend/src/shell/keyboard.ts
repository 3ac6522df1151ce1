import type { Platform, ShortcutSettings } from '../bridge';
import { chordMatches, platformModifier, type KeyPress } from '../settings/chords';

export type GlobalKeyAction =
  'fontSizeUp' | 'fontSizeDown' | 'openAgent' | 'undo' | 'redo' | 'newBlankFile' | 'focusMendrel' | 'toggleSourceMode';

export interface GlobalKeyEvent extends KeyPress {
  code: string;
  repeat: boolean;
}

const isFnKey = (event: GlobalKeyEvent) => event.key === 'Fn' || event.key === 'FnLock' || event.code === 'Fn' || event.code === 'FnLock';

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

export type MenuShortcutAction = 'toggleSplit' | 'saveAll' | 'closeActive' | 'closeAll';

// The more-actions menu's chords, after the platform's own modifier.
const MENU_CHORDS: Record<MenuShortcutAction, string> = {
  toggleSplit: '\\',
  saveAll: 'Alt+S',
  closeActive: 'W',
  closeAll: 'Shift+W',
};
const MENU_ACTIONS = Object.keys(MENU_CHORDS) as MenuShortcutAction[];

const menuChord = (action: MenuShortcutAction, platform: Platform) => `${platformModifier(platform)}+${MENU_CHORDS[action]}`;

/** The chord a menu shows for an action: "Ctrl+Alt+S" on Linux and Windows, "⌥ Cmd+S" on macOS. */
export function menuShortcutLabel(action: MenuShortcutAction, platform: Platform): string {
  if (platform !== 'darwin') return menuChord(action, platform);
  const parts = MENU_CHORDS[action].split('+');
  const key = parts.pop();
  const symbols = parts.map((modifier) => (modifier === 'Alt' ? '⌥' : '⇧'));
  return [...symbols, `Cmd+${key}`].join(' ');
}

/** The menu action whose chord was pressed, so that every chord a menu shows works. */
export function menuShortcutAction(event: KeyPress & { code: string }, platform: Platform): MenuShortcutAction | null {
  // Option changes the typed character on macOS (Option+S gives "ß"): the key's position counts there.
  const key = event.altKey && /^Key[A-Z]$/.test(event.code) ? event.code.slice(3) : event.key;
  const press = { key, metaKey: event.metaKey, ctrlKey: event.ctrlKey, altKey: event.altKey, shiftKey: event.shiftKey };
  return MENU_ACTIONS.find((action) => chordMatches(menuChord(action, platform), press)) ?? null;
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
  return isTextField(target);
}

/** A field or an editable element, the editors included: where the keyboard writes and selects text. */
function isTextField(target: Element): boolean {
  return target.matches('input, textarea, select') || target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

/**
 * Ctrl+A or Cmd+A outside every field and editor, where the web view would select the text of the
 * whole window, buttons and labels included.
 */
export function isSelectAllOutsideFields(
  event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey' | 'target'>,
): boolean {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.key.toLowerCase() !== 'a') return false;
  return !(event.target instanceof Element && isTextField(event.target));
}
