import type { AppearanceSettings, ImportedEditorFont, Platform, Theme, TypographySettings } from '../bridge/types';
import { resolveUiLanguage } from '../i18n/translate';
import { detectPlatform } from '../bridge/platform';
import { normalizeAppearance, normalizeTypography } from './normalize';

// Writes settings onto the document's root element, where the stylesheet reads them.

export const IMPORTED_FONTS_STYLE_ID = 'mendrel-imported-editor-fonts';
const SYSTEM_FONT_STACK = '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif';

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-theme', theme);
}

export function applyAppearance(record: AppearanceSettings, root: HTMLElement = document.documentElement): void {
  const settings = normalizeAppearance(record);
  root.setAttribute('lang', resolveUiLanguage(settings.language));
  root.setAttribute('data-language', settings.language);
  root.setAttribute('data-density', settings.density);
  root.setAttribute('data-motion', settings.motion);
}

/** "{scheme}://localhost/font?id=..." here; the "http://mendrel-font.localhost" form on Windows and Android. */
export function importedFontUrl(font: Pick<ImportedEditorFont, 'id'>, platform: Platform | 'android' = currentPlatform()): string {
  const query = new URLSearchParams({ id: font.id }).toString();
  return platform === 'win32' || platform === 'android'
    ? `http://mendrel-font.localhost/font?${query}`
    : `mendrel-font://localhost/font?${query}`;
}

function currentPlatform(): Platform | 'android' {
  const fromBridge = typeof window !== 'undefined' ? window.mendrel?.app?.platform : undefined;
  if (fromBridge) return fromBridge;
  const nav = globalThis.navigator;
  const text = `${nav?.platform ?? ''} ${nav?.userAgent ?? ''}`.toLowerCase();
  if (text.includes('android')) return 'android';
  return text.includes('win') ? 'win32' : detectPlatform(nav);
}

export function fontFaceRules(fonts: ImportedEditorFont[], platform?: Platform | 'android'): string {
  return fonts
    .map((font) =>
      [
        '@font-face {',
        `  font-family: ${JSON.stringify(font.fontFamily)};`,
        `  src: url("${importedFontUrl(font, platform)}");`,
        '  font-display: swap;',
        '}',
      ].join('\n'),
    )
    .join('\n\n');
}

export function editorFontFamilyValue(settings: TypographySettings): string {
  if (settings.editorFontFamily === 'system') return SYSTEM_FONT_STACK;
  const font = settings.importedFonts.find((entry) => entry.id === settings.editorFontFamily);
  return font ? `${JSON.stringify(font.fontFamily)}, var(--font-sans)` : 'var(--font-sans)';
}

/** Writes the @font-face element and the five editor properties; saves and mirrors nothing. */
export function writeTypography(record: TypographySettings, doc: Document = document): TypographySettings {
  const settings = normalizeTypography(record);
  let style = doc.getElementById(IMPORTED_FONTS_STYLE_ID);
  if (settings.importedFonts.length === 0) {
    style?.remove();
  } else {
    if (!style) {
      style = doc.createElement('style');
      style.id = IMPORTED_FONTS_STYLE_ID;
      doc.head.appendChild(style);
    }
    style.textContent = fontFaceRules(settings.importedFonts);
  }
  const rootStyle = doc.documentElement.style;
  rootStyle.setProperty('--editor-font-family', editorFontFamilyValue(settings));
  rootStyle.setProperty('--editor-font-size', `${settings.editorFontSize}px`);
  rootStyle.setProperty('--editor-letter-spacing', `${settings.editorLetterSpacing}px`);
  rootStyle.setProperty('--editor-line-height', String(settings.editorLineHeight));
  rootStyle.setProperty('--editor-safe-area-ratio', `${settings.editorSafeAreaRatio}%`);
  return settings;
}
