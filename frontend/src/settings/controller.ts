import type { AiModelConfig, AppearanceSettings, MendrelBridge, Platform, ShortcutSettings, Theme, TypographySettings } from '../bridge';
import { createUiTranslator, resolveUiLanguage, type Translator, type UiLanguage } from '../i18n/translate';
import { rejectionText, reportRejection } from '../lib/rejections';
import type { ToastRequest } from '../lib/toasts';
import { applyAppearance, applyTheme } from './apply';
import { defaultShortcuts, normalizeShortcuts, type ShortcutField } from './chords';
import { mirrorAiConfig, mirrorAppearance, mirrorAutoSave, mirrorShortcuts, mirrorTheme, type MirroredSettings } from './mirrors';
import { DEFAULT_APPEARANCE, DEFAULT_TYPOGRAPHY, fontDisplayName, normalizeAppearance } from './normalize';
import { StoredSetting } from './storedSetting';
import { TypographyController } from './typography';
import { Store } from '../lib/store';

export const DEFAULT_AI_CONFIG: AiModelConfig = { baseUrl: '', apiKey: '', model: '', contextWindow: 128000 };

export const SETTING_REFUSED_TOAST: ToastRequest = {
  type: 'info',
  title: 'Settings Not Saved',
  description: 'Mendrel could not save this setting. The stored value is shown again.',
};

export interface SettingsState {
  theme: Theme;
  appearance: AppearanceSettings;
  autoSave: boolean;
  lineNumbers: boolean;
  typography: TypographySettings;
  shortcuts: ShortcutSettings;
  aiConfig: AiModelConfig;
  aiSaving: boolean;
  /** The resolved interface language and its translator, made again only when the language changes. */
  uiLanguage: UiLanguage;
  t: Translator;
}

export interface SettingsEnv {
  bridge: Pick<MendrelBridge, 'settings'> & { app: Pick<MendrelBridge['app'], 'platform'> };
  toast(toast: ToastRequest): void;
  /** The theme the page was loaded with. */
  initialTheme: Theme;
}

function initialSettingsState(theme: Theme, platform: Platform): SettingsState {
  const uiLanguage = resolveUiLanguage(DEFAULT_APPEARANCE.language);
  return {
    theme,
    appearance: DEFAULT_APPEARANCE,
    autoSave: true,
    lineNumbers: true,
    typography: DEFAULT_TYPOGRAPHY,
    shortcuts: defaultShortcuts(platform),
    aiConfig: DEFAULT_AI_CONFIG,
    aiSaving: false,
    uiLanguage,
    t: createUiTranslator(uiLanguage),
  };
}

/**
 * The settings the shell holds: loaded at start, applied to the document, mirrored on every
 * user change and saved through the bridge. A save the native side refuses puts the stored
 * value back and says so.
 */
export class SettingsController extends Store<SettingsState> {
  readonly platform: Platform;
  private readonly stored;
  private readonly typographyController: TypographyController;

  constructor(private readonly env: SettingsEnv) {
    super(initialSettingsState(env.initialTheme, env.bridge.app.platform));
    const { settings, app } = env.bridge;
    this.platform = app.platform;
    const refused = () => env.toast(SETTING_REFUSED_TOAST);
    this.typographyController = new TypographyController(
      (value) => settings.setTypographySettings(value),
      (typography) => this.update({ typography }),
      refused,
    );
    this.stored = {
      theme: new StoredSetting<Theme>(
        'light',
        (theme) => {
          applyTheme(theme);
          this.update({ theme });
        },
        mirrorTheme,
        (value) => settings.setTheme(value),
        refused,
      ),
      appearance: new StoredSetting(
        DEFAULT_APPEARANCE,
        (appearance) => {
          applyAppearance(appearance);
          this.showAppearance(appearance);
        },
        mirrorAppearance,
        (value) => settings.setAppearanceSettings(value),
        refused,
      ),
      autoSave: new StoredSetting<boolean>(
        true,
        (autoSave) => this.update({ autoSave }),
        mirrorAutoSave,
        (value) => settings.setAutoSave(value),
        refused,
      ),
      shortcuts: new StoredSetting(
        defaultShortcuts(this.platform),
        (shortcuts) => this.update({ shortcuts }),
        mirrorShortcuts,
        (value) => settings.setShortcutSettings(value),
        refused,
      ),
    };
  }

  private showAppearance(appearance: AppearanceSettings): void {
    const uiLanguage = resolveUiLanguage(appearance.language);
    if (uiLanguage === this.state.uiLanguage) this.update({ appearance });
    else this.update({ appearance, uiLanguage, t: createUiTranslator(uiLanguage) });
  }

  /** Changes a stored setting, with the toast that says it was saved. */
  private async changeStored<T>(setting: StoredSetting<T>, value: T, saved: () => ToastRequest): Promise<boolean> {
    if (!(await setting.change(value))) return false;
    this.env.toast(saved());
    return true;
  }

  setTheme = (value: Theme, label: string): Promise<boolean> => {
    const { t } = this.state;
    return this.changeStored(this.stored.theme, value, () => ({
      type: 'success',
      title: t('toast.appearance.updatedTitle'),
      description: t('toast.appearance.themeDescription', { theme: label }),
    }));
  };

  /** The toast speaks the language the change chose. */
  changeAppearance = (change: Partial<AppearanceSettings>): Promise<boolean> => {
    const next = normalizeAppearance({ ...this.state.appearance, ...change });
    const nextT = createUiTranslator(resolveUiLanguage(next.language));
    return this.changeStored(this.stored.appearance, next, () => ({
      type: 'success',
      title: nextT('toast.appearance.updatedTitle'),
      description: nextT('toast.appearance.savedDescription'),
    }));
  };

  setAutoSave = (enabled: boolean): Promise<boolean> => {
    const { t } = this.state;
    return this.changeStored(this.stored.autoSave, enabled, () => ({
      type: 'success',
      title: t('toast.editor.updatedTitle'),
      description: t('toast.editor.autoSaveDescription', { state: t(enabled ? 'value.enabled' : 'value.disabled') }),
    }));
  };

  setLineNumbers = (lineNumbers: boolean): void => this.update({ lineNumbers });

  setShortcut = (field: ShortcutField, chord: string, actionLabel: string): Promise<boolean> => {
    const { t } = this.state;
    return this.changeStored(this.stored.shortcuts, { ...this.state.shortcuts, [field]: chord }, () => ({
      type: 'success',
      title: t('toast.shortcut.updatedTitle'),
      description: t('toast.shortcut.description', { action: actionLabel, shortcut: chord }),
    }));
  };

  setAiConfig = (aiConfig: AiModelConfig): void => this.update({ aiConfig });

  saveAiConfig = async (): Promise<void> => {
    const { aiConfig, t } = this.state;
    this.update({ aiSaving: true });
    try {
      mirrorAiConfig(aiConfig);
      await this.env.bridge.settings.setAiConfig(aiConfig);
      this.env.toast({ type: 'success', title: t('toast.ai.updatedTitle'), description: t('toast.ai.updatedDescription') });
    } catch (reason) {
      // The native side says why, e.g. "Invalid AI model configuration.".
      this.env.toast({ ...SETTING_REFUSED_TOAST, description: rejectionText(reason) });
    } finally {
      this.update({ aiSaving: false });
    }
  };

  changeTypography = (change: Partial<TypographySettings>): TypographySettings => this.typographyController.change(change);

  currentTypography = (): TypographySettings => this.typographyController.value;

  importFont = async (): Promise<void> => {
    this.typographyController.dropWaitingSave();
    const answer = await this.env.bridge.settings.importEditorFont();
    if (answer === null) return;
    const applied = this.typographyController.apply(answer);
    const { t } = this.state;
    this.env.toast({
      type: 'success',
      title: t('toast.editor.updatedTitle'),
      description: t('toast.editor.fontImportedDescription', {
        font: fontDisplayName(applied, t('settings.options.systemFont'), t('settings.options.interFont')),
      }),
    });
  };

  removeFont = async (): Promise<void> => {
    this.typographyController.dropWaitingSave();
    const current = this.typographyController.value;
    const font = current.importedFonts.find((entry) => entry.id === current.editorFontFamily);
    if (!font) return;
    const answer = await this.env.bridge.settings.removeEditorFont(font.id);
    this.typographyController.apply(answer);
    const { t } = this.state;
    this.env.toast({
      type: 'success',
      title: t('toast.editor.updatedTitle'),
      description: t('toast.editor.fontRemovedDescription', { font: font.name }),
    });
  };

  /** Start-up: each answer is applied when it comes; nothing is mirrored or sent back. */
  loadStored = (): void => {
    const { settings } = this.env.bridge;
    settings.getTheme().then((value) => this.stored.theme.load(value === 'dark' ? 'dark' : 'light'), reportRejection);
    settings.getAppearanceSettings().then((value) => this.stored.appearance.load(normalizeAppearance(value)), reportRejection);
    settings.getAutoSave().then((value) => this.stored.autoSave.load(value !== false), reportRejection);
    settings.getTypographySettings().then((value) => this.typographyController.load(value), reportRejection);
    settings.getShortcutSettings().then((value) => this.stored.shortcuts.load(normalizeShortcuts(value, this.platform)), reportRejection);
    settings.getAiConfig().then((value) => {
      if (value && (value.baseUrl || value.apiKey || value.model || value.contextWindow > 0)) this.update({ aiConfig: value });
    }, reportRejection);
  };

  /** The same start-up from the local copies, for a page without the native side. */
  loadMirrored = (mirrored: MirroredSettings): void => {
    this.stored.theme.load(mirrored.theme);
    this.stored.appearance.load(mirrored.appearance);
    this.stored.autoSave.load(mirrored.autoSave);
    this.typographyController.load(mirrored.typography);
    this.stored.shortcuts.load(mirrored.shortcuts);
    this.update({ aiConfig: mirrored.aiConfig });
  };

  dispose = (): void => this.typographyController.dropWaitingSave();
}
