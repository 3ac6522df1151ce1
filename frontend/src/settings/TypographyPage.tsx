import { Download, ExternalLink, Trash2 } from 'lucide-react';
import type { TypographySettings } from '../bridge';
import type { UiTextKey } from '../i18n/translate';
import { NumberField } from './NumberField';
import { SettingRow } from './SettingRow';
import { TYPOGRAPHY_LIMITS } from './normalize';
import { reportRejection } from '../lib/rejections';
import { useSettings, useSettingsState } from './settingsContext';
import { IconButton } from '../lib/IconButton';

export const FONT_CATALOGUE_URL = 'https://fonts.google.com/';

type MetricField = 'editorFontSize' | 'editorLetterSpacing' | 'editorLineHeight' | 'editorSafeAreaRatio';

interface Metric {
  field: MetricField;
  label: UiTextKey;
  description: UiTextKey;
  slider: UiTextKey;
  input: UiTextKey;
  step: number;
  reset: number;
  format: (value: number) => string;
}

const METRICS: Metric[] = [
  {
    field: 'editorLetterSpacing',
    label: 'settings.typography.editorLetterSpacing',
    description: 'settings.typography.editorLetterSpacingDesc',
    slider: 'settings.typography.letterSpacingSlider',
    input: 'settings.typography.letterSpacingInput',
    step: 0.1,
    reset: 0,
    format: (value) => `${value.toFixed(1)}px`,
  },
  {
    field: 'editorLineHeight',
    label: 'settings.typography.editorLineHeight',
    description: 'settings.typography.editorLineHeightDesc',
    slider: 'settings.typography.lineHeightSlider',
    input: 'settings.typography.lineHeightInput',
    step: 0.05,
    reset: 1.75,
    format: (value) => value.toFixed(2),
  },
  {
    field: 'editorSafeAreaRatio',
    label: 'settings.typography.editorSafeArea',
    description: 'settings.typography.editorSafeAreaDesc',
    slider: 'settings.typography.safeAreaSlider',
    input: 'settings.typography.safeAreaInput',
    step: 0.5,
    reset: 15,
    format: (value) => `${value.toFixed(1)}%`,
  },
];

function MetricControl({ metric }: { metric: Metric }) {
  const { changeTypography } = useSettings();
  const { t, typography } = useSettingsState((state) => state);
  const { min, max } = TYPOGRAPHY_LIMITS[metric.field];
  const value = typography[metric.field];
  const change = (next: number) => changeTypography({ [metric.field]: next } as Partial<TypographySettings>);
  return (
    <div className="typography-metric">
      <div className="typography-metric-header">
        <span>{metric.format(min)}</span>
        <strong>{metric.format(value)}</strong>
        <span>{metric.format(max)}</span>
      </div>
      <div className="typography-metric-inputs">
        <input
          type="range"
          className="typography-slider"
          aria-label={t(metric.slider)}
          min={min}
          max={max}
          step={metric.step}
          value={value}
          onChange={(event) => change(Number(event.target.value))}
        />
        <NumberField
          className="typography-metric-input"
          label={t(metric.input)}
          min={min}
          max={max}
          step={metric.step}
          value={value}
          onChange={change}
        />
        <button type="button" className="button-secondary small" onClick={() => change(metric.reset)}>
          {t('common.reset')}
        </button>
      </div>
    </div>
  );
}

export function TypographyPage({ openExternalLink }: { openExternalLink: (url: string) => void }) {
  const { changeTypography, importFont, removeFont } = useSettings();
  const { t, typography } = useSettingsState((state) => state);
  const importedSelected = typography.importedFonts.some((font) => font.id === typography.editorFontFamily);
  const size = typography.editorFontSize;
  return (
    <>
      <h2 className="settings-section-title">{t('nav.typography')}</h2>
      <SettingRow
        className="setting-row typography-font-row"
        label={t('settings.typography.editorFontFamily')}
        description={t('settings.typography.editorFontFamilyDesc')}
      >
        <div className="typography-font-control">
          <select
            className="shadcn-select typography-font-select"
            aria-label={t('settings.typography.editorFontFamily')}
            value={typography.editorFontFamily}
            onChange={(event) => changeTypography({ editorFontFamily: event.target.value })}
          >
            <optgroup label={t('settings.typography.defaultFonts')}>
              <option value="inter">{t('settings.options.interFont')}</option>
              <option value="system">{t('settings.options.systemFont')}</option>
            </optgroup>
            {typography.importedFonts.length > 0 && (
              <optgroup label={t('settings.typography.importedFonts')}>
                {typography.importedFonts.map((font) => (
                  <option key={font.id} value={font.id}>
                    {font.name}
                  </option>
                ))}
              </optgroup>
            )}
          </select>
          <div className="typography-font-actions">
            <button type="button" className="button-secondary" onClick={() => void importFont().catch(reportRejection)}>
              <Download size={14} />
              {t('settings.typography.importFont')}
            </button>
            <button type="button" className="button-secondary" onClick={() => openExternalLink(FONT_CATALOGUE_URL)}>
              <ExternalLink size={14} />
              {t('settings.typography.getFonts')}
            </button>
            {importedSelected && (
              <IconButton
                className="icon-btn bordered"
                label={t('settings.typography.removeFont')}
                icon={<Trash2 size={14} />}
                onClick={() => void removeFont().catch(reportRejection)}
              />
            )}
          </div>
        </div>
      </SettingRow>
      <SettingRow
        className="setting-row typography-setting-row"
        label={t('settings.typography.editorFontSize')}
        description={t('settings.typography.editorFontSizeDesc')}
      >
        <div className="typography-size-control">
          <div
            className="typography-preview-glyph"
            style={{ fontSize: size }}
            aria-label={t('settings.typography.preview', { size })}
            role="img"
          >
            字
          </div>
          <div className="typography-metric">
            <div className="typography-metric-header">
              <span>13px</span>
              <strong>{size}px</strong>
              <span>48px</span>
            </div>
            <div className="typography-metric-inputs">
              <input
                type="range"
                className="typography-size-slider"
                aria-label={t('settings.typography.sizeSlider')}
                min={13}
                max={48}
                step={1}
                value={size}
                onChange={(event) => changeTypography({ editorFontSize: Number(event.target.value) })}
              />
              <NumberField
                className="typography-size-input"
                label={t('settings.typography.sizeInput')}
                min={13}
                max={48}
                step={1}
                value={size}
                onChange={(editorFontSize) => changeTypography({ editorFontSize })}
              />
              <button type="button" className="button-secondary small" onClick={() => changeTypography({ editorFontSize: 16 })}>
                {t('common.reset')}
              </button>
            </div>
          </div>
        </div>
      </SettingRow>
      {METRICS.map((metric) => (
        <SettingRow
          key={metric.field}
          className="setting-row typography-setting-row"
          label={t(metric.label)}
          description={t(metric.description)}
        >
          <MetricControl metric={metric} />
        </SettingRow>
      ))}
      <p className="settings-panel-hint">{t('settings.typography.typographyHint', { size: 16 })}</p>
    </>
  );
}
