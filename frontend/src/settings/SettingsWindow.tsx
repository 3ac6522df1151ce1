import { useEffect, useRef, type ReactNode } from 'react';
import { Bot, Info, Keyboard, Loader2, Palette, PenLine, Type, X } from 'lucide-react';
import type { Density, LanguageSetting, MotionSetting, Theme } from '../bridge';
import type { UiTextKey } from '../i18n/translate';
import { Switch } from '../lib/Switch';
import { SettingRow } from './SettingRow';
import { SettingSelect } from './SettingSelect';
import { AboutPage } from './AboutPage';
import { ShortcutsPage } from './ShortcutsPage';
import { TypographyPage } from './TypographyPage';
import { hasUpdateBanner } from './updates';
import { useUpdatesState } from './updatesContext';
import { reportRejection } from '../lib/rejections';
import { useSettings, useSettingsState } from './settingsContext';
import { IconButton } from '../lib/IconButton';

export type SettingsSection = 'editor' | 'appearance' | 'typography' | 'shortcuts' | 'aiModel' | 'about';

interface SettingsWindowProps {
  section: SettingsSection;
  onSectionChange: (section: SettingsSection) => void;
  onClose: () => void;
  openExternalLink: (url: string) => void;
}

const NAV: Array<{ id: SettingsSection; key: UiTextKey; icon: ReactNode }> = [
  { id: 'editor', key: 'nav.editor', icon: <PenLine size={15} /> },
  { id: 'appearance', key: 'nav.appearance', icon: <Palette size={15} /> },
  { id: 'typography', key: 'nav.typography', icon: <Type size={15} /> },
  { id: 'shortcuts', key: 'nav.shortcuts', icon: <Keyboard size={15} /> },
  { id: 'aiModel', key: 'nav.aiModel', icon: <Bot size={15} /> },
];

export function SettingsWindow(props: SettingsWindowProps) {
  const { section } = props;
  const updateStatus = useUpdatesState((state) => state.status);
  const t = useSettingsState((state) => state.t);
  const scrollArea = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (scrollArea.current) scrollArea.current.scrollTop = 0;
  }, [section]);
  const badge = hasUpdateBanner(updateStatus) ? t(updateStatus?.status === 'downloaded' ? 'common.ready' : 'common.new') : null;

  const navButton = (id: SettingsSection, key: UiTextKey, icon: ReactNode, extra?: ReactNode) => (
    <button
      key={id}
      type="button"
      className={`settings-nav-item${section === id ? ' active' : ''}`}
      onClick={() => props.onSectionChange(id)}
    >
      {icon}
      <span className="settings-nav-label">{t(key)}</span>
      {extra}
    </button>
  );

  return (
    <div className="settings-overlay open" onMouseDown={props.onClose}>
      <section
        className="settings-window"
        aria-label={t('app.settings')}
        role="dialog"
        aria-modal="true"
        onMouseDown={(event) => event.stopPropagation()}
        onPaste={(event) => event.stopPropagation()}
      >
        <nav className="settings-sidebar">
          <div className="settings-title">{t('app.settings')}</div>
          {NAV.map((item) => navButton(item.id, item.key, item.icon))}
          <div className="settings-spacer" />
          {navButton('about', 'nav.about', <Info size={15} />, badge && <span className="settings-nav-badge">{badge}</span>)}
        </nav>
        <div className="settings-content-wrapper">
          <IconButton
            className="icon-btn settings-close-btn"
            label={t('common.closeSettings')}
            tooltip={null}
            icon={<X size={16} />}
            onClick={props.onClose}
          />
          <div className="settings-scroll-area" ref={scrollArea}>
            {section === 'editor' && <EditorPage />}
            {section === 'appearance' && <AppearancePage />}
            {section === 'typography' && <TypographyPage openExternalLink={props.openExternalLink} />}
            {section === 'shortcuts' && <ShortcutsPage />}
            {section === 'aiModel' && <AiModelPage />}
            {section === 'about' && <AboutPage t={t} openExternalLink={props.openExternalLink} />}
          </div>
        </div>
      </section>
    </div>
  );
}

function EditorPage() {
  const { setAutoSave, setLineNumbers } = useSettings();
  const { t, autoSave, lineNumbers } = useSettingsState((state) => state);
  return (
    <>
      <h2 className="settings-section-title">{t('settings.editor.title')}</h2>
      <SettingRow label={t('settings.editor.autoSave')} description={t('settings.editor.autoSaveDesc')}>
        <Switch label={t('settings.editor.autoSave')} checked={autoSave} onChange={(value) => void setAutoSave(value)} />
      </SettingRow>
      <SettingRow label={t('settings.editor.lineNumbers')} description={t('settings.editor.lineNumbersDesc')}>
        <Switch label={t('settings.editor.lineNumbers')} checked={lineNumbers} onChange={setLineNumbers} />
      </SettingRow>
    </>
  );
}

function AppearancePage() {
  const { changeAppearance, setTheme } = useSettings();
  const { t, appearance, theme } = useSettingsState((state) => state);
  const themeLabels: Record<Theme, string> = { light: t('settings.options.defaultLight'), dark: t('settings.options.defaultDark') };
  return (
    <>
      <h2 className="settings-section-title">{t('nav.appearance')}</h2>
      <SettingSelect<LanguageSetting>
        label={t('settings.appearance.language')}
        description={t('settings.appearance.languageDesc')}
        value={appearance.language}
        options={[
          ['system', t('settings.options.systemDefault')],
          ['en', 'English'],
          ['zh-CN', '简体中文'],
        ]}
        onChange={(language) => void changeAppearance({ language })}
      />
      <SettingSelect<Theme>
        label={t('settings.appearance.theme')}
        description={t('settings.appearance.themeDesc')}
        value={theme}
        options={[
          ['light', themeLabels.light],
          ['dark', themeLabels.dark],
        ]}
        onChange={(choice) => void setTheme(choice, themeLabels[choice])}
      />
      <SettingSelect<Density>
        label={t('settings.appearance.density')}
        description={t('settings.appearance.densityDesc')}
        value={appearance.density}
        options={[
          ['comfortable', t('settings.options.comfortable')],
          ['compact', t('settings.options.compact')],
          ['spacious', t('settings.options.spacious')],
        ]}
        onChange={(density) => void changeAppearance({ density })}
      />
      <SettingSelect<MotionSetting>
        label={t('settings.appearance.motion')}
        description={t('settings.appearance.motionDesc')}
        value={appearance.motion}
        options={[
          ['system', t('settings.options.systemDefault')],
          ['full', t('settings.options.fullMotion')],
          ['reduced', t('settings.options.reducedMotion')],
        ]}
        onChange={(motion) => void changeAppearance({ motion })}
      />
      <p className="settings-panel-hint">{t('settings.appearance.languageHint')}</p>
    </>
  );
}

/** A positive finite number, 0 when cleared; any other input is ignored. */
export function contextWindowInput(text: string, current: number): number {
  if (text.trim() === '') return 0;
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? value : current;
}

const AI_TEXT_FIELDS: Array<{
  key: 'baseUrl' | 'apiKey' | 'model';
  label: UiTextKey;
  description: UiTextKey;
  placeholder: string;
  secret?: boolean;
}> = [
  { key: 'baseUrl', label: 'settings.ai.apiBaseUrl', description: 'settings.ai.apiBaseDesc', placeholder: 'https://api.openai.com/v1' },
  { key: 'apiKey', label: 'settings.ai.apiKey', description: 'settings.ai.apiKeyDesc', placeholder: 'sk-proj-...', secret: true },
  { key: 'model', label: 'settings.ai.model', description: 'settings.ai.modelDesc', placeholder: 'google/gemini-3.1-flash-lite-preview' },
];

function AiModelPage() {
  const { saveAiConfig, setAiConfig } = useSettings();
  const { t, aiConfig, aiSaving } = useSettingsState((state) => state);
  return (
    <>
      <h2 className="settings-section-title">{t('nav.aiModel')}</h2>
      {AI_TEXT_FIELDS.map(({ key, label, description, placeholder, secret }) => (
        <SettingRow key={key} label={t(label)} description={t(description)}>
          <input
            className="settings-text-input"
            type={secret ? 'password' : undefined}
            spellCheck={false}
            placeholder={placeholder}
            aria-label={t(label)}
            value={aiConfig[key]}
            onChange={(event) => setAiConfig({ ...aiConfig, [key]: event.target.value })}
          />
        </SettingRow>
      ))}
      <SettingRow label={t('settings.ai.contextWindow')} description={t('settings.ai.contextWindowDesc')}>
        <input
          className="settings-text-input short"
          type="number"
          min={1024}
          max={2000000}
          step={1000}
          placeholder="128000"
          aria-label={t('settings.ai.contextWindow')}
          value={aiConfig.contextWindow === 0 ? '' : aiConfig.contextWindow}
          onChange={(event) => setAiConfig({ ...aiConfig, contextWindow: contextWindowInput(event.target.value, aiConfig.contextWindow) })}
        />
      </SettingRow>
      <div className="settings-panel-footer">
        <button type="button" className="button-primary" disabled={aiSaving} onClick={() => void saveAiConfig().catch(reportRejection)}>
          {aiSaving && <Loader2 size={14} className="spin" />}
          {t('settings.ai.save')}
        </button>
      </div>
      <p className="settings-panel-hint">{t('settings.ai.hint')}</p>
    </>
  );
}
