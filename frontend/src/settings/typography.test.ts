// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TypographySettings } from '../bridge/types';
import { editorFontFamilyValue, fontFaceRules, importedFontUrl, IMPORTED_FONTS_STYLE_ID, writeTypography } from './apply';
import { DEFAULT_TYPOGRAPHY } from './normalize';
import { TypographyController } from './typography';

const font = { id: 'f 1&x', name: 'Serif', fileName: 's.ttf', fontFamily: 'Mendrel "Serif"', path: '/s.ttf', importedAt: 1 };

describe('applying typography', () => {
  it('builds @font-face rules on the mendrel-font scheme', () => {
    expect(fontFaceRules([font, { ...font, id: 'b', fontFamily: 'B' }], 'linux')).toBe(
      [
        '@font-face {',
        '  font-family: "Mendrel \\"Serif\\"";',
        '  src: url("mendrel-font://localhost/font?id=f+1%26x");',
        '  font-display: swap;',
        '}',
        '',
        '@font-face {',
        '  font-family: "B";',
        '  src: url("mendrel-font://localhost/font?id=b");',
        '  font-display: swap;',
        '}',
      ].join('\n'),
    );
  });

  it.each([
    ['linux', 'mendrel-font://localhost/font?id=a'],
    ['darwin', 'mendrel-font://localhost/font?id=a'],
    ['win32', 'http://mendrel-font.localhost/font?id=a'],
    ['android', 'http://mendrel-font.localhost/font?id=a'],
  ] as const)('font URL on %s', (platform, url) => {
    expect(importedFontUrl({ id: 'a' }, platform)).toBe(url);
  });

  it.each([
    ['inter', 'var(--font-sans)'],
    ['system', '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif'],
    ['f 1&x', '"Mendrel \\"Serif\\"", var(--font-sans)'],
  ])('family %s is %s', (family, value) => {
    expect(editorFontFamilyValue({ ...DEFAULT_TYPOGRAPHY, editorFontFamily: family, importedFonts: [font] })).toBe(value);
  });

  it('creates the style element with the first font and removes it with the last', () => {
    writeTypography({ ...DEFAULT_TYPOGRAPHY, importedFonts: [font] });
    expect(document.getElementById(IMPORTED_FONTS_STYLE_ID)?.textContent).toContain('@font-face');
    writeTypography({ ...DEFAULT_TYPOGRAPHY, editorFontSize: 100, editorLineHeight: 1.875 });
    expect(document.getElementById(IMPORTED_FONTS_STYLE_ID)).toBeNull();
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--editor-font-size')).toBe('48px');
    expect(style.getPropertyValue('--editor-line-height')).toBe('1.88');
    expect(style.getPropertyValue('--editor-safe-area-ratio')).toBe('15%');
  });
});

describe('TypographyController', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(save: (settings: TypographySettings) => Promise<unknown> = () => Promise.resolve(null)) {
    const saves: TypographySettings[] = [];
    const mirrored: TypographySettings[] = [];
    const refused: unknown[] = [];
    const controller = new TypographyController(
      (settings) => {
        saves.push(settings);
        return save(settings);
      },
      () => undefined,
      (error) => refused.push(error),
      (settings) => settings,
      (settings) => mirrored.push(settings),
    );
    return { controller, saves, mirrored, refused };
  }

  it('sends one save with the last values after three quick steps', () => {
    const { controller, saves, mirrored } = setup();
    controller.change({ editorFontSize: 17 });
    vi.advanceTimersByTime(100);
    controller.change({ editorLineHeight: 2 });
    vi.advanceTimersByTime(100);
    controller.change({ editorFontSize: 18 });
    vi.advanceTimersByTime(219);
    expect(saves).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(saves).toEqual([{ ...DEFAULT_TYPOGRAPHY, editorFontSize: 18, editorLineHeight: 2 }]);
    expect(mirrored).toHaveLength(3);
  });

  it('a font import within 220 ms drops the waiting save and shows the answer', () => {
    const { controller, saves } = setup();
    controller.change({ editorFontSize: 20 });
    controller.dropWaitingSave();
    controller.apply({ ...DEFAULT_TYPOGRAPHY, importedFonts: [font], editorFontFamily: font.id });
    vi.advanceTimersByTime(500);
    expect(saves).toHaveLength(0);
    expect(controller.value.editorFontSize).toBe(16);
    expect(controller.value.editorFontFamily).toBe(font.id);
  });

  it('returns to the stored record when the native side refuses the save', async () => {
    const { controller, refused, mirrored } = setup(() => Promise.reject('database is locked'));
    controller.load({ ...DEFAULT_TYPOGRAPHY, editorFontSize: 20 });
    controller.change({ editorFontSize: 30 });
    vi.advanceTimersByTime(220);
    await vi.runAllTimersAsync();
    expect(refused).toEqual(['database is locked']);
    expect(controller.value.editorFontSize).toBe(20);
    expect(mirrored.at(-1)?.editorFontSize).toBe(20);
  });
});
