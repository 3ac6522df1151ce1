import type { Platform, ShortcutSettings } from '../bridge/types';

const MODIFIER_KEYS = new Set(['meta', 'control', 'ctrl', 'shift', 'alt', 'option', 'fn', 'fnlock']);

const NAMED_KEYS: Record<string, string> = {
  space: 'Space',
  spacebar: 'Space',
  arrowdown: 'ArrowDown',
  arrowleft: 'ArrowLeft',
  arrowright: 'ArrowRight',
  arrowup: 'ArrowUp',
  backspace: 'Backspace',
  del: 'Delete',
  delete: 'Delete',
  end: 'End',
  enter: 'Enter',
  return: 'Enter',
  escape: 'Esc',
  esc: 'Esc',
  home: 'Home',
  pageup: 'PageUp',
  pagedown: 'PageDown',
  tab: 'Tab',
};

/** The chord name of a key, or null for a modifier or an empty key. */
export function normalizeKeyName(key: string): string | null {
  if (key === ' ') return 'Space';
  const trimmed = key.trim();
  const lower = trimmed.toLowerCase();
  if (lower === '' || MODIFIER_KEYS.has(lower)) return null;
  if (Object.hasOwn(NAMED_KEYS, lower)) return NAMED_KEYS[lower];
  if (/^f\d{1,2}$/.test(lower) || [...trimmed].length === 1) return trimmed.toUpperCase();
  return trimmed.charAt(0).toUpperCase() + trimmed.slice(1);
}

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The recorded chord of a key press, or null when it records nothing (modifier alone, no modifier). */
export function chordFromKeyPress(press: KeyPress): string | null {
  const key = normalizeKeyName(press.key);
  if (key === null) return null;
  const modifiers = [press.metaKey && 'Command', press.ctrlKey && 'Ctrl', press.altKey && 'Alt', press.shiftKey && 'Shift'].filter(
    (name): name is string => Boolean(name),
  );
  if (modifiers.length === 0) return null;
  return [...modifiers, key].join('+');
}

const MODIFIER_WORDS: Record<string, 'meta' | 'ctrl' | 'alt' | 'shift'> = {
  command: 'meta',
  cmd: 'meta',
  meta: 'meta',
  ctrl: 'ctrl',
  control: 'ctrl',
  alt: 'alt',
  option: 'alt',
  shift: 'shift',
};

/** True when the chord names exactly the held modifiers and the pressed key. */
export function chordMatches(chord: string, press: KeyPress): boolean {
  const parts = chord.split('+').map((part) => part.trim());
  if (parts.length < 2 || parts.some((part) => part === '')) return false;
  const modifiers = new Set<string>();
  let keyPart: string | null = null;
  for (const part of parts) {
    const modifier = MODIFIER_WORDS[part.toLowerCase()];
    if (modifier) modifiers.add(modifier);
    else keyPart = part;
  }
  if (keyPart === null) return false;
  const wanted = normalizeKeyName(keyPart);
  if (wanted === null || wanted !== normalizeKeyName(press.key)) return false;
  const held = new Set<string>();
  if (press.metaKey) held.add('meta');
  if (press.ctrlKey) held.add('ctrl');
  if (press.altKey) held.add('alt');
  if (press.shiftKey) held.add('shift');
  return held.size === modifiers.size && [...held].every((name) => modifiers.has(name));
}

export const SHORTCUT_FIELDS = ['undo', 'redo', 'newBlankFile', 'openAiPanel', 'focusMendrel', 'toggleSourceMode'] as const;
export type ShortcutField = (typeof SHORTCUT_FIELDS)[number];

export function platformModifier(platform: Platform): string {
  return platform === 'darwin' ? 'Command' : 'Ctrl';
}

export function defaultShortcuts(platform: Platform): ShortcutSettings {
  const mod = platformModifier(platform);
  return {
    focusMendrel: `${mod}+Q`,
    newBlankFile: `${mod}+N`,
    openAiPanel: `${mod}+J`,
    redo: `${mod}+Shift+Z`,
    toggleSourceMode: `${mod}+/`,
    undo: `${mod}+Z`,
  };
}

/** Empty fields take their default; openAiPanel also does when it equals the focus default. */
export function normalizeShortcuts(
  record: Partial<Record<ShortcutField, unknown>> | null | undefined,
  platform: Platform,
): ShortcutSettings {
  const defaults = defaultShortcuts(platform);
  const pick = (field: ShortcutField) => {
    const value = record?.[field];
    return typeof value === 'string' && value !== '' ? value : defaults[field];
  };
  const openAiPanel = pick('openAiPanel');
  return {
    focusMendrel: pick('focusMendrel'),
    newBlankFile: pick('newBlankFile'),
    openAiPanel: openAiPanel === defaults.focusMendrel ? defaults.openAiPanel : openAiPanel,
    redo: pick('redo'),
    toggleSourceMode: pick('toggleSourceMode'),
    undo: pick('undo'),
  };
}
