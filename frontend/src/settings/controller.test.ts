// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { MendrelBridge } from '../bridge';
import { createUiTranslator } from '../i18n/translate';
import type { ToastRequest } from '../lib/toasts';
import { SETTING_REFUSED_TOAST, SettingsController, type SettingsEnv } from './controller';
import { DEFAULT_APPEARANCE, DEFAULT_TYPOGRAPHY } from './normalize';

type SettingsApi = MendrelBridge['settings'];

function harness(settings: Partial<SettingsApi>) {
  const saved: string[] = [];
  const saving = (name: string) => () => (saved.push(name), Promise.resolve(null));
  const toasts: ToastRequest[] = [];
  const api = {
    setTheme: saving('theme'),
    setAppearanceSettings: saving('appearance'),
    setAutoSave: saving('autoSave'),
    setShortcutSettings: saving('shortcuts'),
    setTypographySettings: saving('typography'),
    ...settings,
  } as unknown as SettingsApi;
  const bridge = { settings: api, app: { platform: 'linux' } } as SettingsEnv['bridge'];
  const controller = new SettingsController({ bridge, toast: (toast) => toasts.push(toast), initialTheme: 'light' });
  return { controller, saved, toasts, state: () => controller.getState() };
}

describe('SettingsController', () => {
  it('a refused save shows the stored value again and says so', async () => {
    const h = harness({ setAutoSave: () => Promise.reject(new Error('disk full')) });
    expect(await h.controller.setAutoSave(false)).toBe(false);
    expect(h.state().autoSave).toBe(true);
    expect(h.toasts).toEqual([SETTING_REFUSED_TOAST]);
  });

  it('a new language makes a new translator, and the saved toast speaks it', async () => {
    const h = harness({});
    const before = h.state().t;
    await h.controller.changeAppearance({ density: 'compact' });
    expect(h.state().t).toBe(before);
    await h.controller.changeAppearance({ language: 'zh-CN' });
    const zh = createUiTranslator('zh-CN');
    expect(h.state()).toMatchObject({ uiLanguage: 'zh-CN', appearance: { language: 'zh-CN', density: 'compact' } });
    expect(h.state().t('toast.appearance.updatedTitle')).toBe(zh('toast.appearance.updatedTitle'));
    expect(h.toasts.at(-1)).toEqual({
      type: 'success',
      title: zh('toast.appearance.updatedTitle'),
      description: zh('toast.appearance.savedDescription'),
    });
    expect(h.saved).toEqual(['appearance', 'appearance']);
  });

  it('start-up applies each stored answer and saves none of them', async () => {
    const h = harness({
      getTheme: () => Promise.resolve('dark'),
      getAppearanceSettings: () => Promise.resolve({ ...DEFAULT_APPEARANCE, density: 'spacious' }),
      getAutoSave: () => Promise.resolve(false),
      getTypographySettings: () => Promise.resolve({ ...DEFAULT_TYPOGRAPHY, editorFontSize: 19 }),
      getShortcutSettings: () => Promise.reject(new Error('unreadable')),
      getAiConfig: () => Promise.resolve({ baseUrl: 'https://models.example', apiKey: '', model: 'm', contextWindow: 0 }),
    } as Partial<SettingsApi>);
    const shortcuts = h.state().shortcuts;
    h.controller.loadStored();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(h.state()).toMatchObject({
      theme: 'dark',
      appearance: { density: 'spacious' },
      autoSave: false,
      typography: { editorFontSize: 19 },
      aiConfig: { baseUrl: 'https://models.example' },
    });
    expect(h.state().shortcuts).toBe(shortcuts);
    expect(h.saved).toEqual([]);
    expect(h.toasts).toEqual([]);
  });
});
