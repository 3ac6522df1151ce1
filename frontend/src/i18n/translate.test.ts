import { describe, expect, it } from 'vitest';
import { en } from './en';
import { zhCN } from './zh-CN';
import { resolveUiLanguage, translateUiText, uiTextTable } from './translate';

const placeholders = (text: string) => (text.match(/\{\w+\}/g) ?? []).sort();

describe('language table', () => {
  it('holds the same 255 keys in the same order in both languages', () => {
    expect(Object.keys(en)).toHaveLength(255);
    expect(Object.keys(zhCN)).toEqual(Object.keys(en));
  });

  it('labels the switched-off remote section with 54 keys', () => {
    expect(Object.keys(en).filter((key) => key.startsWith('settings.remote.'))).toHaveLength(54);
    expect([en['nav.remote'], en['settings.remote.syncLocal'], en['settings.remote.regionPlaceholder']]).toEqual([
      'Remote',
      'Sync Local Opened/Edited Markdown',
      'custom region code',
    ]);
  });

  it('has English texts in the English record', () => {
    const chinese = Object.entries(en).filter(([, text]) => /[\u3000-\u9fff\uff00-\uffef]/.test(text));
    expect(chinese).toEqual([]);
  });

  it('keeps every placeholder of the English text in Chinese', () => {
    for (const [key, text] of Object.entries(en)) {
      expect([key, placeholders(zhCN[key as keyof typeof en])]).toEqual([key, placeholders(text)]);
    }
  });

  it.each([
    ['app.settings', '设置'],
    ['value.enabled', '开启'],
    ['value.disabled', '关闭'],
    ['toast.shortcut.description', '“{action}”已设置为 {shortcut}。'],
    ['about.update.downloading', '正在下载更新{percent}...'],
    ['settings.typography.preview', '{size} 像素预览'],
    ['about.currentVersion', 'Mendrel 已是最新版本：{version}。'],
    ['nav.remote', '远程'],
    ['settings.remote.createConnect', '创建 / 连接 Mendrel 项目'],
    ['settings.remote.conflictPolicy', '冲突策略：'],
  ] as const)('Chinese %s reads %s', (key, text) => {
    expect(zhCN[key]).toBe(text);
  });
});

describe('translateUiText', () => {
  it.each([
    ['en', 'about.componentsUsed', { count: 12 }, '12 runtime components used by Mendrel.'],
    ['en', 'about.componentsUsed', {}, '{count} runtime components used by Mendrel.'],
    ['en', 'toast.shortcut.description', { action: '{shortcut}', shortcut: 'Ctrl+K' }, '{shortcut} is now Ctrl+K.'],
    ['en', 'no.such.key', {}, 'no.such.key'],
    ['zh-CN', 'settings.typography.preview', { size: 16 }, '16 像素预览'],
    ['en', 'about.update.downloading', { percent: ' 42%' }, 'Downloading update 42%...'],
    ['en', 'about.update.downloading', { percent: '' }, 'Downloading update...'],
    ['en', 'toast.editor.autoSaveDescription', { state: undefined }, 'Auto Save is now {state}.'],
  ] as const)('%s %s with %j gives %s', (language, key, params, text) => {
    expect(translateUiText(language, key, params)).toBe(text);
  });

  it('falls back to English for a key the Chinese record lacks', () => {
    const saved = uiTextTable['zh-CN']['nav.editor'];
    delete uiTextTable['zh-CN']['nav.editor'];
    try {
      expect(translateUiText('zh-CN', 'nav.editor')).toBe('Editor');
    } finally {
      uiTextTable['zh-CN']['nav.editor'] = saved;
    }
  });
});

describe('resolveUiLanguage', () => {
  it.each([
    ['en', 'zh-CN', 'en'],
    ['zh-CN', 'en-US', 'zh-CN'],
    ['system', 'zh-TW', 'zh-CN'],
    ['system', 'zh', 'zh-CN'],
    ['system', 'ZH-hk', 'zh-CN'],
    ['system', 'en-GB', 'en'],
    ['system', 'fr', 'en'],
    ['system', '', 'en'],
    ['system', undefined, 'en'],
  ] as const)('%s with browser %s resolves to %s', (setting, browser, language) => {
    expect(resolveUiLanguage(setting, browser)).toBe(language);
  });
});
