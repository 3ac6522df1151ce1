import type { LanguageSetting } from '../bridge/types';
import { en, type UiTextKey } from './en';
import { zhCN } from './zh-CN';

export type UiLanguage = 'en' | 'zh-CN';
export type TextParams = Record<string, string | number | undefined>;
export type Translator = (key: UiTextKey, params?: TextParams) => string;

export const uiTextTable: Record<UiLanguage, Partial<Record<string, string>>> = { en, 'zh-CN': zhCN };

export function resolveUiLanguage(setting: LanguageSetting, browserLanguage = globalThis.navigator?.language): UiLanguage {
  if (setting !== 'system') return setting;
  if (!browserLanguage) return 'en';
  return browserLanguage.toLowerCase().startsWith('zh') ? 'zh-CN' : 'en';
}

/** Looks a key up (UI language, then English, then the key itself) and fills placeholders in one pass. */
export function translateUiText(language: UiLanguage, key: string, params: TextParams = {}): string {
  const text = uiTextTable[language][key] ?? uiTextTable.en[key] ?? key;
  return text.replace(/\{(\w+)\}/g, (placeholder, name: string) => {
    const value = Object.hasOwn(params, name) ? params[name] : undefined;
    return value === undefined ? placeholder : String(value);
  });
}

export function createUiTranslator(language: UiLanguage): Translator {
  return (key, params) => translateUiText(language, key, params);
}

export type { UiTextKey };
