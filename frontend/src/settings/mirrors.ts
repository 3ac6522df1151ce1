import type { AiModelConfig, AppearanceSettings, Platform, ShortcutSettings, Theme, TypographySettings } from '../bridge/types';
import { normalizeShortcuts, type ShortcutField } from './chords';
import { normalizeAppearance, normalizeImportedFonts, normalizeTypography } from './normalize';

// Copies of the settings in local storage. The native store is the authority; the theme copy
// paints the first frame, and the others are read only when the page runs without the native side.

export const MIRROR_KEYS = {
  theme: 'mendrel-theme',
  language: 'mendrel-app-language',
  density: 'mendrel-interface-density',
  motion: 'mendrel-motion-preference',
  autoSave: 'mendrel-auto-save',
  fontFamily: 'mendrel-editor-font-family',
  fontSize: 'mendrel-editor-font-size',
  letterSpacing: 'mendrel-editor-letter-spacing',
  lineHeight: 'mendrel-editor-line-height',
  safeArea: 'mendrel-editor-safe-area-ratio',
  importedFonts: 'mendrel-editor-imported-fonts',
  aiBaseUrl: 'mendrel-ai-base-url',
  aiModel: 'mendrel-ai-model',
  aiContextWindow: 'mendrel-ai-context-window',
} as const;

export const SHORTCUT_MIRROR_KEYS: Record<ShortcutField, string> = {
  focusMendrel: 'mendrel-shortcut-focus-mendrel',
  newBlankFile: 'mendrel-shortcut-new-blank-file',
  openAiPanel: 'mendrel-shortcut-open-ai-panel',
  redo: 'mendrel-shortcut-redo',
  toggleSourceMode: 'mendrel-shortcut-toggle-source-mode',
  undo: 'mendrel-shortcut-undo',
};

export type MirrorStorage = Pick<Storage, 'getItem' | 'setItem'>;

function storage(): MirrorStorage {
  return window.localStorage;
}

// Writes throw on purpose: a failed write ends the settings handler before its command is sent.
export function mirrorTheme(theme: Theme, store: MirrorStorage = storage()): void {
  store.setItem(MIRROR_KEYS.theme, theme);
}

export function mirrorAppearance(settings: AppearanceSettings, store: MirrorStorage = storage()): void {
  store.setItem(MIRROR_KEYS.language, settings.language);
  store.setItem(MIRROR_KEYS.density, settings.density);
  store.setItem(MIRROR_KEYS.motion, settings.motion);
}

export function mirrorAutoSave(enabled: boolean, store: MirrorStorage = storage()): void {
  store.setItem(MIRROR_KEYS.autoSave, String(enabled));
}

export function mirrorTypography(settings: TypographySettings, store: MirrorStorage = storage()): void {
  store.setItem(MIRROR_KEYS.fontFamily, settings.editorFontFamily);
  store.setItem(MIRROR_KEYS.fontSize, String(settings.editorFontSize));
  store.setItem(MIRROR_KEYS.letterSpacing, String(settings.editorLetterSpacing));
  store.setItem(MIRROR_KEYS.lineHeight, String(settings.editorLineHeight));
  store.setItem(MIRROR_KEYS.safeArea, String(settings.editorSafeAreaRatio));
  const fonts = settings.importedFonts.map(({ id, fileName, fontFamily, importedAt, name, path }) => ({
    id,
    fileName,
    fontFamily,
    importedAt,
    name,
    path,
  }));
  store.setItem(MIRROR_KEYS.importedFonts, JSON.stringify(fonts));
}

export function mirrorShortcuts(settings: ShortcutSettings, store: MirrorStorage = storage()): void {
  for (const [field, key] of Object.entries(SHORTCUT_MIRROR_KEYS)) {
    store.setItem(key, settings[field as ShortcutField]);
  }
}

/** The API key is never mirrored. */
export function mirrorAiConfig(config: AiModelConfig, store: MirrorStorage = storage()): void {
  store.setItem(MIRROR_KEYS.aiBaseUrl, config.baseUrl);
  store.setItem(MIRROR_KEYS.aiModel, config.model);
  store.setItem(MIRROR_KEYS.aiContextWindow, String(config.contextWindow));
}

/** The boot script's rule: "dark" only for the text "dark"; "light" when storage cannot be read. */
export function readThemeMirror(store: () => MirrorStorage = storage): Theme {
  try {
    return store().getItem(MIRROR_KEYS.theme) === 'dark' ? 'dark' : 'light';
  } catch {
    return 'light';
  }
}

export interface MirroredSettings {
  theme: Theme;
  appearance: AppearanceSettings;
  autoSave: boolean;
  typography: TypographySettings;
  shortcuts: ShortcutSettings;
  aiConfig: AiModelConfig;
}

function mirrorNumber(text: string | null): number | undefined {
  if (text === null) return undefined;
  const value = Number(text);
  return Number.isFinite(value) && value !== 0 && text.trim() !== '' ? value : undefined;
}

function parseFonts(text: string | null): unknown {
  try {
    return text === null ? [] : JSON.parse(text);
  } catch {
    return [];
  }
}

/** Every setting as the mirrors hold it, for a page that runs without the native side. */
export function readMirroredSettings(platform: Platform, store: MirrorStorage = storage()): MirroredSettings {
  const get = (key: string) => store.getItem(key);
  const shortcutRecord: Partial<Record<ShortcutField, unknown>> = {};
  for (const [field, key] of Object.entries(SHORTCUT_MIRROR_KEYS)) shortcutRecord[field as ShortcutField] = get(key);
  const contextWindow = Number(get(MIRROR_KEYS.aiContextWindow));
  return {
    theme: get(MIRROR_KEYS.theme) === 'dark' ? 'dark' : 'light',
    appearance: normalizeAppearance({
      density: get(MIRROR_KEYS.density),
      language: get(MIRROR_KEYS.language),
      motion: get(MIRROR_KEYS.motion),
    }),
    autoSave: get(MIRROR_KEYS.autoSave) !== 'false',
    typography: normalizeTypography({
      editorFontFamily: get(MIRROR_KEYS.fontFamily),
      editorFontSize: mirrorNumber(get(MIRROR_KEYS.fontSize)),
      editorLetterSpacing: mirrorNumber(get(MIRROR_KEYS.letterSpacing)),
      editorLineHeight: mirrorNumber(get(MIRROR_KEYS.lineHeight)),
      editorSafeAreaRatio: mirrorNumber(get(MIRROR_KEYS.safeArea)),
      importedFonts: normalizeImportedFonts(parseFonts(get(MIRROR_KEYS.importedFonts))),
    }),
    shortcuts: normalizeShortcuts(shortcutRecord, platform),
    aiConfig: {
      baseUrl: get(MIRROR_KEYS.aiBaseUrl) ?? '',
      apiKey: '',
      model: get(MIRROR_KEYS.aiModel) ?? '',
      contextWindow: get(MIRROR_KEYS.aiContextWindow) !== null && Number.isFinite(contextWindow) ? contextWindow : 128000,
    },
  };
}
