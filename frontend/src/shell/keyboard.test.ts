// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { defaultShortcuts } from '../settings/chords';
import { globalKeyAction, isOutsideGlobalKeys, isSaveKey, menuShortcutAction, menuShortcutLabel, type GlobalKeyEvent } from './keyboard';
import { countWords } from '../lib/countWords';
import { saveButtonState, statusBarLabel } from '../documents/tabs';
import { clampSidebarWidth, sidebarWidthForKey } from './layout';

const key = (value: string, extra: Partial<GlobalKeyEvent> = {}): GlobalKeyEvent => ({
  key: value,
  code: '',
  repeat: false,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...extra,
});
const shortcuts = defaultShortcuts('linux');

describe('globalKeyAction', () => {
  it.each([
    [key('=', { ctrlKey: true }), 'fontSizeUp'],
    [key('+', { ctrlKey: true, shiftKey: true }), 'fontSizeUp'],
    [key('x', { ctrlKey: true, code: 'NumpadAdd' }), 'fontSizeUp'],
    [key('=', { ctrlKey: true, repeat: true }), 'fontSizeUp'],
    [key('-', { metaKey: true }), 'fontSizeDown'],
    [key('=', { ctrlKey: true, altKey: true }), null],
    [key('j', { ctrlKey: true }), 'openAgent'],
    [key('j', { ctrlKey: true, repeat: true }), null],
    [key('Fn'), 'openAgent'],
    [key('Unidentified', { code: 'FnLock' }), 'openAgent'],
    [key('z', { ctrlKey: true }), 'undo'],
    [key('Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    [key('n', { ctrlKey: true }), 'newBlankFile'],
    [key('q', { ctrlKey: true }), 'focusMendrel'],
    [key('q', { ctrlKey: true, repeat: true }), null],
    [key('/', { ctrlKey: true }), 'toggleSourceMode'],
    [key('k', { ctrlKey: true }), null],
  ] as const)('%j gives %s', (event, action) => {
    expect(globalKeyAction(event, shortcuts)).toBe(action);
  });
});

describe('isOutsideGlobalKeys', () => {
  document.body.innerHTML = `
    <div class="settings-window"><button id="in-settings"></button></div>
    <input id="field" />
    <div class="mendrel-editor" contenteditable="true"><p id="in-editor">x</p></div>
    <textarea class="mendrel-source-textarea" id="source"></textarea>
    <div contenteditable="true" id="other-editable"></div>
    <button id="plain"></button>`;
  it.each([
    ['in-settings', true],
    ['field', true],
    ['in-editor', false],
    ['source', false],
    ['other-editable', true],
    ['plain', false],
  ])('#%s skipped: %s', (id, skipped) => {
    expect(isOutsideGlobalKeys(document.getElementById(id))).toBe(skipped);
  });
});

describe('sidebar and status bar rules', () => {
  it.each([
    [0, 148],
    [147.4, 148],
    [300, 300],
    [999, 420],
  ])('clamps %s to %s', (width, clamped) => expect(clampSidebarWidth(width)).toBe(clamped));

  it.each([
    ['ArrowRight', 300, 316],
    ['ArrowLeft', 300, 284],
    ['ArrowLeft', 150, 148],
    ['ArrowRight', 410, 420],
    ['Home', 300, 148],
    ['End', 300, 420],
    ['Enter', 300, null],
  ])('%s at %s gives %s', (pressed, width, next) => expect(sidebarWidthForKey(pressed, width)).toBe(next));

  it.each([
    ['', 0],
    ['  one  two\nthree\t', 3],
    ['héllo wörld', 2],
  ])('%j has %s words', (text, words) => expect(countWords(text)).toBe(words));

  it.each([
    ['saving', 'Saving'],
    ['unsaved', 'Unsaved'],
    ['failed', 'Save Failed'],
    ['saved', 'Saved'],
    [null, 'Saved'],
  ] as const)('status %s shows %s', (status, label) => expect(statusBarLabel(status)).toBe(label));

  it.each([
    ['saving', 'saved', true, 'Saving'],
    [null, 'saved', true, 'Saved'],
    [null, 'saved', false, 'Save'],
    [null, 'failed', true, 'Retry Save'],
    [null, 'unsaved', true, 'Save'],
  ] as const)('save button %s/%s auto %s reads %s', (indicator, status, autoSave, state) =>
    expect(saveButtonState(indicator, status, autoSave)).toBe(state),
  );
});

describe('isSaveKey', () => {
  it.each([
    [key('s', { ctrlKey: true }), true],
    [key('S', { metaKey: true, shiftKey: true }), true],
    [key('s', { ctrlKey: true, altKey: true }), true],
    [key('s'), false],
    [key('d', { ctrlKey: true }), false],
  ])('%j is the save key: %s', (event, expected) => expect(isSaveKey(event)).toBe(expected));
});

describe('menu shortcuts', () => {
  it.each([
    ['toggleSplit', 'Ctrl+\\', 'Cmd+\\'],
    ['saveAll', 'Ctrl+Alt+S', '⌥ Cmd+S'],
    ['closeActive', 'Ctrl+W', 'Cmd+W'],
    ['closeAll', 'Ctrl+Shift+W', '⇧ Cmd+W'],
  ] as const)('%s reads %s on Linux and %s on macOS', (action, linux, darwin) => {
    expect(menuShortcutLabel(action, 'linux')).toBe(linux);
    expect(menuShortcutLabel(action, 'darwin')).toBe(darwin);
  });

  it.each([
    ['linux', key('\\', { ctrlKey: true, code: 'Backslash' }), 'toggleSplit'],
    ['linux', key('s', { ctrlKey: true, altKey: true, code: 'KeyS' }), 'saveAll'],
    ['linux', key('w', { ctrlKey: true, code: 'KeyW' }), 'closeActive'],
    ['linux', key('W', { ctrlKey: true, shiftKey: true, code: 'KeyW' }), 'closeAll'],
    ['linux', key('w', { metaKey: true, code: 'KeyW' }), null],
    ['linux', key('w', { ctrlKey: true, altKey: true, code: 'KeyW' }), null],
    ['linux', key('s', { ctrlKey: true, code: 'KeyS' }), null],
    ['darwin', key('ß', { metaKey: true, altKey: true, code: 'KeyS' }), 'saveAll'],
    ['darwin', key('w', { ctrlKey: true, code: 'KeyW' }), null],
  ] as const)('on %s %j gives %s', (platform, event, action) => {
    expect(menuShortcutAction(event, platform)).toBe(action);
  });
});
