import { describe, expect, it } from 'vitest';
import { defaultShortcuts } from './chords';
import { DEFAULT_TYPOGRAPHY } from './normalize';
import { mirrorAiConfig, mirrorAppearance, mirrorTypography, readMirroredSettings, readThemeMirror, type MirrorStorage } from './mirrors';

function memoryStore(initial: Record<string, string> = {}): MirrorStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (key) => (Object.hasOwn(data, key) ? data[key] : null),
    setItem: (key, value) => {
      data[key] = value;
    },
  };
}

describe('mirror writes', () => {
  it('writes all six typography keys, fonts in their fixed key order', () => {
    const store = memoryStore();
    mirrorTypography(
      {
        editorFontFamily: 'f1',
        editorFontSize: 18,
        editorLetterSpacing: -0.5,
        editorLineHeight: 1.75,
        editorSafeAreaRatio: 12.5,
        importedFonts: [{ path: '/p.ttf', name: 'P', importedAt: 7, id: 'f1', fontFamily: 'Mendrel P', fileName: 'p.ttf' }],
      },
      store,
    );
    expect(store.data).toEqual({
      'mendrel-editor-font-family': 'f1',
      'mendrel-editor-font-size': '18',
      'mendrel-editor-letter-spacing': '-0.5',
      'mendrel-editor-line-height': '1.75',
      'mendrel-editor-safe-area-ratio': '12.5',
      'mendrel-editor-imported-fonts':
        '[{"id":"f1","fileName":"p.ttf","fontFamily":"Mendrel P","importedAt":7,"name":"P","path":"/p.ttf"}]',
    });
  });

  it('writes the three appearance keys together', () => {
    const store = memoryStore();
    mirrorAppearance({ density: 'compact', language: 'system', motion: 'full' }, store);
    expect(store.data).toEqual({
      'mendrel-app-language': 'system',
      'mendrel-interface-density': 'compact',
      'mendrel-motion-preference': 'full',
    });
  });

  it('never mirrors the API key', () => {
    const store = memoryStore();
    mirrorAiConfig({ baseUrl: 'https://api.example.com/v1', apiKey: 'sk-secret', model: 'm', contextWindow: 128000 }, store);
    expect(Object.values(store.data)).not.toContain('sk-secret');
    expect(store.data['mendrel-ai-context-window']).toBe('128000');
  });
});

describe('theme mirror', () => {
  it.each([
    [{ 'mendrel-theme': 'dark' }, 'dark'],
    [{ 'mendrel-theme': 'Dark' }, 'light'],
    [{}, 'light'],
  ])('%j paints %s', (data, theme) => {
    expect(readThemeMirror(() => memoryStore(data))).toBe(theme);
  });

  it('paints light when storage cannot be read', () => {
    expect(
      readThemeMirror(() => {
        throw new Error('denied');
      }),
    ).toBe('light');
  });
});

describe('start-up without the native side', () => {
  it('reads defaults from an empty store', () => {
    const settings = readMirroredSettings('linux', memoryStore());
    expect(settings).toEqual({
      theme: 'light',
      appearance: { density: 'comfortable', language: 'system', motion: 'system' },
      autoSave: true,
      typography: DEFAULT_TYPOGRAPHY,
      shortcuts: defaultShortcuts('linux'),
      aiConfig: { baseUrl: '', apiKey: '', model: '', contextWindow: 128000 },
    });
  });

  it('reads and normalises stored copies', () => {
    const settings = readMirroredSettings(
      'linux',
      memoryStore({
        'mendrel-theme': 'dark',
        'mendrel-auto-save': 'false',
        'mendrel-interface-density': 'loose',
        'mendrel-app-language': 'zh-CN',
        'mendrel-editor-font-size': '0',
        'mendrel-editor-line-height': 'tall',
        'mendrel-editor-safe-area-ratio': '40',
        'mendrel-editor-font-family': 'missing',
        'mendrel-editor-imported-fonts': '{not json',
        'mendrel-shortcut-open-ai-panel': 'Ctrl+Q',
        'mendrel-shortcut-undo': 'Alt+U',
        'mendrel-ai-model': 'gpt',
        'mendrel-ai-context-window': '4096',
      }),
    );
    expect(settings.theme).toBe('dark');
    expect(settings.autoSave).toBe(false);
    expect(settings.appearance).toEqual({ density: 'comfortable', language: 'zh-CN', motion: 'system' });
    expect(settings.typography).toMatchObject({
      editorFontSize: 16,
      editorLineHeight: 1.75,
      editorSafeAreaRatio: 30,
      editorFontFamily: 'inter',
    });
    expect(settings.shortcuts).toMatchObject({ openAiPanel: 'Ctrl+J', undo: 'Alt+U' });
    expect(settings.aiConfig).toEqual({ baseUrl: '', apiKey: '', model: 'gpt', contextWindow: 4096 });
  });
});
