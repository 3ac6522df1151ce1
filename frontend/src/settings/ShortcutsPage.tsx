import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { RotateCcw } from 'lucide-react';
import type { UiTextKey } from '../i18n/translate';
import { chordFromKeyPress, defaultShortcuts, type ShortcutField } from './chords';
import { SettingRow } from './SettingRow';
import { useSettings, useSettingsState } from './settingsContext';

const ROWS: Array<{ field: ShortcutField; label: UiTextKey; description: UiTextKey }> = [
  { field: 'undo', label: 'settings.shortcuts.undo', description: 'settings.shortcuts.undoDesc' },
  { field: 'redo', label: 'settings.shortcuts.redo', description: 'settings.shortcuts.redoDesc' },
  { field: 'newBlankFile', label: 'settings.shortcuts.newBlankFile', description: 'settings.shortcuts.newBlankFileDesc' },
  { field: 'openAiPanel', label: 'settings.shortcuts.openAiPanel', description: 'settings.shortcuts.openAiPanelDesc' },
  { field: 'focusMendrel', label: 'settings.shortcuts.focusMendrel', description: 'settings.shortcuts.focusMendrelDesc' },
  { field: 'toggleSourceMode', label: 'settings.shortcuts.toggleSourceMode', description: 'settings.shortcuts.toggleSourceModeDesc' },
];

export function ShortcutsPage() {
  const { platform, setShortcut } = useSettings();
  const { t, shortcuts } = useSettingsState((state) => state);
  const [recording, setRecording] = useState<ShortcutField | null>(null);
  const buttons = useRef(new Map<ShortcutField, HTMLButtonElement>());

  useEffect(() => {
    if (!recording) return;
    const frame = requestAnimationFrame(() => buttons.current.get(recording)?.focus());
    return () => cancelAnimationFrame(frame);
  }, [recording]);

  const onKeyDown = (field: ShortcutField, label: string) => (event: KeyboardEvent<HTMLButtonElement>) => {
    if (recording !== field) return;
    event.preventDefault();
    event.stopPropagation();
    event.nativeEvent.stopImmediatePropagation();
    if (event.key === 'Escape') {
      setRecording(null);
      return;
    }
    const chord = chordFromKeyPress(event);
    if (!chord) return;
    void setShortcut(field, chord, label).then((saved) => {
      if (saved) setRecording((current) => (current === field ? null : current));
    });
  };

  return (
    <>
      <h2 className="settings-section-title">{t('nav.shortcuts')}</h2>
      {ROWS.map(({ field, label, description }) => {
        const action = t(label);
        const isRecording = recording === field;
        return (
          <SettingRow key={field} label={action} description={t(description)}>
            <div className="shortcut-control">
              <button
                type="button"
                ref={(element) => {
                  if (element) buttons.current.set(field, element);
                  else buttons.current.delete(field);
                }}
                className={`shortcut-record-button${isRecording ? ' recording' : ''}`}
                aria-label={t('settings.shortcuts.recordAction', { action })}
                onClick={() => setRecording(field)}
                onKeyDown={onKeyDown(field, action)}
              >
                <kbd>{isRecording ? t('settings.shortcuts.pressKeys') : shortcuts[field]}</kbd>
              </button>
              <button
                type="button"
                className="shortcut-reset-button"
                title={t('settings.shortcuts.resetDefault')}
                aria-label={t('settings.shortcuts.resetAction', { action })}
                onClick={() => {
                  setRecording(null);
                  void setShortcut(field, defaultShortcuts(platform)[field], action);
                }}
              >
                <RotateCcw size={14} />
              </button>
            </div>
          </SettingRow>
        );
      })}
      <p className="settings-panel-hint">{t('settings.shortcuts.defaultHint')}</p>
    </>
  );
}
