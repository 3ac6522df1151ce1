import { describe, expect, it } from 'vitest';
import { chordFromKeyPress, chordMatches, defaultShortcuts, normalizeKeyName, normalizeShortcuts, type KeyPress } from './chords';

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('normalizeKeyName', () => {
  it.each([
    [' ', 'Space'],
    ['Spacebar', 'Space'],
    ['arrowdown', 'ArrowDown'],
    ['Del', 'Delete'],
    ['Return', 'Enter'],
    ['Escape', 'Esc'],
    ['pageup', 'PageUp'],
    ['f5', 'F5'],
    ['F12', 'F12'],
    ['k', 'K'],
    ['/', '/'],
    ['insert', 'Insert'],
    ['Control', null],
    ['Meta', null],
    ['Fn', null],
    ['FnLock', null],
    ['', null],
  ])('%j gives %j', (key, name) => {
    expect(normalizeKeyName(key)).toBe(name);
  });
});

describe('chordFromKeyPress', () => {
  it.each([
    [press('Control', { ctrlKey: true }), null],
    [press('Shift', { shiftKey: true }), null],
    [press('Fn'), null],
    [press('k'), null],
    [press('K', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+K'],
    [press(' ', { ctrlKey: true }), 'Ctrl+Space'],
    [press('p', { metaKey: true, ctrlKey: true, altKey: true, shiftKey: true }), 'Command+Ctrl+Alt+Shift+P'],
  ])('%j records %j', (event, chord) => {
    expect(chordFromKeyPress(event)).toBe(chord);
  });
});

describe('chordMatches', () => {
  it.each([
    ['Ctrl+Space', press(' ', { ctrlKey: true }), true],
    ['control+option+k', press('k', { ctrlKey: true, altKey: true }), true],
    ['K', press('k'), false],
    ['Ctrl+K', press('K', { ctrlKey: true, shiftKey: true }), false],
    ['Ctrl+Shift+K', press('K', { ctrlKey: true, shiftKey: true }), true],
    ['Cmd+S', press('s', { metaKey: true }), true],
    ['Ctrl+/', press('/', { ctrlKey: true }), true],
    ['Ctrl++', press('+', { ctrlKey: true }), false],
    ['Ctrl+A+B', press('b', { ctrlKey: true }), true],
    ['Ctrl+Shift', press('Shift', { ctrlKey: true, shiftKey: true }), false],
    ['Ctrl+Z', press('z', { ctrlKey: true, altKey: true }), false],
  ])('%s against %j is %s', (chord, event, expected) => {
    expect(chordMatches(chord, event)).toBe(expected);
  });
});

describe('shortcut defaults and normalisation', () => {
  it('uses Command on darwin and Ctrl elsewhere', () => {
    expect(defaultShortcuts('darwin').undo).toBe('Command+Z');
    expect(defaultShortcuts('linux')).toEqual({
      focusMendrel: 'Ctrl+Q',
      newBlankFile: 'Ctrl+N',
      openAiPanel: 'Ctrl+J',
      redo: 'Ctrl+Shift+Z',
      toggleSourceMode: 'Ctrl+/',
      undo: 'Ctrl+Z',
    });
  });

  it('fills empty fields and moves openAiPanel off the focus default', () => {
    expect(normalizeShortcuts({ undo: '', redo: 'Alt+R', openAiPanel: 'Ctrl+Q', focusMendrel: 5 }, 'linux')).toEqual({
      ...defaultShortcuts('linux'),
      redo: 'Alt+R',
    });
  });
});
