import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type {
  AiModelConfig,
  AppearanceSettings,
  MendrelBridge,
  ShortcutSettings,
  Theme,
  TypographySettings,
} from '../bridge';
import { createUiTranslator, resolveUiLanguage, type Translator, type UiLanguage } from '../i18n/translate';
import { rejectionText, reportRejection } from '../lib/rejections';
import type { ToastRequest } from '../lib/toasts';
import { applyAppearance, applyTheme } from './apply';
import { normalizeShortcuts, type ShortcutField } from './chords';
import {
  mirrorAiConfig,
  mirrorAppearance,
  mirrorAutoSave,
  mirrorShortcuts,
  mirrorTheme,
  type MirroredSettings,
} from './mirrors';
import { DEFAULT_APPEARANCE, DEFAULT_TYPOGRAPHY, fontDisplayName, normalizeAppearance } from './normalize';
import { TypographyController } from './typography';
import { defaultShortcuts } from './chords';

export const DEFAULT_AI_CONFIG: AiModelConfig = { baseUrl: '', apiKey: '', model: '', contextWindow: 128000 };

export const SETTING_REFUSED_TOAST: ToastRequest = {
  type: 'info',
  title: 'Settings Not Saved',
  description: 'Mendrel could not save this setting. The stored value is shown again.',
};

interface StoredValues {
  theme: Theme;
  appearance: AppearanceSettings;
  autoSave: boolean;
  shortcuts: ShortcutSettings;
}

/**
 * The settings the root view holds: loaded at start, applied to the document, mirrored on
 * every user change and saved through the bridge. A save the native side refuses puts the
 * stored value back and says so.
 */
export function useSettings(bridge: MendrelBridge, showToast: (toast: ToastRequest) => number) {
  const platform = bridge.app.platform;
  const [theme, setThemeState] = useState<Theme>(() =>
    document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light',
  );
  const [appearance, setAppearanceState] = useState<AppearanceSettings>(DEFAULT_APPEARANCE);
  const [autoSave, setAutoSaveState] = useState(true);
  const [lineNumbers, setLineNumbers] = useState(true);
  const [typography, setTypographyState] = useState<TypographySettings>(DEFAULT_TYPOGRAPHY);
  const [shortcuts, setShortcutsState] = useState<ShortcutSettings>(() => defaultShortcuts(platform));
  const [aiConfig, setAiConfig] = useState<AiModelConfig>(DEFAULT_AI_CONFIG);
  const [aiSaving, setAiSaving] = useState(false);
  const stored = useRef<StoredValues>({
    theme: 'light',
    appearance: DEFAULT_APPEARANCE,
    autoSave: true,
    shortcuts: defaultShortcuts(platform),
  });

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

  /** Mirrors, then sends; a refused save restores the stored value. A mirror that throws ends it. */
  const persist = useCallback(
    <K extends keyof StoredValues>(
      key: K,
      value: StoredValues[K],
      show: (value: StoredValues[K]) => void,
      mirror: (value: StoredValues[K]) => void,
      send: () => Promise<unknown>,
      onSaved?: () => void,
    ): Promise<boolean> => {
      show(value);
      try {
        mirror(value);
      } catch {
        return Promise.resolve(false);
      }
      return send().then(
        () => {
          stored.current = { ...stored.current, [key]: value };
          onSaved?.();
          return true;
        },
        () => {
          const previous = stored.current[key];
          show(previous);
          try {
            mirror(previous);
          } catch {
            // The stored value is shown; a mirror that cannot be written changes nothing more.
          }
          showToast(SETTING_REFUSED_TOAST);
          return false;
        },
      );
    },
    [showToast],
  );

  const showTheme = useCallback((value: Theme) => {
    applyTheme(value);
    setThemeState(value);
  }, []);
  const showAppearance = useCallback((value: AppearanceSettings) => {
    applyAppearance(value);
    setAppearanceState(value);
  }, []);

  const setTheme = useCallback(
    (value: Theme, label: string) =>
      persist('theme', value, showTheme, mirrorTheme, () => bridge.settings.setTheme(value), () =>
        showToast({
          type: 'success',
          title: t('toast.appearance.updatedTitle'),
          description: t('toast.appearance.themeDescription', { theme: label }),
        }),
      ),
    [bridge, persist, showTheme, showToast, t],
  );

  const changeAppearance = useCallback(
    (change: Partial<AppearanceSettings>) => {
      const next = normalizeAppearance({ ...appearance, ...change });
      const nextT = createUiTranslator(resolveUiLanguage(next.language));
      return persist('appearance', next, showAppearance, mirrorAppearance, () => bridge.settings.setAppearanceSettings(next), () =>
        showToast({
          type: 'success',
          title: nextT('toast.appearance.updatedTitle'),
          description: nextT('toast.appearance.savedDescription'),
        }),
      );
    },
    [appearance, bridge, persist, showAppearance, showToast],
  );

  const setAutoSave = useCallback(
    (enabled: boolean) =>
      persist('autoSave', enabled, setAutoSaveState, mirrorAutoSave, () => bridge.settings.setAutoSave(enabled), () =>
        showToast({
          type: 'success',
          title: t('toast.editor.updatedTitle'),
          description: t('toast.editor.autoSaveDescription', { state: t(enabled ? 'value.enabled' : 'value.disabled') }),
        }),
      ),
    [bridge, persist, showToast, t],
  );

  const setShortcut = useCallback(
    (field: ShortcutField, chord: string, actionLabel: string) => {
      const next = { ...shortcuts, [field]: chord };
      return persist('shortcuts', next, setShortcutsState, mirrorShortcuts, () => bridge.settings.setShortcutSettings(next), () =>
        showToast({
          type: 'success',
          title: t('toast.shortcut.updatedTitle'),
          description: t('toast.shortcut.description', { action: actionLabel, shortcut: chord }),
        }),
      );
    },
    [bridge, persist, shortcuts, showToast, t],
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
    settings.getTheme().then((value) => {
      const next: Theme = value === 'dark' ? 'dark' : 'light';
      stored.current.theme = next;
      showTheme(next);
    }, reportRejection);
    settings.getAppearanceSettings().then((value) => {
      const next = normalizeAppearance(value);
      stored.current.appearance = next;
      showAppearance(next);
    }, reportRejection);
    settings.getAutoSave().then((value) => {
      stored.current.autoSave = value !== false;
      setAutoSaveState(value !== false);
    }, reportRejection);
    settings.getTypographySettings().then((value) => typographyController.load(value), reportRejection);
    settings.getShortcutSettings().then((value) => {
      const next = normalizeShortcuts(value, platform);
      stored.current.shortcuts = next;
      setShortcutsState(next);
    }, reportRejection);
    settings.getAiConfig().then((value) => {
      if (value && (value.baseUrl || value.apiKey || value.model || value.contextWindow > 0)) setAiConfig(value);
    }, reportRejection);
  }, [bridge, platform, showAppearance, showTheme, typographyController]);

  /** The same start-up from the local copies, for a page without the native side. */
  const loadMirrored = useCallback(
    (mirrored: MirroredSettings) => {
      stored.current = {
        theme: mirrored.theme,
        appearance: mirrored.appearance,
        autoSave: mirrored.autoSave,
        shortcuts: mirrored.shortcuts,
      };
      showTheme(mirrored.theme);
      showAppearance(mirrored.appearance);
      setAutoSaveState(mirrored.autoSave);
      typographyController.load(mirrored.typography);
      setShortcutsState(mirrored.shortcuts);
      setAiConfig(mirrored.aiConfig);
    },
    [showAppearance, showTheme, typographyController],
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
