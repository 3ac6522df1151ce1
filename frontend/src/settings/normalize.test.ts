import { describe, expect, it } from 'vitest';
import { normalizeAppearance, normalizeTypography, normalizeTypographyNumber } from './normalize';

const font = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  name: `Font ${id}`,
  fileName: `${id}.ttf`,
  fontFamily: `Mendrel ${id}`,
  path: `/fonts/${id}.ttf`,
  importedAt: 5,
  ...extra,
});

describe('normalizeTypographyNumber', () => {
  it.each([
    ['editorFontSize', 100, 48],
    ['editorFontSize', 12.6, 13],
    ['editorFontSize', 30.5, 31],
    ['editorFontSize', undefined, 16],
    ['editorFontSize', Number.NaN, 16],
    ['editorFontSize', '20', 16],
    ['editorLetterSpacing', -0.25, -0.2],
    ['editorLetterSpacing', 0.25, 0.3],
    ['editorLetterSpacing', -9, -0.5],
    ['editorLetterSpacing', -0.04, 0],
    ['editorLineHeight', 1.875, 1.88],
    ['editorLineHeight', 0, 1.2],
    ['editorSafeAreaRatio', 8, 9],
    ['editorSafeAreaRatio', 15.25, 15.3],
    ['editorSafeAreaRatio', Infinity, 15],
  ] as const)('%s %s gives %s', (field, value, expected) => {
    expect(normalizeTypographyNumber(field, value)).toBe(expected);
  });
});

describe('normalizeTypography', () => {
  it('keeps the first of two fonts with one id, drops incomplete ones and zeroes a text importedAt', () => {
    const { path: _path, ...withoutPath } = font('c');
    const result = normalizeTypography({
      editorFontFamily: 'b',
      importedFonts: [font('a'), font('a', { name: 'Second' }), withoutPath, font('b', { importedAt: 'soon' }), font('')],
    });
    expect(result.importedFonts.map((entry) => [entry.id, entry.name, entry.importedAt])).toEqual([
      ['a', 'Font a', 5],
      ['b', 'Font b', 0],
    ]);
    expect(result.editorFontFamily).toBe('b');
  });

  it.each([
    [{}, 'inter'],
    [{ editorFontFamily: 'system' }, 'system'],
    [{ editorFontFamily: 'gone' }, 'inter'],
    [{ editorFontFamily: 'a', importedFonts: {} }, 'inter'],
  ])('family of %j is %s', (record, family) => {
    expect(normalizeTypography(record).editorFontFamily).toBe(family);
  });

  it('fills defaults for an empty record', () => {
    expect(normalizeTypography(null)).toEqual({
      editorFontFamily: 'inter',
      editorFontSize: 16,
      editorLetterSpacing: 0,
      editorLineHeight: 1.75,
      editorSafeAreaRatio: 15,
      importedFonts: [],
    });
  });
});

describe('normalizeAppearance', () => {
  it.each([
    { density: 'compact', language: 'zh-CN', motion: 'reduced' },
    { density: 'spacious', language: 'en', motion: 'full' },
  ])('keeps %j', (record) => {
    expect(normalizeAppearance(record)).toEqual(record);
  });

  it.each([{ density: 'tight', language: 'fr', motion: 'none' }, null])('%j falls back to the defaults', (record) => {
    expect(normalizeAppearance(record)).toEqual({ density: 'comfortable', language: 'system', motion: 'system' });
  });
});
