import { useEffect, type RefObject } from 'react';
import type { Platform, ShortcutSettings } from '../bridge';
import type { DocumentsSlot } from '../documents/slot';
import { globalKeyAction, isOutsideGlobalKeys, isSaveKey, isSelectAllOutsideFields, menuShortcutAction } from './keyboard';

export interface GlobalKeyTargets {
  documents: RefObject<DocumentsSlot | null>;
  /** Steps the editor font size by one. */
  stepFontSize(step: 1 | -1): void;
  openAgent(): void;
}

/** The global keys, acting on presses nothing else handled. */
export function useGlobalKeys(platform: Platform, shortcuts: ShortcutSettings, targets: GlobalKeyTargets) {
  const { documents, stepFontSize, openAgent } = targets;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      if (isSelectAllOutsideFields(event)) {
        event.preventDefault();
        return;
      }
      if (isOutsideGlobalKeys(event.target)) return;
      const docs = documents.current;
      const menuAction = menuShortcutAction(event, platform);
      if (menuAction) {
        event.preventDefault();
        if (menuAction === 'toggleSplit') docs?.toggleSplit();
        else if (menuAction === 'saveAll') docs?.saveAll();
        else if (menuAction === 'closeActive') docs?.closeActive();
        else docs?.closeAll();
        return;
      }
      if (isSaveKey(event)) {
        event.preventDefault();
        docs?.save();
        return;
      }
      const action = globalKeyAction(event, shortcuts);
      if (!action) return;
      event.preventDefault();
      switch (action) {
        case 'fontSizeUp':
        case 'fontSizeDown':
          stepFontSize(action === 'fontSizeUp' ? 1 : -1);
          break;
        case 'openAgent':
          openAgent();
          break;
        case 'undo':
          docs?.undo();
          break;
        case 'redo':
          docs?.redo();
          break;
        case 'newBlankFile':
          docs?.newUntitled();
          break;
        case 'focusMendrel':
          break;
        case 'toggleSourceMode':
          docs?.toggleMode();
          break;
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [documents, openAgent, platform, shortcuts, stepFontSize]);
}
