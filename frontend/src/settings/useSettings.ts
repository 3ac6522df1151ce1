import { useCallback, useEffect, useMemo, useState } from 'react';
import type { AiModelConfig, AppearanceSettings, MendrelBridge, ShortcutSettings, Theme, TypographySettings } from '../bridge';
import { createUiTranslator, resolveUiLanguage, type Translator, type UiLanguage } from '../i18n/translate';
import { rejectionText, reportRejection } from '../lib/rejections';
import type { ToastRequest } from '../lib/toasts';
import { applyAppearance, applyTheme } from './apply';
import { normalizeShortcuts, type ShortcutField } from './chords';
import { mirrorAiConfig, mirrorAppearance, mirrorAutoSave, mirrorShortcuts, mirrorTheme, type MirroredSettings } from './mirrors';
import { DEFAULT_APPEARANCE, DEFAULT_TYPOGRAPHY, fontDisplayName, normalizeAppearance } from './normalize';
import { StoredSetting } from './storedSetting';
import { TypographyController } from './typography';
import { defaultShortcuts } from './chords';

export const DEFAULT_AI_CONFIG: AiModelConfig = { baseUrl: '', apiKey: '', model: '', contextWindow: 128000 };

export const SETTING_REFUSED_TOAST: ToastRequest = {
  type: 'info',
  title: 'Settings Not Saved',
  description: 'Mendrel could not save this setting. The stored value is shown again.',
};

/**
 * The settings the root view holds: loaded at start, applied to the document, mirrored on
 * every user change and saved through the bridge. A save the native side refuses puts the
 * stored value back and says so.
 */
export function useSettings(bridge: MendrelBridge, showToast: (toast: ToastRequest) => number) {
  const platform = bridge.app.platform;
  const [theme, setThemeState] = useState<Theme>(() => (document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light'));
  const [appearance, setAppearanceState] = useState<AppearanceSettings>(DEFAULT_APPEARANCE);
  const [autoSave, setAutoSaveState] = useState(true);
  const [lineNumbers, setLineNumbers] = useState(true);
  const [typography, setTypographyState] = useState<TypographySettings>(DEFAULT_TYPOGRAPHY);
  const [shortcuts, setShortcutsState] = useState<ShortcutSettings>(() => defaultShortcuts(platform));
  const [aiConfig, setAiConfig] = useState<AiModelConfig>(DEFAULT_AI_CONFIG);
  const [aiSaving, setAiSaving] = useState(false);

  const typographyController = useMemo(
    () =>
      new TypographyController(
        (settings) => bridge.settings.setTypographySettings(settings),
        setTypographyState,
        () => showToast(SETTING_REFUSED_TOAST),
      ),
    [bridge, showToast],
  );

  const uiLanguage: UiLanguage = useMemo(() => resolveUiLanguage(appearance.language), [appearance.language]);
  const t: Translator = useMemo(() => createUiTranslator(uiLanguage), [uiLanguage]);

  const stored = useMemo(() => {
    const refused = () => void showToast(SETTING_REFUSED_TOAST);
    const showTheme = (value: Theme) => {
      applyTheme(value);
      setThemeState(value);
    };
    const showAppearance = (value: AppearanceSettings) => {
      applyAppearance(value);
      setAppearanceState(value);
    };
    const { settings } = bridge;
    return {
      theme: new StoredSetting<Theme>('light', showTheme, mirrorTheme, (value) => settings.setTheme(value), refused),
      appearance: new StoredSetting(
        DEFAULT_APPEARANCE,
        showAppearance,
        mirrorAppearance,
        (value) => settings.setAppearanceSettings(value),
        refused,
      ),
      autoSave: new StoredSetting<boolean>(true, setAutoSaveState, mirrorAutoSave, (value) => settings.setAutoSave(value), refused),
      shortcuts: new StoredSetting(
        defaultShortcuts(platform),
        setShortcutsState,
        mirrorShortcuts,
        (value) => settings.setShortcutSettings(value),
        refused,
      ),
    };
  }, [bridge, platform, showToast]);

  /** Changes a stored setting, with the toast that says it was saved. */
  const changeStored = useCallback(
    async <T>(setting: StoredSetting<T>, value: T, saved: () => ToastRequest): Promise<boolean> => {
      if (!(await setting.change(value))) return false;
      showToast(saved());
      return true;
    },
    [showToast],
  );

  const setTheme = useCallback(
    (value: Theme, label: string) =>
      changeStored(stored.theme, value, () => ({
        type: 'success',
        title: t('toast.appearance.updatedTitle'),
        description: t('toast.appearance.themeDescription', { theme: label }),
      })),
    [changeStored, stored, t],
  );

  const changeAppearance = useCallback(
    (change: Partial<AppearanceSettings>) => {
      const next = normalizeAppearance({ ...appearance, ...change });
      const nextT = createUiTranslator(resolveUiLanguage(next.language));
      return changeStored(stored.appearance, next, () => ({
        type: 'success',
        title: nextT('toast.appearance.updatedTitle'),
        description: nextT('toast.appearance.savedDescription'),
      }));
    },
    [appearance, changeStored, stored],
  );

  const setAutoSave = useCallback(
    (enabled: boolean) =>
      changeStored(stored.autoSave, enabled, () => ({
        type: 'success',
        title: t('toast.editor.updatedTitle'),
        description: t('toast.editor.autoSaveDescription', { state: t(enabled ? 'value.enabled' : 'value.disabled') }),
      })),
    [changeStored, stored, t],
  );

  const setShortcut = useCallback(
    (field: ShortcutField, chord: string, actionLabel: string) => {
      const next = { ...shortcuts, [field]: chord };
      return changeStored(stored.shortcuts, next, () => ({
        type: 'success',
        title: t('toast.shortcut.updatedTitle'),
        description: t('toast.shortcut.description', { action: actionLabel, shortcut: chord }),
      }));
    },
    [changeStored, shortcuts, stored, t],
  );

  const saveAiConfig = useCallback(async () => {
    setAiSaving(true);
    try {
      mirrorAiConfig(aiConfig);
      await bridge.settings.setAiConfig(aiConfig);
      showToast({ type: 'success', title: t('toast.ai.updatedTitle'), description: t('toast.ai.updatedDescription') });
    } catch (reason) {
      // The native side says why, e.g. "Invalid AI model configuration.".
      showToast({ ...SETTING_REFUSED_TOAST, description: rejectionText(reason) });
    } finally {
      setAiSaving(false);
    }
  }, [aiConfig, bridge, showToast, t]);

  const importFont = useCallback(async () => {
    typographyController.dropWaitingSave();
    const answer = await bridge.settings.importEditorFont();
    if (answer === null) return;
    const applied = typographyController.apply(answer);
    showToast({
      type: 'success',
      title: t('toast.editor.updatedTitle'),
      description: t('toast.editor.fontImportedDescription', {
        font: fontDisplayName(applied, t('settings.options.systemFont'), t('settings.options.interFont')),
      }),
    });
  }, [bridge, showToast, t, typographyController]);

  const removeFont = useCallback(async () => {
    typographyController.dropWaitingSave();
    const current = typographyController.value;
    const font = current.importedFonts.find((entry) => entry.id === current.editorFontFamily);
    if (!font) return;
    const answer = await bridge.settings.removeEditorFont(font.id);
    typographyController.apply(answer);
    showToast({
      type: 'success',
      title: t('toast.editor.updatedTitle'),
      description: t('toast.editor.fontRemovedDescription', { font: font.name }),
    });
  }, [bridge, showToast, t, typographyController]);

  /** Start-up: each answer is applied when it comes; nothing is mirrored or sent back. */
  const loadStored = useCallback(() => {
    const { settings } = bridge;
    settings.getTheme().then((value) => stored.theme.load(value === 'dark' ? 'dark' : 'light'), reportRejection);
    settings.getAppearanceSettings().then((value) => stored.appearance.load(normalizeAppearance(value)), reportRejection);
    settings.getAutoSave().then((value) => stored.autoSave.load(value !== false), reportRejection);
    settings.getTypographySettings().then((value) => typographyController.load(value), reportRejection);
    settings.getShortcutSettings().then((value) => stored.shortcuts.load(normalizeShortcuts(value, platform)), reportRejection);
    settings.getAiConfig().then((value) => {
      if (value && (value.baseUrl || value.apiKey || value.model || value.contextWindow > 0)) setAiConfig(value);
    }, reportRejection);
  }, [bridge, platform, stored, typographyController]);

  /** The same start-up from the local copies, for a page without the native side. */
  const loadMirrored = useCallback(
    (mirrored: MirroredSettings) => {
      stored.theme.load(mirrored.theme);
      stored.appearance.load(mirrored.appearance);
      stored.autoSave.load(mirrored.autoSave);
      typographyController.load(mirrored.typography);
      stored.shortcuts.load(mirrored.shortcuts);
      setAiConfig(mirrored.aiConfig);
    },
    [stored, typographyController],
  );

  useEffect(() => () => typographyController.dropWaitingSave(), [typographyController]);

  return {
    platform,
    t,
    uiLanguage,
    theme,
    setTheme,
    appearance,
    changeAppearance,
    autoSave,
    setAutoSave,
    lineNumbers,
    setLineNumbers,
    typography,
    changeTypography: (change: Partial<TypographySettings>) => typographyController.change(change),
    currentTypography: () => typographyController.value,
    importFont,
    removeFont,
    shortcuts,
    setShortcut,
    aiConfig,
    setAiConfig,
    aiSaving,
    saveAiConfig,
    loadStored,
    loadMirrored,
  };
}

export type SettingsModel = ReturnType<typeof useSettings>;
