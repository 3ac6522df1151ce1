import type { AppearanceSettings, Density, ImportedEditorFont, LanguageSetting, MotionSetting, TypographySettings } from '../bridge/types';

export const DEFAULT_APPEARANCE: AppearanceSettings = { density: 'comfortable', language: 'system', motion: 'system' };

export function normalizeAppearance(record: Partial<Record<keyof AppearanceSettings, unknown>> | null | undefined): AppearanceSettings {
  const density = record?.density;
  const language = record?.language;
  const motion = record?.motion;
  return {
    density: density === 'compact' || density === 'spacious' ? (density as Density) : 'comfortable',
    language: language === 'en' || language === 'zh-CN' ? (language as LanguageSetting) : 'system',
    motion: motion === 'full' || motion === 'reduced' ? (motion as MotionSetting) : 'system',
  };
}

type NumericField = 'editorFontSize' | 'editorLetterSpacing' | 'editorLineHeight' | 'editorSafeAreaRatio';

/** Bounds, default and rounding factor (1 = whole numbers, 10 = tenths, 100 = hundredths). */
export const TYPOGRAPHY_LIMITS: Record<NumericField, { min: number; max: number; fallback: number; scale: number }> = {
  editorFontSize: { min: 13, max: 48, fallback: 16, scale: 1 },
  editorLetterSpacing: { min: -0.5, max: 3, fallback: 0, scale: 10 },
  editorLineHeight: { min: 1.2, max: 2.4, fallback: 1.75, scale: 100 },
  editorSafeAreaRatio: { min: 9, max: 30, fallback: 15, scale: 10 },
};

export const DEFAULT_TYPOGRAPHY: TypographySettings = {
  editorFontFamily: 'inter',
  editorFontSize: 16,
  editorLetterSpacing: 0,
  editorLineHeight: 1.75,
  editorSafeAreaRatio: 15,
  importedFonts: [],
};

/** Clamps to the field's bounds, then rounds to its step with halves going up. */
export function normalizeTypographyNumber(field: NumericField, value: unknown): number {
  const { min, max, fallback, scale } = TYPOGRAPHY_LIMITS[field];
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  const clamped = Math.min(max, Math.max(min, value));
  // Rounding the scaled value first keeps 1.875 * 100 = 187.49999... from rounding down.
  const scaled = Math.round(Number((clamped * scale).toPrecision(12)));
  return Object.is(scaled / scale, -0) ? 0 : scaled / scale;
}

function isText(value: unknown): value is string {
  return typeof value === 'string';
}

export function normalizeImportedFonts(value: unknown): ImportedEditorFont[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const fonts: ImportedEditorFont[] = [];
  for (const entry of value as Array<Record<string, unknown> | null>) {
    if (!entry || typeof entry !== 'object') continue;
    const { id, name, fileName, fontFamily, path, importedAt } = entry;
    if (!isText(id) || !isText(name) || !isText(fileName) || !isText(fontFamily) || !isText(path)) continue;
    if (id === '' || seen.has(id)) continue;
    seen.add(id);
    fonts.push({ id, name, fileName, fontFamily, path, importedAt: typeof importedAt === 'number' ? importedAt : 0 });
  }
  return fonts;
}

export function normalizeTypography(record: Partial<Record<keyof TypographySettings, unknown>> | null | undefined): TypographySettings {
  const importedFonts = normalizeImportedFonts(record?.importedFonts);
  const family = record?.editorFontFamily;
  const knownFamily = family === 'inter' || family === 'system' || importedFonts.some((font) => font.id === family);
  return {
    editorFontFamily: knownFamily ? (family as string) : 'inter',
    editorFontSize: normalizeTypographyNumber('editorFontSize', record?.editorFontSize),
    editorLetterSpacing: normalizeTypographyNumber('editorLetterSpacing', record?.editorLetterSpacing),
    editorLineHeight: normalizeTypographyNumber('editorLineHeight', record?.editorLineHeight),
    editorSafeAreaRatio: normalizeTypographyNumber('editorSafeAreaRatio', record?.editorSafeAreaRatio),
    importedFonts,
  };
}

/** The display name of a family: an imported font's name, "System Font" or "Inter". */
export function fontDisplayName(typography: TypographySettings, systemLabel: string, interLabel: string): string {
  const imported = typography.importedFonts.find((font) => font.id === typography.editorFontFamily);
  if (imported) return imported.name;
  return typography.editorFontFamily === 'system' ? systemLabel : interLabel;
}
